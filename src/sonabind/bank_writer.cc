#include "bank_writer.h"

#include <cassert>
#include <cerrno>
#include <cstdint>

#include "core/bank_reader.h"
#include "core/error_text.h"

namespace {

// The first record's clip, behind its count, starts on a cache line: the
// kernel copies a clip of 50,000 bytes there about a tenth faster than two
// bytes into a page, as measured beside the minimal packer.
constexpr std::size_t kCacheLine = 64;

void PutCount(std::size_t size, unsigned char* record) {
  assert(size <= kMaxClipSize);
  EncodeClipCount(static_cast<std::uint16_t>(size), record);
}

}  // namespace

bool BankFile::Create(std::string* error) {
  ReplaceOptions options;
  options.buffer_offset = kCacheLine - kCountSize;
  return CreateReplacement(path_, options, &file_, error);
}

unsigned char* BankFile::ClipRoom(std::string* error) {
  unsigned char* room =
      ReserveReplacement(&file_, kCountSize + kMaxClipSize, error);
  return room == nullptr ? nullptr : room + kCountSize;
}

void BankFile::AppendClipInRoom(std::size_t size) {
  std::string unused;  // no room is asked for, so nothing is written
  PutCount(size, ReserveReplacement(&file_, 0, &unused));
  AppendReserved(&file_, kCountSize + size);
}

bool BankFile::Replaces(const FileIdentity& file) const {
  std::string target, refused;
  if (!FollowLinks(path_, &target, &refused)) return false;
  const ReadDescriptor bank = OpenForReading(target);
  FileIdentity identity;
  return bank && IdentityOf(bank.get(), &identity) && identity == file;
}

Kept BankFile::KeepPrevious(std::uint64_t clips, std::uint64_t* records,
                            std::string* error) {
  // The bank replaced: the file that the destination names, links followed.
  const std::string& previous = file_.target;
  PathStatus status;
  BankReader bank;
  if (!StatusOf(previous, &status)) {
    *error = SystemError("cannot look up", path_, errno);
    return Kept::kFailed;
  }
  if (!status.exists) return Kept::kNothing;
  if (!OpenBank(previous, &bank, error)) return Kept::kFailed;
  *records = 0;
  ClipRecord record;
  RecordStatus walk;
  while ((walk = ReadClipRecord(&bank, &record, error)) ==
         RecordStatus::kRecord) {
    ++*records;
  }
  if (walk == RecordStatus::kError) return Kept::kFailed;
  if (*records <= clips) return Kept::kNothing;  // nothing would be lost

  ReplaceOptions options;
  options.rewrite_in_place = false;  // a folder that takes no new file fails
  options.buffer_writes = false;
  options.mode = static_cast<int>(status.mode);
  const std::string backup = FolderOf(path_) + kBackupFileName;
  ReplacementFile file;
  const ReadDescriptor bytes = OpenForReading(previous);
  if (!bytes) {
    *error = OpenError("", path_, errno);
    return Kept::kFailed;
  }
  if (!CreateReplacement(backup, options, &file, error)) return Kept::kFailed;
  if (!CopyInto(bytes.get(), file.fd)) {
    *error = SystemError("cannot write", backup, errno);
    return Kept::kFailed;
  }
  std::string note;  // a folder that could not be synced: the bank's tells
  return CommitReplacement(&file, &note, error) == CommitStatus::kCommitted
             ? Kept::kKept
             : Kept::kFailed;
}

bool BankFile::Commit(std::string* note, std::string* error) {
  return CommitReplacement(&file_, note, error) == CommitStatus::kCommitted;
}

bool BankInMemory::Create(std::string* /*error*/) {
  bytes_.clear();
  used_ = 0;
  return true;
}

unsigned char* BankInMemory::ClipRoom(std::string* /*error*/) {
  // The room stays from clip to clip: no clip's room is cleared again.
  if (bytes_.size() < used_ + kCountSize + kMaxClipSize) {
    bytes_.resize(used_ + kCountSize + kMaxClipSize);
  }
  return reinterpret_cast<unsigned char*>(&bytes_[used_ + kCountSize]);
}

void BankInMemory::AppendClipInRoom(std::size_t size) {
  PutCount(size, reinterpret_cast<unsigned char*>(&bytes_[used_]));
  used_ += kCountSize + size;
  if (hand_on_ && used_ >= batch_bytes_) HandOnHeld();
}

void BankInMemory::HandOnHeld() {
  if (used_ > 0) {
    hand_on_(reinterpret_cast<const unsigned char*>(bytes_.data()), used_);
  }
  used_ = 0;
}

bool BankInMemory::Commit(std::string* /*note*/, std::string* /*error*/) {
  if (hand_on_) HandOnHeld();
  bytes_.resize(used_);  // the room of a clip that was not found goes
  return true;
}

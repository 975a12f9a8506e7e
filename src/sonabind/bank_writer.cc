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

namespace {

// *status gets the status of path and, where there is a file, *records the
// whole records of the bank it holds; false with *error set when it can't
// be read.
bool CountBank(const std::string& path, PathStatus* status,
               std::uint64_t* records, std::string* error) {
  if (!StatusOf(path, status)) {
    *error = SystemError("cannot look up", path, errno);
    return false;
  }
  *records = 0;
  if (!status->exists) return true;
  if (status->is_folder) {
    *error = SystemError("cannot read", path, EISDIR);
    return false;
  }
  const ReadDescriptor bank = OpenForReading(path);
  if (!bank) {
    *error = OpenError("", path, errno);
    return false;
  }
  return CountClipRecords(bank.get(), path, records, error);
}

// Copies the bank at previous, of mode bits mode, into backup, replacing
// that whole or not at all.
bool CopyBank(const std::string& previous, const std::string& shown,
              unsigned mode, const std::string& backup, std::string* error) {
  ReplaceOptions options;
  options.rewrite_in_place = false;  // a folder that takes no new file fails
  options.buffer_writes = false;
  options.mode = static_cast<int>(mode);
  ReplacementFile file;
  const ReadDescriptor bytes = OpenForReading(previous);
  if (!bytes) {
    *error = OpenError("", shown, errno);
    return false;
  }
  if (!CreateReplacement(backup, options, &file, error)) return false;
  if (!CopyInto(bytes.get(), file.fd)) {
    *error = SystemError("cannot write", backup, errno);
    return false;
  }
  std::string note;  // a folder that could not be synced: the bank's tells
  return CommitReplacement(&file, &note, error) == CommitStatus::kCommitted;
}

}  // namespace

bool BankFile::KeepReplaced(std::uint64_t clips, Replaced* replaced,
                            std::string* error) {
  *replaced = Replaced();
  // The bank replaced: the file that the destination names, links followed.
  const std::string& previous = file_.target;
  PathStatus status;
  if (!CountBank(previous, &status, &replaced->records, error)) return false;
  if (!status.exists || replaced->records <= clips) return true;
  const std::string backup = FolderOf(path_) + kBackupFileName;
  PathStatus backup_status;
  if (!CountBank(backup, &backup_status, &replaced->backup_records, error)) {
    return false;
  }
  if (backup_status.exists && replaced->backup_records > replaced->records) {
    replaced->fate = Replaced::Fate::kLetGo;
    return true;
  }
  if (!CopyBank(previous, path_, status.mode, backup, error)) return false;
  replaced->fate = Replaced::Fate::kKept;
  return true;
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

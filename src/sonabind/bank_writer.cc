#include "bank_writer.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>

#include "core/bank_reader.h"
#include "core/code_page.h"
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

// The entries of folder that are name to DOS, which ignores case; none
// where the host finds any case itself or the folder can't be listed (then
// the name is taken as it stands).
std::vector<std::string> EntriesNamed(const std::string& folder,
                                      const std::string& name) {
  std::vector<std::string> entries, named;
  if (kHostMatchesDosNames || !ListFolder(folder, &entries)) return named;
  const std::string wanted = LowerAscii(name);
  for (const std::string& entry : entries) {
    if (LowerAscii(entry) == wanted) named.push_back(folder + entry);
  }
  return named;
}

// The one file of folder that is name to DOS, into *path (folder + name
// where there is none), *entries getting every such file; false with
// *error set where there are two or more, the one that is not `what` to be
// renamed.
bool TheOneNamed(const std::string& folder, const std::string& name,
                 const std::string& what, std::vector<std::string>* entries,
                 std::string* path, std::string* error) {
  *entries = EntriesNamed(folder, name);
  if (entries->size() <= 1) {
    *path = entries->empty() ? folder + name : entries->front();
    return true;
  }
  std::string names;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    if (i > 0) names += i + 1 == entries->size() ? " and " : ", ";
    names += "'" + (*entries)[i] + "'";
  }
  const bool two = entries->size() == 2;
  *error = std::string(two ? "both " : "all of ") + names +
           " are here, and DOS takes them for one file: rename " +
           (two ? "the one that is" : "those that are") + " not the " + what;
  return false;
}

// The part of path after its folder.
std::string BaseOf(const std::string& path) {
  return path.substr(FolderOf(path).size());
}

// True when the paths a and b name one entry of one folder.
bool SameEntry(const std::string& a, const std::string& b) {
  if (LowerAscii(BaseOf(a)) != LowerAscii(BaseOf(b))) return false;
  FileIdentity folder_a, folder_b;
  return IdentityOfPath(OpenableFolder(FolderOf(a)), &folder_a) &&
         IdentityOfPath(OpenableFolder(FolderOf(b)), &folder_b) &&
         folder_a == folder_b;
}

// A file in the bank's place or MORSE.BAK's, walked as a bank.
struct FileAsBank {
  PathStatus status;
  BankCount count;
};

// Walks the file at path, if any, as a bank, waiting on no FIFO; false
// with *error set where it is not a regular file or can't be read.
bool CountBank(const std::string& path, FileAsBank* file, std::string* error) {
  if (!StatusOf(path, &file->status)) {
    *error = SystemError("cannot look up", path, errno);
    return false;
  }
  file->count = BankCount();
  if (!file->status.exists) return true;
  if (!file->status.is_regular) {
    *error = "'" + path + "' is " +
             (file->status.is_folder ? "a folder" : "not a regular file");
    return false;
  }
  const ReadDescriptor bank = OpenWithoutWaiting(path);
  if (!bank) {
    *error = OpenError("", path, errno);
    return false;
  }
  return CountClipRecords(bank.get(), path, &file->count, error);
}

// How the file that a bank replaces is kept as MORSE.BAK.
struct Keeping {
  std::string backup;         // the path written
  bool follow_links = false;  // through a link there, to the file it names
  unsigned mode = 0;          // of the file replaced
};

// The options of MORSE.BAK's replacement: written whole, never in place.
ReplaceOptions BackupOptions(const Keeping& keeping) {
  ReplaceOptions options;
  options.follow_links = keeping.follow_links;
  options.rewrite_in_place = false;  // a folder that takes no new file fails
  options.buffer_writes = false;
  options.mode = static_cast<int>(keeping.mode);
  return options;
}

// Copies the file at previous into the backup that keeping says, replacing
// that whole or not at all.
bool CopyBank(const std::string& previous, const Keeping& keeping,
              std::string* error) {
  ReplacementFile file;
  const ReadDescriptor bytes = OpenWithoutWaiting(previous);
  std::uint64_t size = 0;
  if (!bytes) {
    *error = OpenError("", previous, errno);
    return false;
  }
  if (!RegularFileSize(bytes.get(), &size)) {  // it was a moment ago
    *error = SizeError(previous, errno);
    return false;
  }
  if (!CreateReplacement(keeping.backup, BackupOptions(keeping), &file,
                         error)) {
    return false;
  }
  if (!CopyInto(bytes.get(), file.fd)) {
    *error = SystemError("cannot write", keeping.backup, errno);
    return false;
  }
  std::string note;  // a folder that could not be synced: the bank's tells
  return CommitReplacement(&file, &note, error) == CommitStatus::kCommitted;
}

// Decides the fate of target, the file that the bank named bank replaces
// (links followed), for a new bank of `clips` records, as KeepReplaced
// says; *keeping says how, where it is kept. False with *error set where
// it must be kept and can't.
bool PlanKeeping(const std::string& bank, const std::string& target,
                 std::uint64_t clips, Replaced* replaced, Keeping* keeping,
                 std::string* error) {
  *replaced = Replaced();
  replaced->bank_name = bank;
  replaced->backup_name = FolderOf(bank) + kBackupFileName;
  FileAsBank previous;
  if (!CountBank(target, &previous, error)) return false;
  replaced->records = previous.count.records;
  replaced->not_a_bank = previous.count.not_a_bank;
  const bool is_bank = replaced->not_a_bank.empty();
  if (!previous.status.exists || (is_bank && replaced->records <= clips)) {
    return true;
  }
  // It is to be kept, unless MORSE.BAK holds a larger bank, or a bank
  // where it is none.
  std::vector<std::string> entries;
  std::string& backup = replaced->backup_name;
  FileAsBank held;
  if (!TheOneNamed(FolderOf(bank), kBackupFileName, "backup", &entries, &backup,
                   error) ||
      !CountBank(backup, &held, error)) {
    return false;
  }
  const bool held_bank = held.status.exists && held.count.not_a_bank.empty();
  if (held_bank && (!is_bank || held.count.records > replaced->records)) {
    replaced->fate = Replaced::Fate::kLetGo;
    replaced->backup_records = held.count.records;
    return true;
  }
  if (held.status.exists) replaced->backup_not_a_bank = held.count.not_a_bank;
  // A MORSE.BAK that is the bank itself, by a link or a second name, is
  // replaced by a copy of its own; a link to another file, as links are.
  FileIdentity bank_file, backup_file;
  keeping->follow_links =
      !(IdentityOfPath(target, &bank_file) &&
        IdentityOfPath(backup, &backup_file) && bank_file == backup_file);
  keeping->backup = backup;
  keeping->mode = previous.status.mode;
  if (!keeping->follow_links && SameEntry(target, backup)) {
    *error = "'" + bank + "' is a link to '" + backup + "', so " +
             BaseOf(backup) + " is the bank itself";
    return false;
  }
  std::string linked, refused;
  replaced->backup_was_link = !keeping->follow_links &&
                              FollowLinks(backup, &linked, &refused) &&
                              linked != backup;
  replaced->fate = Replaced::Fate::kKept;
  return true;
}

}  // namespace

bool BankFile::FindTheBank(std::string* error) {
  if (!found_) {
    found_ = true;
    if (!TheOneNamed(FolderOf(path_), BaseOf(path_), "bank", &banks_, &bank_,
                     &two_banks_)) {
      bank_.clear();
    }
  }
  if (bank_.empty()) *error = two_banks_;
  return !bank_.empty();
}

bool BankFile::Create(std::string* error) {
  if (!FindTheBank(error)) return false;
  ReplaceOptions options;
  options.buffer_offset = kCacheLine - kCountSize;
  if (!CreateReplacement(bank_, options, &file_, error)) return false;
  left_as_it_was_ = ": " + bank_ + " is left as it was";
  TellOnSignal("sonabind", left_as_it_was_.c_str());
  return true;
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

bool BankFile::Replaces(const FileIdentity& file) {
  std::string unused;
  (void)FindTheBank(&unused);
  // Every file in the bank's place, where there are two.
  std::vector<std::string> banks = banks_;
  if (banks.empty()) banks.push_back(path_);
  return std::any_of(banks.begin(), banks.end(), [&](const std::string& bank) {
    FileIdentity identity;
    return IdentityOfPath(bank, &identity) && identity == file;
  });
}

bool BankFile::KeepReplaced(std::uint64_t clips, Replaced* replaced,
                            std::string* error) {
  // The bank replaced: the file that the bank's name leads to.
  Keeping keeping;
  return PlanKeeping(bank_, file_.target, clips, replaced, &keeping, error) &&
         (replaced->fate != Replaced::Fate::kKept ||
          CopyBank(file_.target, keeping, error));
}

Outlook BankFile::Foresee(std::uint64_t clips, Replaced* replaced,
                          std::string* error) {
  *replaced = Replaced();
  ReplaceOptions options;
  std::string target, refused;
  if (!FindTheBank(error) || !MayCreateReplacement(bank_, options, error)) {
    return Outlook::kCannotWrite;
  }
  if (!FollowLinks(bank_, &target, &refused)) target = bank_;
  Keeping keeping;
  if (!PlanKeeping(bank_, target, clips, replaced, &keeping, error) ||
      (replaced->fate == Replaced::Fate::kKept &&
       !MayCreateReplacement(keeping.backup, BackupOptions(keeping), error))) {
    return Outlook::kCannotKeep;
  }
  return Outlook::kCommits;
}

bool BankFile::Commit(std::string* note, std::string* error) {
  if (CommitReplacement(&file_, note, error) != CommitStatus::kCommitted) {
    return false;
  }
  TellOnSignal(nullptr, nullptr);  // the bank is the new one
  return true;
}

BankFile::~BankFile() { TellOnSignal(nullptr, nullptr); }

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

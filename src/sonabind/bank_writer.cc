#include "bank_writer.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <functional>

#include "core/bank_reader.h"
#include "core/code_page.h"
#include "core/counted.h"
#include "core/error_text.h"
#include "core/run_files.h"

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
// the name is taken as it stands). *listing, when given, gets the folder's
// names, where it was listed.
std::vector<std::string> EntriesNamed(
    const std::string& folder, const std::string& name,
    std::vector<std::string>* listing = nullptr) {
  std::vector<std::string> entries, named;
  if (kHostMatchesDosNames || !ListFolder(folder, &entries)) return named;
  const std::string wanted = LowerAscii(name);
  for (const std::string& entry : entries) {
    if (LowerAscii(entry) == wanted) named.push_back(folder + entry);
  }
  if (listing != nullptr) *listing = std::move(entries);
  return named;
}

// The one file of folder that is name to DOS, into *path (folder + name
// where there is none), *entries getting every such file; false with
// *error set where there are two or more, the one that is not `what` to be
// renamed. *listing as EntriesNamed gives it.
bool TheOneNamed(const std::string& folder, const std::string& name,
                 const std::string& what, std::vector<std::string>* entries,
                 std::string* path, std::string* error,
                 std::vector<std::string>* listing = nullptr) {
  *entries = EntriesNamed(folder, name, listing);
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

// Walks the file at path, if any, as a bank, waiting on no FIFO; each, when
// given, gets its records' numbers and sizes. False with *error set where
// it is not a regular file or can't be read.
bool CountBank(const std::string& path, FileAsBank* file, std::string* error,
               const std::function<void(std::uint64_t, std::uint64_t,
                                        std::size_t)>& each = nullptr) {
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
  Refusal refusal;
  const ReadDescriptor bank = OpenWithoutWaiting(path, nullptr, &refusal);
  if (!bank) {
    *error = refusal.why != Refused::kNot ? RefusalReason(refusal)
                                          : OpenError("", path, errno);
    return false;
  }
  return CountClipRecords(bank.get(), path, &file->count, error, each);
}

// True when the regular file at path holds nothing but zero bytes, as a
// crash may leave one; false where it holds anything else or can't be read.
bool HoldsOnlyZeroBytes(const std::string& path) {
  const ReadDescriptor file = OpenWithoutWaiting(path);
  std::vector<unsigned char> block(std::size_t{64} * 1024);
  // A sparse file's holes are zeros, passed over unread.
  for (std::uint64_t at = 0;; at = NextDataAt(file.get(), at)) {
    std::size_t got = 0;
    if (!file ||
        !ReadFullyAt(file.get(), at, block.data(), block.size(), &got)) {
      return false;
    }
    if (got == 0) return true;
    if (std::any_of(block.begin(),
                    block.begin() + static_cast<std::ptrdiff_t>(got),
                    [](unsigned char byte) { return byte != 0; })) {
      return false;
    }
    at += got;
  }
}

// How the file that a bank replaces is kept as MORSE.BAK.
struct Keeping {
  std::string backup;   // the path written, replaced as itself
  PathStatus previous;  // the file kept, whose mode it keeps where it may
};

// The options of MORSE.BAK's replacement: written whole, never in place,
// and never through a link in its place.
ReplaceOptions BackupOptions(const Keeping& keeping) {
  ReplaceOptions options;
  options.follow_links = false;
  options.rewrite_in_place = false;  // a folder that takes no new file fails
  options.buffer_writes = false;
  options.mode_of = &keeping.previous;
  return options;
}

// Copies the file at previous into the backup that keeping says, replacing
// that whole or not at all.
bool CopyBank(const std::string& previous, const Keeping& keeping,
              std::string* error) {
  ReplacementFile file;
  OpenedFile opened;
  const ReadDescriptor bytes = OpenWithoutWaiting(previous, &opened);
  if (!bytes) {
    *error = OpenError("", previous, errno);
    return false;
  }
  if (!opened.regular) {  // it was a moment ago
    *error = SizeError(previous, EINVAL);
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

// A record that the new bank holds shorter than the bank it replaces.
struct ShorterRecord {
  std::uint64_t number = 0;
  std::uint64_t offset = 0;  // in the bank replaced
  std::size_t size = 0;      // in the new bank
  std::size_t held = 0;      // in the bank replaced
};

// True where the new bank's record `number`, of size bytes, is the first
// size bytes of held: its file was emptied or cut since.
using IsCutFrom = std::function<bool(
    std::uint64_t number, const unsigned char* held, std::size_t size)>;

// Walks target, the file that a bank of those record sizes replaces, into
// *previous and *replaced: its records, why it is no bank, and, where
// cut_from is given, the first record that the new bank holds cut (its
// bytes a start of the record replaced, and fewer).
bool WalkReplaced(const std::string& target, const RecordSizes& sizes,
                  const IsCutFrom& cut_from, FileAsBank* previous,
                  Replaced* replaced, std::string* error) {
  std::vector<ShorterRecord> shorter;
  if (!CountBank(
          target, previous, error,
          [&](std::uint64_t number, std::uint64_t offset, std::size_t size) {
            // Records are numbered from 1, and as many as fit in memory.
            const auto index = static_cast<std::size_t>(number - 1);
            if (number <= sizes.size() && sizes[index] < size) {
              shorter.push_back({number, offset, sizes[index], size});
            }
          })) {
    return false;
  }
  replaced->records = previous->count.records;
  replaced->not_a_bank = previous->count.not_a_bank;
  // A shrinking bank is kept for that; a record cut alone tells why.
  if (!cut_from || shorter.empty() || !replaced->not_a_bank.empty() ||
      replaced->records > sizes.size()) {
    return true;
  }
  const ReadDescriptor bank = OpenWithoutWaiting(target);
  std::vector<unsigned char> held(kMaxClipSize);
  for (const ShorterRecord& record : shorter) {
    std::size_t got = 0;
    if (!bank ||
        !ReadFullyAt(bank.get(), record.offset + kCountSize, held.data(),
                     record.size, &got) ||
        got != record.size) {
      *error = SystemError("cannot read", target, bank ? errno : EIO);
      return false;
    }
    if (cut_from(record.number, held.data(), record.size)) {
      replaced->shorter_record = record.number;
      replaced->shorter_size = record.size;
      replaced->shorter_held = record.held;
      break;
    }
  }
  return true;
}

// Decides what becomes of MORSE.BAK at backup, where the file replaced is to
// be kept there: it stays where it holds a larger bank (kLetGo), or a bank
// where the file replaced is none; a link is replaced as itself; a file
// that is no bank, but for one of nothing but zero bytes, is a keeper's
// and can't be. False with *error set where it can't be replaced.
bool JudgeBackup(const std::string& backup, const FileIdentity& bank_file,
                 bool bank_identified, Replaced* replaced, std::string* error) {
  std::string linked, refused;
  if (!FollowLinks(backup, &linked, &refused) && refused.empty()) {
    *error = SystemError("cannot look up", backup, errno);
    return false;
  }
  if (!refused.empty() || linked != backup) {
    // Replaced as itself: what it leads to stays as it is.
    // A link that is not followed is told by what it holds.
    std::string text;
    replaced->backup_link = refused.empty()            ? linked
                            : ReadLink(refused, &text) ? text
                                                       : refused;
    FileIdentity led_to;
    replaced->backup_linked_bank = bank_identified &&
                                   IdentityOfPath(backup, &led_to) &&
                                   led_to == bank_file;
    replaced->fate = Replaced::Fate::kKept;
    return true;
  }
  // Another user's file in a shared folder is none of this keeper's
  // backups, whatever it holds: a bank planted there would have this one
  // let go as the smaller.
  PathStatus entry;
  if (StatusOfEntry(backup, &entry) && entry.exists &&
      entry.owner != RunningUser() && InSharedFolder(backup)) {
    *error = "'" + backup +
             "' is another user's file in a shared folder, which no run "
             "takes for its backup: ask them to remove it";
    return false;
  }
  FileAsBank held;
  if (!CountBank(backup, &held, error)) return false;
  const bool is_bank = replaced->not_a_bank.empty();
  const bool held_bank = held.status.exists && held.count.not_a_bank.empty();
  if (held_bank && (!is_bank || held.count.records > replaced->records)) {
    // A bank that holds the only copy of a clip's bytes is not let go.
    if (replaced->shorter_record != 0) {
      *error = "'" + backup + "' holds a larger bank (" +
               Clips(held.count.records) + "), which stays, and " +
               RecordName(replaced->shorter_record) +
               " of the bank it would keep holds bytes that its clip's file "
               "no longer has: move " +
               BaseOf(backup) + " aside first";
      return false;
    }
    replaced->fate = Replaced::Fate::kLetGo;
    replaced->backup_records = held.count.records;
    return true;
  }
  if (held.status.exists && !held_bank) {
    if (!HoldsOnlyZeroBytes(backup)) {
      *error = "'" + backup + "' holds a file that is no bank (" +
               held.count.not_a_bank +
               "), which is kept as it is: move it aside first";
      return false;
    }
    replaced->backup_not_a_bank = held.count.not_a_bank;
  }
  replaced->fate = Replaced::Fate::kKept;
  return true;
}

// Decides the fate of target, the file that the bank named bank replaces
// (links followed), for a new bank of those record sizes, as KeepReplaced
// says (a record cut only where cut_from can tell); *keeping says how,
// where it is kept. False with *error set where it must be kept and
// can't.
bool PlanKeeping(const std::string& bank, const std::string& target,
                 const RecordSizes& sizes, const IsCutFrom& cut_from,
                 Replaced* replaced, Keeping* keeping, std::string* error) {
  *replaced = Replaced();
  replaced->bank_name = bank;
  replaced->backup_name = FolderOf(bank) + kBackupFileName;
  FileAsBank previous;
  if (!WalkReplaced(target, sizes, cut_from, &previous, replaced, error)) {
    return false;
  }
  const bool is_bank = replaced->not_a_bank.empty();
  if (!previous.status.exists ||
      (is_bank && replaced->records <= sizes.size() &&
       replaced->shorter_record == 0)) {
    return true;
  }
  // It is to be kept, unless MORSE.BAK holds a larger bank, or a bank
  // where it is none.
  std::vector<std::string> entries;
  std::string& backup = replaced->backup_name;
  if (!TheOneNamed(FolderOf(bank), kBackupFileName, "backup", &entries, &backup,
                   error)) {
    return false;
  }
  FileIdentity bank_file, backup_file;
  const bool bank_identified = IdentityOfPath(target, &bank_file);
  // A MORSE.DAT that leads to MORSE.BAK makes it the bank itself; one that
  // leads through it, a link, makes it the bank's way, which a backup
  // written in its place would cut.
  std::string backup_target, refused;
  if (bank_identified && FollowLinks(backup, &backup_target, &refused) &&
      backup_target == backup && IdentityOfPath(backup, &backup_file) &&
      backup_file == bank_file && SameEntry(target, backup)) {
    *error = "'" + bank + "' is a link to '" + backup + "', so " +
             BaseOf(backup) + " is the bank itself";
    return false;
  }
  std::vector<std::string> way;
  std::string unused;
  if (FollowLinks(bank, &unused, &refused, &way) &&
      std::any_of(way.begin(), way.end(), [&](const std::string& link) {
        return SameEntry(link, backup);
      })) {
    *error = "'" + bank + "' leads to '" + target + "' through '" + backup +
             "', so a " + BaseOf(backup) + " written would cut that way: let " +
             BaseOf(bank) + " lead to '" + target + "' itself";
    return false;
  }
  if (!JudgeBackup(backup, bank_file, bank_identified, replaced, error)) {
    return false;
  }
  keeping->backup = backup;
  keeping->previous = previous.status;
  return true;
}

}  // namespace

bool BankFile::FindTheBank(std::string* error) {
  if (!found_) {
    found_ = true;
    if (!TheOneNamed(FolderOf(path_), BaseOf(path_), "bank", &banks_, &bank_,
                     &two_banks_, &listed_)) {
      bank_.clear();
    }
  }
  if (bank_.empty()) *error = two_banks_;
  return !bank_.empty();
}

void BankFile::TellOnSignalThat(const std::string& words) {
  told_on_signal_ = ": " + (bank_.empty() ? path_ : bank_) + words;
  TellOnSignal("sonabind", told_on_signal_.c_str());
}

bool BankFile::Plan(RunFiles* files, bool writes, std::string* error) {
  if (writes) {
    TellOnSignalThat(" is left as it was");
    if (!files->LockFolder(FolderOf(path_), error)) return false;
  }
  std::string target, refused;
  for (;;) {
    std::string two_banks;
    if (!FindTheBank(&two_banks)) {
      if (!writes) return true;  // --check tells it as no run can write
      *error = two_banks;
      return false;
    }
    if (writes) TellOnSignalThat(" is left as it was");
    // The file that the bank replaces, links followed; a link refused is
    // told when the bank is created.
    refused.clear();
    if (!FollowLinks(bank_, &target, &refused)) target = bank_;
    if (!writes || FolderOf(target) == FolderOf(bank_)) break;
    // The bank in another folder: both are locked, in the order that every
    // run takes them. Where the bank's folder was let go meanwhile, what was
    // found there is looked for again.
    bool relocked = false;
    if (!files->LockFolders({FolderOf(bank_), FolderOf(target)}, &relocked,
                            error)) {
      return false;
    }
    if (!relocked) break;
    found_ = false;
  }
  if (writes) {
    // The folder listed to find the bank serves, where it was.
    const bool one_folder = FolderOf(target) == FolderOf(bank_);
    RemoveLeftTemporaries(FolderOf(bank_), {BaseOf(bank_), kBackupFileName},
                          listed_.empty() ? nullptr : &listed_);
    if (!one_folder) RemoveLeftTemporaries(FolderOf(target), {BaseOf(target)});
  }
  // A link that no run follows leads the plan nowhere either: the bank's
  // creation tells of it.
  if (!refused.empty()) return true;
  RunFile bank;
  bank.name = bank_;
  // One look tells what it is and, where the host's look tells it, which.
  PathStatus status;
  if (!StatusOf(target, &status) || !status.exists) return true;  // none yet
  if (status.identified) {
    bank.identity = status.identity;
  } else if (!IdentityOfPath(target, &bank.identity)) {
    return true;
  }
  FileClash clash;
  bank.role = FileRole::kBank;
  if (!files->Reads(bank, &clash)) {
    *error = ClashWords(clash);
    return false;
  }
  bank.role = FileRole::kBankWritten;
  bank.sole_name = target == bank_ && status.is_regular && status.links == 1;
  if (!files->Writes(bank, &clash)) {
    *error = ClashWords(clash);
    return false;
  }
  // MORSE.BAK, where a run may keep the bank it replaces: a plain file
  // there may be written over, so it is no file that the run reads or
  // writes its words into. A link there is replaced as itself.
  RunFile backup;
  backup.role = FileRole::kBackupWritten;
  backup.name = FolderOf(bank_) + kBackupFileName;
  // The folder's names, where it was listed, find it in any case.
  const std::string wanted = LowerAscii(kBackupFileName);
  const auto listed_backup = std::find_if(
      listed_.begin(), listed_.end(),
      [&](const std::string& name) { return LowerAscii(name) == wanted; });
  if (listed_backup != listed_.end()) {
    backup.name = FolderOf(bank_) + *listed_backup;
  }
  // A run that writes no bank (--check) keeps it as the keeper's own.
  if (!writes) {
    if (files->KeepsBackupBeside(bank_, &clash)) return true;
    *error = ClashWords(clash);
    return false;
  }
  PathStatus backup_status;
  if (!StatusOfEntry(backup.name, &backup_status) ||
      !backup_status.is_regular) {
    return true;  // none, or one that the keeping tells of
  }
  // A plain file's entry is the file: its look tells which, where it can.
  backup.identity = backup_status.identity;
  if (!backup_status.identified &&
      !IdentityOfPath(backup.name, &backup.identity)) {
    return true;
  }
  backup.sole_name = backup_status.links == 1;
  if (!files->Writes(backup, &clash)) {
    *error = ClashWords(clash);
    return false;
  }
  return true;
}

bool BankFile::Create(std::string* error) {
  if (!FindTheBank(error)) return false;
  ReplaceOptions options;
  options.buffer_offset = kCacheLine - kCountSize;
  sizes_.clear();
  return CreateReplacement(bank_, options, &file_, error);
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
  sizes_.push_back(static_cast<std::uint16_t>(size));
}

bool BankFile::KeepReplaced(std::uint64_t /*clips*/, Replaced* replaced,
                            std::string* error) {
  // The bank replaced: the file that the bank's name leads to. A record
  // shorter than the one it replaces is read back, to see whether it was
  // cut from it.
  std::vector<std::uint64_t> offsets;  // of the new records, once asked
  std::vector<unsigned char> now(kMaxClipSize);
  std::string unread;
  const IsCutFrom cut_from = [&](std::uint64_t number,
                                 const unsigned char* held, std::size_t size) {
    if (offsets.empty()) {
      std::uint64_t offset = 0;
      for (const std::uint16_t record : sizes_) {
        offsets.push_back(offset);
        offset += kCountSize + record;
      }
    }
    return ReadBackReplacement(
               &file_,
               offsets[static_cast<std::size_t>(number - 1)] + kCountSize,
               now.data(), size, &unread) &&
           std::equal(now.begin(),
                      now.begin() + static_cast<std::ptrdiff_t>(size), held);
  };
  Keeping keeping;
  if (!PlanKeeping(bank_, file_.target, sizes_, cut_from, replaced, &keeping,
                   error)) {
    return false;
  }
  backup_kept_ = replaced->fate == Replaced::Fate::kKept;
  return !backup_kept_ || CopyBank(file_.target, keeping, error);
}

Outlook BankFile::Foresee(const RecordSizes& sizes, Replaced* replaced,
                          std::string* error) {
  *replaced = Replaced();
  ReplaceOptions options;
  std::string target, refused;
  if (!FindTheBank(error) || !MayCreateReplacement(bank_, options, error)) {
    return Outlook::kCannotWrite;
  }
  if (!FollowLinks(bank_, &target, &refused)) target = bank_;
  // Only a run, which has the new records, tells a record cut.
  Keeping keeping;
  if (!PlanKeeping(bank_, target, sizes, nullptr, replaced, &keeping, error) ||
      (replaced->fate == Replaced::Fate::kKept &&
       !MayCreateReplacement(keeping.backup, BackupOptions(keeping), error))) {
    return Outlook::kCannotKeep;
  }
  return Outlook::kCommits;
}

bool BankFile::Commit(std::string* note, std::string* error) {
  // What a signal says must hold at every instant: it waits for the
  // rename, and then says what is so.
  DeferEndingSignals();
  const bool committed =
      CommitReplacement(&file_, note, error) == CommitStatus::kCommitted;
  if (committed) {
    TellOnSignalThat(backup_kept_ ? " holds the new bank, and " +
                                        std::string(kBackupFileName) +
                                        " the previous one"
                                  : " holds the new bank");
  }
  ResumeEndingSignals();
  return committed;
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

#include "run_files.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "bank_format.h"
#include "bank_reader.h"
#include "counted.h"
#include "error_text.h"

RunFiles::RunFiles(MessageSink* messages) : messages_(messages) {
  RunFile output;
  output.role = FileRole::kStandardOutput;
  RunFile errors;
  errors.role = FileRole::kStandardError;
  const bool output_is_file =
      messages->PrintsIntoFile(&output.identity, &output.size);
  const bool errors_are_file =
      messages->WarnsIntoFile(&errors.identity, &errors.size);
  if (output_is_file) written_.push_back(output);
  // Both into one file ("> LOG 2>&1") is one file written.
  if (errors_are_file &&
      !(output_is_file && errors.identity == output.identity)) {
    written_.push_back(errors);
  }
  streams_into_files_ = !written_.empty();
  // A file that holds bytes already (">>") gets none until it is known to
  // be no file the run reads; one that the shell emptied (">") holds none
  // of the user's, and is written at once, so that a wait is told there
  // as it happens.
  const bool hold_output = output_is_file && output.size > 0;
  const bool hold_errors = errors_are_file && errors.size > 0;
  held_ = hold_output || hold_errors;
  if (held_) messages->Hold(hold_output, hold_errors);
}

RunFiles::~RunFiles() {
  if (held_) messages_->Release(true);
}

void RunFiles::KeepReads() { keep_reads_ = true; }

void RunFiles::StopWritingInto(const RunFile& stream) {
  // Nothing more goes into a file that the run reads or writes otherwise:
  // what was held for it goes, and so does the refusal itself where the
  // file still holds the keeper's bytes (">>"); into one the shell emptied
  // (">"), the refusal is the one line that tells.
  const bool output = stream.role == FileRole::kStandardOutput;
  if (!output && stream.role != FileRole::kStandardError) return;
  if (held_) messages_->Release(false);
  held_ = false;
  if (stream.size > 0) messages_->Drop(output, !output);
}

bool RunFiles::Reads(const RunFile& file, FileClash* clash) {
  for (const RunFile& written : written_) {
    if (!(written.identity == file.identity)) continue;
    clash->read = file;
    clash->written = written;
    StopWritingInto(written);
    return false;
  }
  if (keep_reads_) read_.emplace(file.identity, file);
  return true;
}

bool RunFiles::Writes(const RunFile& file, FileClash* clash) {
  // Standard output or error is a file the run writes its words into: no
  // other write lands there either.
  const auto stream =
      std::find_if(written_.begin(), written_.end(), [&](const RunFile& into) {
        return into.identity == file.identity &&
               (into.role == FileRole::kStandardOutput ||
                into.role == FileRole::kStandardError);
      });
  if (stream != written_.end()) {
    clash->read = *stream;
    clash->written = file;
    StopWritingInto(*stream);
    return false;
  }
  const auto read = read_.find(file.identity);
  // The bank that a run replaces is the one file both read and written.
  const bool replaced_bank = read != read_.end() &&
                             read->second.role == FileRole::kBank &&
                             file.role == FileRole::kBankWritten;
  if (read != read_.end() && !replaced_bank) {
    clash->read = read->second;
    clash->written = file;
    return false;
  }
  written_.push_back(file);
  return true;
}

bool RunFiles::WritesAt(const RunFile& file, const std::string& path,
                        FileClash* clash) {
  RunFile at = file;
  if (!IdentityOfPath(path, &at.identity)) return true;  // nothing there yet
  return Writes(at, clash);
}

bool RunFiles::KeepsBackupBeside(const std::string& bank, FileClash* clash) {
  RunFile backup;
  backup.role = FileRole::kKeptBackup;
  backup.name = FolderOf(bank) + kBackupFileName;
  PathStatus status;
  if (!StatusOf(backup.name, &status) || !status.is_regular ||
      !IdentityOfPath(backup.name, &backup.identity)) {
    return true;  // none to keep
  }
  return Reads(backup, clash);
}

const RunFile* RunFiles::ReadAs(const FileIdentity& identity) const {
  const auto read = read_.find(identity);
  if (read != read_.end()) return &read->second;
  const auto stream =
      std::find_if(written_.begin(), written_.end(), [&](const RunFile& into) {
        return into.identity == identity &&
               (into.role == FileRole::kStandardOutput ||
                into.role == FileRole::kStandardError);
      });
  return stream != written_.end() ? &*stream : nullptr;
}

void RunFiles::AllReadsKnown() {
  if (!held_) return;
  messages_->Release(true);
  held_ = false;
}

bool RunFiles::LockFolder(const std::string& folder, std::string* error) {
  bool relocked = false;
  return LockFolders({folder}, &relocked, error);
}

bool RunFiles::LockFolders(const std::vector<std::string>& folders,
                           bool* relocked, std::string* error) {
  *relocked = false;
  std::vector<std::pair<FileIdentity, std::string>> wanted;
  for (const std::string& folder : folders) {
    FileIdentity identity;
    const std::string openable = OpenableFolder(folder);
    if (!IdentityOfPath(openable, &identity)) {
      *error = SystemError("cannot open the folder", openable, errno);
      return false;
    }
    wanted.emplace_back(identity, folder);
  }
  const auto earlier = [](const FileIdentity& a, const FileIdentity& b) {
    return a.volume != b.volume ? a.volume < b.volume : a.file < b.file;
  };
  std::sort(wanted.begin(), wanted.end(), [&](const auto& a, const auto& b) {
    return earlier(a.first, b.first);
  });
  const auto held = [&](const FileIdentity& identity) {
    return std::any_of(locks_.begin(), locks_.end(), [&](const auto& lock) {
      return lock.first == identity;
    });
  };
  // Every run takes its locks in the order of the folders' identities, so
  // that two runs that want the same two folders (banks linked across
  // them) never hold one each and wait for the other: a lock held that
  // comes after one still to take is let go, and taken again in its turn.
  const auto first_new =
      std::find_if(wanted.begin(), wanted.end(),
                   [&](const auto& folder) { return !held(folder.first); });
  if (first_new == wanted.end()) return true;
  const FileIdentity& first = first_new->first;
  const auto let_go = std::remove_if(
      locks_.begin(), locks_.end(),
      [&](const auto& lock) { return earlier(first, lock.first); });
  *relocked = let_go != locks_.end();
  locks_.erase(let_go, locks_.end());
  for (const auto& [identity, folder] : wanted) {
    if (held(identity)) continue;
    FolderLock lock;
    if (!::LockFolder(folder, &lock)) {
      *error =
          SystemError("cannot lock the folder", OpenableFolder(folder), errno);
      return false;
    }
    locks_.emplace_back(identity, std::move(lock));
  }
  return true;
}

namespace {

// What MORSE.BAK beside the bank at path holds, as the end of a sentence.
std::string BackupBeside(const std::string& path) {
  const std::string backup = FolderOf(path) + kBackupFileName;
  const ReadDescriptor file = OpenWithoutWaiting(backup);
  BankCount count;
  std::string error;
  if (!file || !CountClipRecords(file.get(), backup, &count, &error)) {
    return "; there is no " + std::string(kBackupFileName) + " beside it";
  }
  if (!count.not_a_bank.empty()) {
    return "; " + std::string(kBackupFileName) + " beside it is no bank";
  }
  return "; " + std::string(kBackupFileName) + " beside it holds a bank of " +
         Clips(count.records);
}

// What the run reads the file as, for a sentence about it.
std::string ReadWords(FileRole role) {
  switch (role) {
    case FileRole::kList:
      return "the list";
    case FileRole::kClip:
      return "the clip";
    case FileRole::kBank:
      return "the bank";
    case FileRole::kLikeBank:
      return "the bank whose format it fits to";
    case FileRole::kSound:
      return "the sound it fits";
    case FileRole::kKeptBackup:
      return "the backup kept beside the bank";
    default:
      return "a file it reads";
  }
}

// What the run writes, for a sentence about it.
std::string WrittenWords(FileRole role) {
  switch (role) {
    case FileRole::kBankWritten:
      return "bank";
    case FileRole::kBackupWritten:
      return "backup";
    case FileRole::kExtracted:
      return "extracted file";
    case FileRole::kFitted:
      return "fitted file";
    default:
      return "file";
  }
}

// The file read, as a clash names it: "'C1.WAV', the clip of line 3 of
// 'GAME.LST'"; "the list" alone where the written file has its name.
std::string Described(const RunFile& read, const std::string& written_name) {
  std::string words = ReadWords(read.role);
  if (read.line != 0) {
    words +=
        " of line " + std::to_string(read.line) + " of '" + read.list + "'";
  }
  if (read.name == written_name) return words;
  return "'" + read.name + "', " + words;
}

}  // namespace

std::string ClashWords(const FileClash& clash) {
  const RunFile& read = clash.read;
  const RunFile& written = clash.written;
  // A file to write that standard output or error already is.
  if (read.role == FileRole::kStandardOutput ||
      read.role == FileRole::kStandardError) {
    const bool output = read.role == FileRole::kStandardOutput;
    const std::string emptied =
        read.size > 0
            ? ""
            : ", which the shell emptied before the run (" +
                  std::string(output ? "> " : "2> ") + written.name + ") and";
    return "'" + written.name + "' is standard " +
           (output ? "output" : "error") + emptied +
           (emptied.empty() ? ", which" : "") +
           " this run writes its messages into: no " +
           WrittenWords(written.role) + " is written over it";
  }
  const bool output = written.role == FileRole::kStandardOutput;
  if (output || written.role == FileRole::kStandardError) {
    const std::string stream = output ? "standard output" : "standard error";
    // "the bank itself"; "the very sound it fits".
    const bool short_words = read.role == FileRole::kBank ||
                             read.role == FileRole::kList ||
                             read.role == FileRole::kClip;
    const std::string words = ReadWords(read.role);
    const std::string clashing =
        stream + " is '" + read.name + "', " +
        (short_words ? words + " itself" : "the very" + words.substr(3));
    if (written.size > 0) {
      return clashing + ", which the run would write into: send it elsewhere";
    }
    return clashing + ", which the shell emptied before the run (" +
           (output ? "> " : "2> ") + read.name + ")" +
           (read.role == FileRole::kBank ? BackupBeside(read.name) : "");
  }
  if (read.role == FileRole::kList && written.role == FileRole::kBankWritten) {
    return "'" + read.name + "' is the bank this run writes, not a list";
  }
  return "'" + written.name + "' is " + Described(read, written.name) +
         ", which this run reads: no " + WrittenWords(written.role) +
         " is written over it";
}

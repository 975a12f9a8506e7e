// Every file that one run reads and every file it writes, known by what
// each is (its volume and file number, links followed, so that a link, a
// second name or another case of a name is the same file), not by its name;
// and the lock that lets one run at a time write in a folder.
//
// A run tells the plan of each file as it comes to it: a file it will write
// before the first byte goes there, a file it reads as it opens it. The
// plan refuses a write onto a file that the run reads, and the read of a
// file that the run writes, so that the caller stops before anything lands
// on a file the run reads. Standard output and standard error are files
// the run writes wherever they are files (a "> FILE" of the shell's).
//
// Where standard output or error is a file that holds bytes already (a
// ">>" of the shell's), what the run prints there is held
// (MessageSink::Hold) until the plan knows every file read
// (AllReadsKnown): no line lands in a file that the run is yet to read.
#ifndef SONABIND_CORE_RUN_FILES_H_
#define SONABIND_CORE_RUN_FILES_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host.h"
#include "message_sink.h"

// What a run does with a file.
enum class FileRole {
  // Read:
  kList,        // a list of clip names
  kClip,        // a clip that a list names
  kBank,        // the bank read (sonadump's; the one that a run replaces)
  kLikeBank,    // the bank whose format sonafit fits to
  kSound,       // the sound that sonafit fits
  kKeptBackup,  // MORSE.BAK beside a bank that the run reads and keeps
  // Written:
  kBankWritten,     // MORSE.DAT, as a run writes it
  kBackupWritten,   // MORSE.BAK, where a run may keep the bank it replaces
  kExtracted,       // a clip or MORSE.LST that -x writes
  kFitted,          // a fitted clip, or a fitted list
  kStandardOutput,  // where they are files
  kStandardError,
};

// One file of the plan.
struct RunFile {
  FileRole role = FileRole::kClip;
  std::string name;        // as messages name it
  FileIdentity identity;   // what it is
  std::uint64_t line = 0;  // a clip's line in its list, where it has one
  std::string list;        // and that list's name
  std::uint64_t size = 0;  // standard output's or error's, at the start
  // A file written that only a path to its own name reaches: of one name,
  // no link in its place. A clip, whose name is another, can't be it.
  bool sole_name = false;
};

// A write that would land on a file that the run reads.
struct FileClash {
  RunFile read;
  RunFile written;
};

class RunFiles {
 public:
  // Standard output and error, where messages say they are files, are
  // files written from the start; what goes into one that holds bytes
  // already (">>") is held until every read is known (AllReadsKnown).
  explicit RunFiles(MessageSink* messages);
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;
  ~RunFiles();

  // Keeps every file read from now on, for a run that tells of files it
  // writes after it has read (an extraction, a fit); without it each read
  // is only checked against the files written so far, and costs no memory.
  void KeepReads();

  // A file that the run reads: false with *clash set where the run writes
  // it. Where the host can't tell its identity, it is none that clashes.
  bool Reads(const RunFile& file, FileClash* clash);

  // Tells the plan of MORSE.BAK beside the bank at path, where it is a
  // file, as the keeper's own backup, which a run that writes no bank keeps
  // (--check, sonadump): no word of the run goes into it. False with
  // *clash set where standard output or error is it.
  bool KeepsBackupBeside(const std::string& bank, FileClash* clash);

  // True when a file of that identity needs telling by Reads: the run
  // writes it, or keeps what it reads. A run of many clips asks this
  // first, and makes a RunFile only where it must.
  bool Minds(const FileIdentity& identity) const {
    return keep_reads_ || std::any_of(written_.begin(), written_.end(),
                                      [&](const RunFile& written) {
                                        return written.identity == identity;
                                      });
  }

  // A file that the run will write, of file.identity (an existing file:
  // the one that the write lands on): false with *clash set where the run
  // reads it, but for the bank that a run replaces, read and then written.
  bool Writes(const RunFile& file, FileClash* clash);

  // The same for the file at path, where one is there (links followed);
  // a path that names nothing yet clashes with nothing.
  bool WritesAt(const RunFile& file, const std::string& path, FileClash* clash);

  // True when a clip read needs its identity told: a file written could be
  // one (standard output or error into a file, a bank of other names), or
  // reads are kept.
  bool NeedsClipIdentities() const {
    return keep_reads_ || std::any_of(written_.begin(), written_.end(),
                                      [](const RunFile& written) {
                                        return !written.sole_name;
                                      });
  }

  // The file of that identity that the run reads (among those kept), or
  // that standard output or error is, or nullptr: no file written anew may
  // take its place.
  const RunFile* ReadAs(const FileIdentity& identity) const;

  // Every file read is known now: what standard output and error held is
  // written out.
  void AllReadsKnown();

  // True while what goes to standard output or error is held, as it is
  // while they are files.
  bool HoldsOutput() const { return held_; }

  // True when standard output or error is a file, which a file that the
  // run reads could be.
  bool WritesStreamsIntoFiles() const { return streams_into_files_; }

  // Waits until this run alone may write in folder (as FolderOf gives it),
  // as host.h's LockFolder does, and holds its lock as long as the plan
  // lives; a folder locked already is not locked again. False with *error
  // set where it can't be locked. A lock held already that comes after it
  // in LockFolders' order is let go and taken again, so a run that has
  // found something under one locks its folders with LockFolders.
  bool LockFolder(const std::string& folder, std::string* error);

  // Locks every one of folders as LockFolder does, in the order of their
  // identities, as every run takes them: *relocked is true where a lock
  // held already was let go to be taken again in its turn, so that what
  // was found under it is to be looked at again.
  bool LockFolders(const std::vector<std::string>& folders, bool* relocked,
                   std::string* error);

 private:
  // Writes nothing more into stream where it is standard output or error,
  // since the run refuses a file that it is.
  void StopWritingInto(const RunFile& stream);

  struct IdentityHash {
    std::size_t operator()(const FileIdentity& identity) const {
      return static_cast<std::size_t>(identity.file * 0x9E3779B97F4A7C15u ^
                                      identity.volume);
    }
  };

  MessageSink* messages_;
  bool held_ = false;
  bool streams_into_files_ = false;
  bool keep_reads_ = false;
  std::vector<RunFile> written_;
  std::unordered_map<FileIdentity, RunFile, IdentityHash> read_;
  std::vector<std::pair<FileIdentity, FolderLock>> locks_;
};

// The sentence that refuses a run for clash: "standard output is
// 'MORSE.DAT', the bank itself, which the shell emptied before the run (>
// MORSE.DAT)", "'MORSE.DAT' is 'C1.WAV', the clip that line 1 of
// 'GAME.LST' names: no file that a run reads is written over".
std::string ClashWords(const FileClash& clash);

#endif  // SONABIND_CORE_RUN_FILES_H_

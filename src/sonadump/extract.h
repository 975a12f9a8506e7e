// Writes a bank's clips into one folder, never outside it, with a list,
// MORSE.LST, that names them in bank order: sonabind run on that list in
// the folder builds the same bank again.
#ifndef SONABIND_SONADUMP_EXTRACT_H_
#define SONABIND_SONADUMP_EXTRACT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/bank_reader.h"
#include "core/code_page.h"
#include "core/replacement_file.h"
#include "findings.h"

// The list that -x writes beside the clips.
constexpr char kRebuildListName[] = "MORSE.LST";

// "NNN.WAV" for record number n (at least three digits).
std::string NumberedClipName(std::uint64_t n);

// The last part of a clip name, after any drive, folder or '\\'.
std::string LastPart(const std::string& clip_name);

// The file name for a clip name from a list: its last part as text
// (code_page.h), with ".WAV" appended; NumberedClipName(n) when that part
// is empty, "." or "..". The name is safe on POSIX and Windows hosts
// alike: a control byte or a character that Windows refuses becomes '_', a
// device name (CON, NUL, COM1, ...) gets a '_' after it, and a very long
// name is shortened between characters.
std::string ExtractedClipName(const std::string& clip_name, std::uint64_t n,
                              CodePage code_page);

enum class ExtractStatus {
  kPending,    // its file is written, to be named with its batch
  kWritten,    // the file was written
  kShared,     // the same bytes were written under that name before
  kUnchanged,  // a file of that name holds these bytes already; it is kept
  kExists,     // a file of that name was there; nothing was written
  kError,      // writing failed; *error says why
};

// Writes size bytes as folder/name, whole or not at all: through a
// temporary that is synced and then named. The folder itself is not
// synced: SyncFolder does that once, after the last clip. An existing file is
// kUnchanged when it holds those bytes, and otherwise kExists unless
// overwrite is set; then it is replaced (a symbolic link itself, not what
// it points to). kError with *error set when writing
// fails; *note gets a line worth telling, or is left empty.
ExtractStatus WriteClipFile(const std::string& folder, const std::string& name,
                            const unsigned char* data, std::size_t size,
                            bool overwrite, std::string* note,
                            std::string* error);

// A clip written by this run, under the name it was given.
struct ExtractedClip {
  std::string name;
  std::string listed;  // as MORSE.LST names it
  std::size_t size = 0;
  std::uint64_t hash = 0;
};

// A clip whose file is written, in an unnamed temporary, but not yet named.
struct PendingClip {
  std::unique_ptr<ReplacementFile> file;  // to be named as wanted
  std::uint64_t number = 0;               // its record's
  bool has_clip_name = false;
  std::string clip_name;  // from the list, if it has one
  std::string wanted;     // its file's name, unless taken
  std::string data;       // its bytes, for a name that is taken
  std::uint64_t hash = 0;
};

// Clips are named in batches of this many at most, or of this many bytes:
// the data of a batch is synced to the disk together, at once, before any
// of it is named.
constexpr std::size_t kBatchClips = 64;
constexpr std::size_t kBatchBytes = std::size_t{2} * 1024 * 1024;

struct Extraction {
  std::string folder;
  bool overwrite = false;
  CodePage code_page = CodePage::k437;
  std::size_t batch = kBatchClips;  // 1: each clip named at once
  std::vector<PendingClip> pending;
  std::size_t pending_bytes = 0;
  // Names compared as DOS compares them, ignoring case: two clips never
  // share a name unless they hold the same bytes.
  std::map<std::string, ExtractedClip> by_folded_name;
  // The same clips by the identity of their files, as the file system
  // finds them, to the keys of by_folded_name.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> by_identity;
  std::string list;  // MORSE.LST so far: one CR LF line per record
  // Why MORSE.LST will not give this bank again (the first reason), or "".
  std::string unrebuildable;
};

// Makes the folder (and the folders on its way) if it is not there; false
// with *error set if it can't.
bool StartExtraction(const std::string& folder, bool overwrite,
                     CodePage code_page, Extraction* extraction,
                     std::string* error);

// Writes the record's clip as ExtractedClipName(*clip_name) (NNN.WAV
// without a name), or as "NAME~2.WAV" and on when an earlier clip of this
// run holds other bytes under that name, and lists it. Its file is written
// at once, to an unnamed temporary where the file system has them, and
// named with its batch: when the batch is full, or at FinishExtraction
// (kPending until then); a crash leaves each name with nothing or the
// whole clip. Once named, *file_name gets the name of the last clip named
// and the status is its; a file that is kept (kExists) is a refusal told
// to findings, and a note of WriteClipFile is told there too. kError with
// *error set when writing or naming fails.
ExtractStatus ExtractClip(Extraction* extraction, const ClipRecord& record,
                          const std::string* clip_name, std::string* file_name,
                          Findings* findings, std::string* error);

// Takes note of a record that the bank ends inside: it has no clip to
// write, and MORSE.LST can't rebuild the bank.
void SkipTruncatedRecord(Extraction* extraction, const ClipRecord& record);

// Names the clips still pending, writes MORSE.LST, under the same
// overwrite rule, and syncs the folder: a failed sync is only a note,
// since every file is already whole. A list that can't rebuild the bank is
// a problem told to findings.
ExtractStatus FinishExtraction(Extraction* extraction, Findings* findings,
                               std::string* error);

#endif  // SONABIND_SONADUMP_EXTRACT_H_

// Writes a bank's clips into one folder, never outside it, with a list,
// MORSE.LST, that names them in bank order: sonabind run on that list in
// the folder builds the same bank again.
#ifndef SONABIND_SONADUMP_EXTRACT_H_
#define SONABIND_SONADUMP_EXTRACT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/bank_reader.h"
#include "core/code_page.h"
#include "core/message_sink.h"
#include "core/run_files.h"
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
  kReadByRun,  // the file of that name is one the run reads: none written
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

// Clips are named in batches: the data of a batch is synced to the disk
// together, at once, before any of it is named. A batch holds this many
// clips at least, and grows until writing it has taken as long as the last
// sync took, so that the syncs stay at most about half of the run, within
// a number of clips that the open files allow and this many bytes.
constexpr std::size_t kBatchClips = 64;
constexpr std::size_t kBatchBytes = std::size_t{16} * 1024 * 1024;

// What one extraction has written so far and what waits to be named.
struct ExtractionState;

struct Extraction {
  Extraction();
  ~Extraction();
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;

  // Clips named in one batch, when not 0 as above: 1 names each as it is
  // written.
  std::size_t batch = 0;
  std::unique_ptr<ExtractionState> state;
};

// Makes the folder (and the folders on its way) if it is not there, none
// of them reached through another user's link in a shared folder, and
// waits until this run alone writes there (files' lock, which removes the
// temporaries that runs gone left); false with *error set if it can't. No
// clip and no MORSE.LST is written in place of a file that files says the
// run reads, with or without overwrite: a clip goes beside it.
bool StartExtraction(const std::string& folder, bool overwrite,
                     CodePage code_page, RunFiles* files,
                     Extraction* extraction, std::string* error);

// Writes the record's clip as ExtractedClipName(*clip_name) (NNN.WAV
// without a name), or as "NAME~2.WAV" and on when an earlier clip of this
// run holds other bytes under that name, or that name is a file the run
// reads, and lists it; a file there that a clip of kMaxClipSize bytes was
// cut from (its first bytes the clip's) is the clip's source, kept as its
// file (kUnchanged). Its file is written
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
// overwrite rule (but for a MORSE.LST that holds the first lines of this
// one, as a run of the same job that stopped early leaves it: that is
// replaced), and syncs the folder: a failed sync is only a note, since
// every file is already whole. A list that can't rebuild the bank is a
// problem told to findings.
ExtractStatus FinishExtraction(Extraction* extraction, Findings* findings,
                               std::string* error);

// For a run that stops early, by an error or a signal: names what is
// pending as far as it can and writes MORSE.LST of the clips named so far,
// under the same rule, so that the same command run again finishes the
// job. False when no clip was written, and then nothing is.
bool StopExtraction(Extraction* extraction, Findings* findings);

// What the run wrote, in one line: "wrote 62 clips and MORSE.LST to out",
// and the files that were there already or were kept in place of the new;
// and where MORSE.LST keeps names in a code page other than DOS's default,
// that its rebuild needs that code page, in the words of messages.
std::string ExtractionSummary(const Extraction& extraction,
                              const MessageSink& messages);

#endif  // SONABIND_SONADUMP_EXTRACT_H_

// One clip file fitted to a format (fit.h) and written as a new file,
// which replaces no file unless asked: the clip found by its DOS name, as
// the other tools find names, or at the path that a list's name led to.
// Every file that a run reads and writes is told to its plan
// (core/run_files.h) before a byte is written, and the folders written in
// are locked first.
#ifndef SONABIND_SONAFIT_FIT_FILE_H_
#define SONABIND_SONAFIT_FIT_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/message_sink.h"
#include "core/replacement_file.h"
#include "core/run_files.h"
#include "fit.h"

enum FitExitStatus {
  kFitDone = 0,     // the fitted clip was written
  kFitRefused = 1,  // the clip can't be decoded, or the new file exists
  kFitUsage = 2,    // the command line was wrong
  kFitFatal = 3,    // a file could not be read or written, or is one the
                    // run reads
};

// A clip's file, open to be read as it goes.
struct OpenClip {
  ReadDescriptor file;
  std::uint64_t size = 0;
  std::string found;        // its path on the host
  std::string first;        // its first bytes, which may name its WAVE format
  FileIdentity identity;    // of the file opened (a pipe's, for one)
  bool identified = false;  // where the host told it
  FileTime modified;        // when a regular file's data last changed
  bool timed = false;       // where it is one, and the host told it
};

// Opens the clip that the DOS name stands for into *clip: a regular file as
// it is, anything else (a pipe) copied into a scratch file, no further than
// a WAVE file goes. Returns kFitDone, or kFitRefused or kFitFatal with
// *error set.
int OpenClipNamed(const std::string& name, OpenClip* clip, std::string* error);

// The same for the clip at path, a file found already.
int OpenClipAt(const std::string& path, OpenClip* clip, std::string* error);

// Tells files of the clip, read as role, as name (and line of list, for
// one a list names). False with *error set where the run writes it (it is
// standard output, say).
bool PlanRead(RunFiles* files, const OpenClip& clip, FileRole role,
              const std::string& name, std::uint64_t line,
              const std::string& list, std::string* error);

// Tells files of the fitted file that the run writes at path. False with
// *error set where it is a file that the run reads, or standard output or
// error.
bool PlanWrite(RunFiles* files, const std::string& path, std::string* error);

// Makes the FITTED folder of each of paths where it is not there yet,
// locks every folder that paths are written in (and those of the files
// that links among them lead to) in the order of their identity, so that
// two runs never wait on each other, and removes there the temporaries
// that killed runs left of paths. False with *error set where a folder
// can't be made or locked.
bool LockFolders(RunFiles* files, const std::vector<std::string>& paths,
                 std::string* error);

// What is at the place of a fitted copy, a file of sonafit's own in the
// FITTED folder: a fit, kept only while it is newer than its source.
enum class CopyThere {
  kNothing,
  kNewer,        // a file of the format, changed later than its source
  kNotNewer,     // a file of the format, changed no later than its source
                 // (or with a source, a pipe, that tells no time)
  kOtherFormat,  // a file of another format, or of none
  kOther,        // no regular file: a folder, a FIFO
};

// What is at path, the place of a fit of source to format. Returns
// kFitDone, or kFitFatal with *error set where it can't be read.
int LookAtCopy(const std::string& path, const OpenClip& source,
               const PcmFormat& format, CopyThere* there, std::string* error);

// Tells messages that the fit at output, newer than its source input, is
// kept: "FITTED/CD.WAV: kept, newer than CD.WAV (-f fits it again)".
void TellKept(const std::string& output, const std::string& input,
              MessageSink* messages);

// The words that tell why a fit there of kNotNewer or kOtherFormat is
// fitted again: "fitted again: its source has changed since".
std::string FittedAgain(CopyThere there);

// Opens the clip's sound into *reader. Returns kFitDone, or kFitRefused
// (no sound that sonafit reads) or kFitFatal with *error set.
int OpenSound(const OpenClip& clip, const std::string& input,
              SoundReader* reader, std::string* error);

// Fits the open clip, named input in messages, whose sound reader reads,
// into the new file output, which replaces an existing file only where
// replace is set, and tells messages what it wrote: "FITTED/CD.WAV: PCM
// 11025 Hz 8-bit mono, 2.500 s, from PCM 44100 Hz 16-bit stereo", and
// again, where given, after it ("fitted again: ..."). Returns kFitDone, or
// the exit status with *error set.
int WriteFit(OpenClip* clip, SoundReader* reader, const std::string& input,
             const std::string& output, const PcmFormat& format, bool replace,
             const std::string& again, MessageSink* messages,
             std::string* error);

// Puts the written *file in its place at path and tells messages any note
// on it. Returns kFitDone, kFitRefused where a file there is kept (no -f),
// or kFitFatal, with *error set.
int CommitOutput(ReplacementFile* file, const std::string& path,
                 MessageSink* messages, std::string* error);

#endif  // SONABIND_SONAFIT_FIT_FILE_H_

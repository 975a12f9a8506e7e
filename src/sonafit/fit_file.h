// One clip file fitted to a format (fit.h) and written as a new file,
// which replaces no file unless asked: the clip found by its DOS name, as
// the other tools find names, or at the path that a list's name led to.
#ifndef SONABIND_SONAFIT_FIT_FILE_H_
#define SONABIND_SONAFIT_FIT_FILE_H_

#include <cstdint>
#include <string>

#include "core/host.h"
#include "core/message_sink.h"
#include "core/replacement_file.h"
#include "fit.h"

enum FitExitStatus {
  kFitDone = 0,     // the fitted clip was written
  kFitRefused = 1,  // the clip can't be decoded, or the new file exists
  kFitUsage = 2,    // the command line was wrong
  kFitFatal = 3,    // a file could not be read or written
};

// A clip's file, open to be read as it goes.
struct OpenClip {
  ReadDescriptor file;
  std::uint64_t size = 0;
  std::string found;  // its path on the host
  std::string first;  // its first bytes, which may name its WAVE format
};

// Opens the clip that the DOS name stands for into *clip: a regular file as
// it is, anything else (a pipe) copied into a scratch file, no further than
// a WAVE file goes. Returns kFitDone, or kFitRefused or kFitFatal with
// *error set; a clip that is standard output's file is refused.
int OpenClipNamed(const std::string& name, const MessageSink& messages,
                  OpenClip* clip, std::string* error);

// The same for the clip at path, a file found already.
int OpenClipAt(const std::string& path, const MessageSink& messages,
               OpenClip* clip, std::string* error);

// Fits the open clip, named input in messages, into the new file output,
// which replaces an existing file only where overwrite is set, and tells
// messages what it wrote: "CD-fit.WAV: PCM 11025 Hz 8-bit mono, 2.500 s,
// from PCM 44100 Hz 16-bit stereo". The clip is let go of before its new
// file takes its place. Returns kFitDone, or the exit status with *error
// set.
int FitOpenClip(OpenClip* clip, const std::string& input,
                const std::string& output, const PcmFormat& format,
                bool overwrite, MessageSink* messages, std::string* error);

// Puts the written *file in its place at path and tells messages any note
// on it. Returns kFitDone, kFitRefused where a file there is kept (no -f),
// or kFitFatal, with *error set.
int CommitOutput(ReplacementFile* file, const std::string& path,
                 MessageSink* messages, std::string* error);

#endif  // SONABIND_SONAFIT_FIT_FILE_H_

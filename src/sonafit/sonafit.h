// sonafit's run: one WAVE clip fitted to a bank's format (fit.h) and
// written as a new file beside it, which replaces no file unless asked.
#ifndef SONABIND_SONAFIT_SONAFIT_H_
#define SONABIND_SONAFIT_SONAFIT_H_

#include <string>

#include "core/message_sink.h"
#include "fit.h"

enum FitExitStatus {
  kFitDone = 0,     // the fitted clip was written
  kFitRefused = 1,  // the clip can't be decoded, or the new file exists
  kFitUsage = 2,    // the command line was wrong
  kFitFatal = 3,    // a file could not be read or written
};

struct FitOptions {
  std::string input;
  // The new file; "" for the input's name with "-fit" before its suffix,
  // in the input's folder.
  std::string output;
  // The format to fit to; its fields that are 0 come from the most used
  // format of the bank named like, which then must be given.
  PcmFormat format;
  std::string like;
  bool overwrite = false;  // replace an existing file, the input too
};

// Fits the input to the format and writes it, telling messages what it
// wrote: "CD-fit.WAV: PCM 11025 Hz 8-bit mono, 2.500 s, from PCM 44100 Hz
// 16-bit stereo". Returns the exit status; kFitFatal, kFitRefused or
// kFitUsage with *error set when it writes nothing.
int Fit(const FitOptions& options, MessageSink* messages, std::string* error);

#endif  // SONABIND_SONAFIT_SONAFIT_H_

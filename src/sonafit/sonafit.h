// sonafit's run: one clip fitted to a bank's format (fit.h) and written as
// a new file beside it, or every clip of a list that is of another format
// (fit_list.h); no file is replaced unless asked.
#ifndef SONABIND_SONAFIT_SONAFIT_H_
#define SONABIND_SONAFIT_SONAFIT_H_

#include <string>

#include "core/message_sink.h"
#include "fit.h"
#include "fit_file.h"

struct FitOptions {
  std::string input;
  // A list whose clips of another format are fitted, in place of input.
  std::string list;
  // The new file; "" for the input's name with "-fit" before its suffix,
  // in the input's folder.
  std::string output;
  // The format to fit to; its fields that are 0 come from the most used
  // format of the bank named like, which then must be given.
  PcmFormat format;
  std::string like;
  bool overwrite = false;  // replace an existing file, the input too
};

// Fits the input, or the list's clips, to the format and writes them,
// telling messages what it wrote: "CD-fit.WAV: PCM 11025 Hz 8-bit mono,
// 2.500 s, from PCM 44100 Hz 16-bit stereo". Returns the exit status;
// kFitFatal, kFitRefused or kFitUsage with *error set where it fails.
int Fit(const FitOptions& options, MessageSink* messages, std::string* error);

#endif  // SONABIND_SONAFIT_SONAFIT_H_

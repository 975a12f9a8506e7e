#include "sonafit.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "core/bank_reader.h"
#include "core/bank_summary.h"
#include "core/error_text.h"
#include "core/host.h"
#include "core/name_match.h"
#include "core/replacement_file.h"
#include "core/wav_info.h"

namespace {

// The whole file at path into *bytes.
bool ReadWholeFile(const std::string& path, std::string* bytes,
                   std::string* error) {
  const ReadDescriptor file = OpenForReading(path);
  if (!file) {
    *error = OpenError("", path, errno);
    return false;
  }
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  bytes->clear();
  for (;;) {
    const std::size_t had = bytes->size();
    bytes->resize(had + kPiece);
    std::size_t got = 0;
    if (!ReadFully(file.get(), &(*bytes)[had], kPiece, &got)) {
      *error = SystemError("cannot read", path, errno);
      return false;
    }
    bytes->resize(had + got);
    if (got < kPiece) return true;
  }
}

// Fills the format's unset fields from the most used format of the bank
// at path (a DOS name, matched as sonadump matches it). Returns kFitDone,
// or kFitFatal for a bank that can't be read and kFitUsage for one whose
// format is none to fit to, with *error set.
int TakeBankFormat(const std::string& path, PcmFormat* format,
                   std::string* error) {
  NameMatcher matcher;
  BankReader bank;
  std::string opened, note;
  if (!OpenDosBank(&matcher, path, &bank, &opened, &note, error)) {
    return kFitFatal;
  }
  BankSummary summary;
  std::vector<ClipInfo> examples;  // the first record of each format
  if (!SummarizeBank(&bank, &summary, &examples, error)) return kFitFatal;
  if (summary.records == 0) {
    *error = "'" + path + "' holds no clip to take a format from";
    return kFitUsage;
  }
  const std::string common = MostUsedFormat(summary);
  PcmFormat of_bank;
  if (!PcmFormatOf(examples[summary.format_at[common]], &of_bank)) {
    *error = "the most used format of '" + path + "', " + common +
             ", is not one to fit to: give -r, -b and -c";
    return kFitUsage;
  }
  if (format->sample_rate == 0) format->sample_rate = of_bank.sample_rate;
  if (format->bits_per_sample == 0) {
    format->bits_per_sample = of_bank.bits_per_sample;
  }
  if (format->channels == 0) format->channels = of_bank.channels;
  return kFitDone;
}

// "2.500 s".
std::string Seconds(std::size_t frames, std::uint32_t rate) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.3f s",
                      static_cast<double>(frames) / rate);
  return text;
}

int FitFile(const FitOptions& options, MessageSink* messages,
            std::string* error) {
  PcmFormat format = options.format;
  if (!options.like.empty()) {
    const int taken = TakeBankFormat(options.like, &format, error);
    if (taken != kFitDone) return taken;
  }
  if (!IsFittable(format, error)) return kFitUsage;
  std::string clip;
  if (!ReadWholeFile(options.input, &clip, error)) return kFitFatal;
  const auto* bytes = reinterpret_cast<const unsigned char*>(clip.data());
  const ClipInfo info = DescribeClip(bytes, clip.size());
  Fitted fitted;
  std::string why;
  if (!FitClip(bytes, clip.size(), format, &fitted, &why)) {
    *error = "cannot fit '" + options.input + "': " + why;
    return kFitRefused;
  }
  const std::string output =
      options.output.empty() ? FittedName(options.input) : options.output;
  ReplaceOptions replace;
  replace.replace_existing = options.overwrite;
  ReplacementFile file;
  std::string note;
  if (!CreateReplacement(output, replace, &file, error) ||
      !WriteReplacement(&file, fitted.wav.data(), fitted.wav.size(), error)) {
    return kFitFatal;
  }
  switch (CommitReplacement(&file, &note, error)) {
    case CommitStatus::kCommitted:
      break;
    case CommitStatus::kExists:
      *error = "'" + output + "' exists: -f replaces it";
      return kFitRefused;
    case CommitStatus::kFailed:
      return kFitFatal;
  }
  if (!note.empty()) messages->Warn(note);
  if (fitted.gain < 1) {
    char turned[96];
    (void)std::snprintf(turned, sizeof turned,
                        "turned down %.2f dB, so that no sample is clipped",
                        -20 * std::log10(fitted.gain));
    messages->Warn("'" + options.input + "': " + turned);
  }
  messages->Print(messages->Shown(output) + ": " + PcmFormatName(format) +
                  ", " + Seconds(fitted.frames, format.sample_rate) +
                  ", from " + FormatName(info) + "\n");
  return kFitDone;
}

}  // namespace

std::string FittedName(const std::string& input) {
  const std::size_t name = input.find_last_of("/\\") + 1;  // npos + 1 is 0
  const std::size_t dot = input.rfind('.');
  // A name that starts with its only dot has no suffix.
  const std::size_t end =
      dot != std::string::npos && dot > name ? dot : input.size();
  return input.substr(0, end) + "-fit" +
         (end < input.size() ? input.substr(end) : ".WAV");
}

int Fit(const FitOptions& options, MessageSink* messages, std::string* error) {
  try {
    return FitFile(options, messages, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return kFitFatal;
  }
}

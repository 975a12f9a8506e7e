#include "sonafit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "core/bank_reader.h"
#include "core/bank_summary.h"
#include "core/error_text.h"
#include "core/fitted_name.h"
#include "core/host.h"
#include "core/little_endian.h"
#include "core/name_match.h"
#include "core/output_clash.h"
#include "core/replacement_file.h"
#include "core/wav_info.h"

namespace {

// Reads fd into *bytes, from its current offset to its end or to `most`
// bytes in all, whichever comes first.
bool ReadUpTo(int fd, std::uint64_t most, std::string* bytes) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  while (bytes->size() < most) {
    const std::size_t had = bytes->size();
    const auto piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, most - had));
    bytes->resize(had + piece);
    std::size_t got = 0;
    if (!ReadFully(fd, &(*bytes)[had], piece, &got)) return false;
    bytes->resize(had + got);
    if (got < piece) break;
  }
  return true;
}

// The clip that the DOS name stands for, found as the other tools find
// names, into *bytes; *found gets its path on the host. A regular file is
// read whole; anything else (a pipe) only as far as a WAVE file's RIFF
// header says that it goes, so that a stream that is no WAVE file, or one
// without end, is not read to its end. Returns kFitDone, or kFitFatal with
// *error set.
int ReadClipFile(const std::string& name, const MessageSink& messages,
                 std::string* found, std::string* bytes, std::string* error) {
  NameMatcher matcher;
  int error_number = 0;
  std::string note;
  const ReadDescriptor file =
      OpenDosName(&matcher, name, &error_number, &note, found);
  if (!file) {
    *error = note.empty() ? OpenError("", name, error_number) : note;
    return kFitFatal;
  }
  FileIdentity identity;
  std::uint64_t size = 0;
  const bool regular = RegularFileSize(file.get(), &size);
  if (regular && IdentityOf(file.get(), &identity)) {
    *error = OutputClash(messages, name, ReadAs::kClip, identity);
    if (!error->empty()) return kFitFatal;
  }
  bytes->clear();
  bool read = false;
  if (regular) {
    read = ReadUpTo(file.get(), UINT64_MAX, bytes);
  } else {
    // RIFF's own header, "RIFF" and the size of what follows, bounds it.
    constexpr std::size_t kRiffHeader = 8;
    read = ReadUpTo(file.get(), kRiffHeader, bytes);
    if (read && bytes->size() == kRiffHeader &&
        bytes->compare(0, 4, "RIFF") == 0) {
      const std::uint64_t riff_size = LoadLittle32(
          reinterpret_cast<const unsigned char*>(bytes->data()) + 4);
      read = ReadUpTo(file.get(), kRiffHeader + riff_size, bytes);
    }
  }
  if (!read) {
    *error = SystemError("cannot read", name, errno);
    return kFitFatal;
  }
  return kFitDone;
}

// Fills the format's unset fields from the most used format of the bank
// at path (a DOS name, matched as sonadump matches it). Returns kFitDone,
// or kFitFatal for a bank that can't be read and kFitUsage for one whose
// format is none to fit to, with *error set.
int TakeBankFormat(const std::string& path, const MessageSink& messages,
                   PcmFormat* format, std::string* error) {
  NameMatcher matcher;
  BankReader bank;
  std::string opened, note;
  if (!OpenDosBankFile(&matcher, path, &bank, &opened, &note, error)) {
    return kFitFatal;
  }
  *error = OutputClash(messages, path, ReadAs::kBank, *bank.source);
  if (!error->empty()) return kFitFatal;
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
    const int taken = TakeBankFormat(options.like, *messages, &format, error);
    if (taken != kFitDone) return taken;
  }
  if (!IsFittable(format, error)) return kFitUsage;
  std::string found, clip;
  const int read = ReadClipFile(options.input, *messages, &found, &clip, error);
  if (read != kFitDone) return read;
  // Beside the file found, which may be named in another case.
  const std::string output =
      options.output.empty() ? FittedName(found) : options.output;
  PathStatus there;
  if (!options.overwrite && StatusOf(output, &there) && there.exists) {
    *error = "'" + output + "' exists: -f replaces it";
    return kFitRefused;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(clip.data());
  const ClipInfo info = DescribeClip(bytes, clip.size());
  Fitted fitted;
  std::string why;
  if (!FitClip(bytes, clip.size(), format, &fitted, &why)) {
    *error = "cannot fit '" + options.input + "': " + why;
    return kFitRefused;
  }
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

int Fit(const FitOptions& options, MessageSink* messages, std::string* error) {
  try {
    return FitFile(options, messages, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return kFitFatal;
  }
}

#include "sonafit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>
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

// A clip's file, open to be read as it goes.
struct OpenClip {
  ReadDescriptor file;
  std::uint64_t size = 0;
  std::string found;  // its path on the host
  std::string first;  // its first bytes, which may name its WAVE format
};

// The first bytes read of a clip, for its description.
constexpr std::size_t kFirstBytes = 4096;
// What is read of a pipe to see whether it holds a sound.
constexpr std::size_t kPipeLook = std::size_t{64} * 1024;
// The most of a pipe taken: the largest WAVE file.
constexpr std::uint64_t kMostFromPipe = (std::uint64_t{1} << 32) + 8;

// Copies the sound that the pipe fd gives into a scratch file, *clip, as
// far as it goes, but no further than a WAVE file's RIFF header says it
// goes or a WAVE file can, and not past its first bytes where those are no
// sound: an endless stream is not read to its end. Returns kFitDone, or
// kFitRefused or kFitFatal with *error set.
int TakeFromPipe(int fd, const std::string& name, OpenClip* clip,
                 std::string* error) {
  std::string bytes(kPipeLook, '\0');
  std::size_t got = 0;
  if (!ReadFully(fd, bytes.data(), bytes.size(), &got)) {
    *error = SystemError("cannot read", name, errno);
    return kFitFatal;
  }
  bytes.resize(got);
  std::uint64_t most = kMostFromPipe;
  if (got >= 8 && bytes.compare(0, 4, "RIFF") == 0) {
    most = 8 + std::uint64_t{LoadLittle32(
                   reinterpret_cast<const unsigned char*>(bytes.data()) + 4)};
  }
  SoundReader look;
  std::string why;
  if (got < most && got == kPipeLook &&
      !look.OpenBytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), &why)) {
    *error = "cannot fit '" + name + "': " + why;
    return kFitRefused;
  }
  clip->file = ReadDescriptor(CreateScratch());
  if (!clip->file) {
    *error = SystemError("cannot hold the clip in", TemporaryFolder(), errno);
    return kFitFatal;
  }
  std::vector<char> piece(std::size_t{1} << 20);
  for (std::uint64_t taken = 0;;) {
    const std::size_t keep = static_cast<std::size_t>(
        std::min<std::uint64_t>(bytes.size(), most - taken));
    if (!WriteAll(clip->file.get(), bytes.data(), keep)) {
      *error = SystemError("cannot hold the clip in", TemporaryFolder(), errno);
      return kFitFatal;
    }
    taken += keep;
    if (taken == most) break;
    if (!ReadSome(fd, piece.data(), piece.size(), &got)) {
      *error = SystemError("cannot read", name, errno);
      return kFitFatal;
    }
    if (got == 0) break;
    bytes.assign(piece.data(), got);
    clip->size = taken;
  }
  return RegularFileSize(clip->file.get(), &clip->size)
             ? kFitDone
             : (*error = SizeError(TemporaryFolder(), errno), kFitFatal);
}

// Opens the clip that the DOS name stands for, found as the other tools
// find names, into *clip: a regular file as it is, anything else (a pipe)
// by TakeFromPipe. Returns kFitDone, or kFitRefused or kFitFatal with
// *error set.
int OpenTheClip(const std::string& name, const MessageSink& messages,
                OpenClip* clip, std::string* error) {
  NameMatcher matcher;
  int error_number = 0;
  std::string note;
  ReadDescriptor file =
      OpenDosName(&matcher, name, &error_number, &note, &clip->found);
  if (!file) {
    *error = note.empty() ? OpenError("", name, error_number) : note;
    return kFitFatal;
  }
  FileIdentity identity;
  if (RegularFileSize(file.get(), &clip->size)) {
    if (IdentityOf(file.get(), &identity)) {
      *error = OutputClash(messages, name, ReadAs::kClip, identity);
      if (!error->empty()) return kFitFatal;
    }
    clip->file = std::move(file);
  } else {
    const int taken = TakeFromPipe(file.get(), name, clip, error);
    if (taken != kFitDone) return taken;
  }
  clip->first.resize(kFirstBytes);
  std::size_t got = 0;
  if (!ReadFullyAt(clip->file.get(), 0, clip->first.data(), kFirstBytes,
                   &got)) {
    *error = SystemError("cannot read", name, errno);
    return kFitFatal;
  }
  clip->first.resize(got);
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
std::string Seconds(std::uint64_t frames, std::uint32_t rate) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.3f s",
                      static_cast<double>(frames) / rate);
  return text;
}

// "PCM 44100 Hz 16-bit stereo", as sonadump names a WAVE clip, or
// "FLAC 44100 Hz 16-bit stereo": what the clip opened is.
std::string Described(const OpenClip& clip, const SoundFormat& sound) {
  const ClipInfo info =
      DescribeClip(reinterpret_cast<const unsigned char*>(clip.first.data()),
                   clip.first.size());
  return info.has_format ? FormatName(info) : sound.name;
}

// Fits the clip that input names to format, into output, which replaces
// no file unless overwrite is set; tells what it wrote.
int FitOne(const std::string& input, const std::string& output_given,
           const PcmFormat& format, bool overwrite, MessageSink* messages,
           std::string* error) {
  OpenClip clip;
  const int opened = OpenTheClip(input, *messages, &clip, error);
  if (opened != kFitDone) return opened;
  // Beside the file found, which may be named in another case.
  const std::string output =
      output_given.empty() ? FittedName(clip.found) : output_given;
  PathStatus there;
  if (!overwrite && StatusOf(output, &there) && there.exists) {
    *error = "'" + output + "' exists: -f replaces it";
    return kFitRefused;
  }
  SoundReader reader;
  std::string why;
  if (!reader.OpenFile(clip.file.get(), clip.size, &why)) {
    *error = "cannot fit '" + input + "': " + why;
    return errno != 0 ? kFitFatal : kFitRefused;
  }
  ReplaceOptions replace;
  replace.replace_existing = overwrite;
  ReplacementFile file;
  if (!CreateReplacement(output, replace, &file, error)) return kFitFatal;
  Fitted fitted;
  bool written = true;
  const FitStatus fit = FitSound(
      &reader, format,
      [&](const char* data, std::size_t size, std::string* failed) {
        written = WriteReplacement(&file, data, size, failed);
        return written;
      },
      &fitted, &why);
  if (fit != FitStatus::kFitted) {
    *error = written ? "cannot fit '" + input + "': " + why : why;
    return fit == FitStatus::kRefused ? kFitRefused : kFitFatal;
  }
  // The clip is let go before its new file takes its place, which may be
  // its own (-f IN.WAV IN.WAV): Windows replaces no file that is open.
  const std::string from = Described(clip, reader.format());
  reader.Close();
  clip.file = ReadDescriptor();
  std::string note;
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
    messages->Warn("'" + input + "': " + turned);
  }
  messages->Print(messages->Shown(output) + ": " + PcmFormatName(format) +
                  ", " + Seconds(fitted.frames, format.sample_rate) +
                  ", from " + from + "\n");
  return kFitDone;
}

int FitFile(const FitOptions& options, MessageSink* messages,
            std::string* error) {
  PcmFormat format = options.format;
  if (!options.like.empty()) {
    const int taken = TakeBankFormat(options.like, *messages, &format, error);
    if (taken != kFitDone) return taken;
  }
  if (!IsFittable(format, error)) return kFitUsage;
  return FitOne(options.input, options.output, format, options.overwrite,
                messages, error);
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

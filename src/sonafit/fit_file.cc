#include "fit_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/error_text.h"
#include "core/little_endian.h"
#include "core/name_match.h"
#include "core/output_clash.h"
#include "core/replacement_file.h"
#include "core/wav_info.h"

namespace {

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

// Takes the file opened for the clip name into *clip, as OpenClipNamed
// tells.
int TakeOpened(ReadDescriptor file, const std::string& name,
               const MessageSink& messages, OpenClip* clip,
               std::string* error) {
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

}  // namespace

int OpenClipNamed(const std::string& name, const MessageSink& messages,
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
  return TakeOpened(std::move(file), name, messages, clip, error);
}

int OpenClipAt(const std::string& path, const MessageSink& messages,
               OpenClip* clip, std::string* error) {
  ReadDescriptor file = OpenForReading(path);
  if (!file) {
    *error = OpenError("", path, errno);
    return kFitFatal;
  }
  clip->found = path;
  return TakeOpened(std::move(file), path, messages, clip, error);
}

int FitOpenClip(OpenClip* clip_given, const std::string& input,
                const std::string& output, const PcmFormat& format,
                bool overwrite, MessageSink* messages, std::string* error) {
  OpenClip& clip = *clip_given;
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
  const std::string from =
      ClipDescription(reinterpret_cast<const unsigned char*>(clip.first.data()),
                      clip.first.size(), reader.format());
  reader.Close();
  clip.file = ReadDescriptor();
  const int committed = CommitOutput(&file, output, messages, error);
  if (committed != kFitDone) return committed;
  TellFitted(input, output, from, format, fitted, messages);
  return kFitDone;
}

int CommitOutput(ReplacementFile* file, const std::string& path,
                 MessageSink* messages, std::string* error) {
  std::string note;
  switch (CommitReplacement(file, &note, error)) {
    case CommitStatus::kCommitted:
      break;
    case CommitStatus::kExists:
      *error = "'" + path + "' exists: -f replaces it";
      return kFitRefused;
    case CommitStatus::kFailed:
      return kFitFatal;
  }
  if (!note.empty()) messages->Warn(note);
  return kFitDone;
}

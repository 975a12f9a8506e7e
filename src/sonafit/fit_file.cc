#include "fit_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "core/error_text.h"
#include "core/fitted_name.h"
#include "core/little_endian.h"
#include "core/name_match.h"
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
int TakeOpened(ReadDescriptor file, const std::string& name, OpenClip* clip,
               std::string* error) {
  clip->identified = IdentityOf(file.get(), &clip->identity);
  if (RegularFileSize(file.get(), &clip->size)) {
    clip->timed = ModifiedAt(file.get(), &clip->modified);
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

// True for a folder, as FolderOf gives it, whose own name is FITTED in any
// case: the one that a run makes where it is missing.
bool IsFittedFolder(const std::string& folder) {
  const std::string path = folder.substr(0, folder.size() - 1);
  const std::size_t name = path.find_last_of("/\\") + 1;  // npos + 1 is 0
  const std::string own = path.substr(name);
  return own.size() == sizeof kFittedFolder - 1 &&
         std::equal(own.begin(), own.end(), kFittedFolder, [](char a, char b) {
           return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
         });
}

// True where the first size bytes of a clip start a plain PCM clip of
// format.
bool StartsClipOf(const unsigned char* clip, std::size_t size,
                  const PcmFormat& format) {
  PcmFormat of;
  return PcmFormatOf(DescribeClip(clip, size), &of) && of == format;
}

}  // namespace

int OpenClipNamed(const std::string& name, OpenClip* clip, std::string* error) {
  NameMatcher matcher;
  int error_number = 0;
  std::string note;
  Refusal refusal;
  ReadDescriptor file =
      OpenDosName(&matcher, name, &error_number, &note, &clip->found,
                  OpenForReading, nullptr, &refusal);
  if (!file) {
    *error = refusal.why != Refused::kNot
                 ? RefusalError("cannot open", name, refusal)
             : note.empty() ? OpenError("", name, error_number)
                            : note;
    return kFitFatal;
  }
  return TakeOpened(std::move(file), name, clip, error);
}

int OpenClipAt(const std::string& path, OpenClip* clip, std::string* error) {
  Refusal refusal;
  ReadDescriptor file = OpenForReading(path, nullptr, &refusal);
  if (!file) {
    *error = refusal.why != Refused::kNot
                 ? RefusalError("cannot open", path, refusal)
                 : OpenError("", path, errno);
    return kFitFatal;
  }
  clip->found = path;
  return TakeOpened(std::move(file), path, clip, error);
}

bool PlanRead(RunFiles* files, const OpenClip& clip, FileRole role,
              const std::string& name, std::uint64_t line,
              const std::string& list, std::string* error) {
  if (!clip.identified) return true;
  RunFile read;
  read.role = role;
  read.name = name;
  read.identity = clip.identity;
  read.line = line;
  read.list = list;
  FileClash clash;
  if (files->Reads(read, &clash)) return true;
  *error = ClashWords(clash);
  return false;
}

bool PlanWrite(RunFiles* files, const std::string& path, std::string* error) {
  RunFile written;
  written.role = FileRole::kFitted;
  written.name = path;
  FileClash clash;
  if (files->WritesAt(written, path, &clash)) return true;
  *error = ClashWords(clash);
  return false;
}

bool LockFolders(RunFiles* files, const std::vector<std::string>& paths,
                 std::string* error) {
  // Each folder written in, with the names written there.
  std::map<std::string, std::vector<std::string>> folders;
  for (const std::string& path : paths) {
    const std::string folder = FolderOf(path);
    // No folder on the way is one that another user may change, before
    // FITTED is made there, nor after.
    Refusal refusal;
    if (!CheckFoldersOnTheWay(path, &refusal)) {
      *error = RefusalError("cannot write", path, refusal);
      return false;
    }
    if (IsFittedFolder(folder) &&
        !MakeFolder(folder.substr(0, folder.size() - 1))) {
      *error = SystemError("cannot make the folder",
                           folder.substr(0, folder.size() - 1), errno);
      return false;
    }
    if (!CheckFoldersOnTheWay(path, &refusal)) {
      *error = RefusalError("cannot write", path, refusal);
      return false;
    }
    folders[folder].push_back(path.substr(folder.size()));
    // A link is followed, and its file replaced, in its own folder.
    std::string target, refused;
    if (FollowLinks(path, &target, &refused) && target != path) {
      folders[FolderOf(target)].push_back(
          target.substr(FolderOf(target).size()));
    }
  }
  // In the order that every run takes its locks.
  std::vector<std::string> to_lock;
  to_lock.reserve(folders.size());
  for (const auto& [folder, names] : folders) to_lock.push_back(folder);
  bool relocked = false;
  if (!files->LockFolders(to_lock, &relocked, error)) return false;
  for (const auto& [folder, names] : folders) {
    RemoveLeftTemporaries(folder, names);
  }
  return true;
}

int LookAtCopy(const std::string& path, const OpenClip& source,
               const PcmFormat& format, CopyThere* there, std::string* error) {
  PathStatus status;
  if (!StatusOfEntry(path, &status)) {
    *error = SystemError("cannot look at", path, errno);
    return kFitFatal;
  }
  *there = CopyThere::kNothing;
  if (!status.exists) return kFitDone;
  *there = CopyThere::kOther;
  // A folder, a FIFO or a link in its place (to a clip elsewhere, say) is
  // no fit of this tool's: told when it is written.
  if (!status.is_regular) return kFitDone;
  Refusal refusal;
  const ReadDescriptor file = OpenWithoutWaiting(path, nullptr, &refusal);
  if (!file) {
    *error = refusal.why != Refused::kNot
                 ? RefusalError("cannot open", path, refusal)
                 : OpenError("", path, errno);
    return kFitFatal;
  }
  std::vector<unsigned char> first(kFirstBytes);
  std::size_t got = 0;
  FileTime modified;
  if (!ReadFullyAt(file.get(), 0, first.data(), first.size(), &got) ||
      !ModifiedAt(file.get(), &modified)) {
    *error = SystemError("cannot read", path, errno);
    return kFitFatal;
  }
  // Only a time later than the source's tells a fit made from it as it is:
  // one that the clock gave both, or a source that tells none, does not.
  *there = !StartsClipOf(first.data(), got, format) ? CopyThere::kOtherFormat
           : source.timed && source.modified < modified ? CopyThere::kNewer
                                                        : CopyThere::kNotNewer;
  return kFitDone;
}

int OpenSound(const OpenClip& clip, const std::string& input,
              SoundReader* reader, std::string* error) {
  std::string why;
  if (reader->OpenFile(clip.file.get(), clip.size, &why)) return kFitDone;
  *error = "cannot fit '" + input + "': " + why;
  return errno != 0 ? kFitFatal : kFitRefused;
}

int WriteFit(OpenClip* clip_given, SoundReader* reader,
             const std::string& input, const std::string& output,
             const PcmFormat& format, bool replace, const std::string& again,
             MessageSink* messages, std::string* error) {
  OpenClip& clip = *clip_given;
  ReplaceOptions options;
  options.replace_existing = replace;
  // A link in FITTED, sonafit's own folder, is replaced as itself: the
  // file it leads to is some other file, no fit.
  options.follow_links = !IsFittedFolder(FolderOf(output));
  ReplacementFile file;
  if (!CreateReplacement(output, options, &file, error)) return kFitFatal;
  Fitted fitted;
  bool written = true;
  std::string why;
  const FitStatus fit = FitSound(
      reader, format,
      [&](const char* data, std::size_t size, std::string* failed) {
        written = WriteReplacement(&file, data, size, failed);
        return written;
      },
      &fitted, &why);
  if (fit != FitStatus::kFitted) {
    *error = written ? "cannot fit '" + input + "': " + why : why;
    return fit == FitStatus::kRefused ? kFitRefused : kFitFatal;
  }
  // A clip changed, or put in its place, while it was read would leave a
  // fit newer than it that is no fit of it, which the next run would keep.
  FileTime modified;
  FileIdentity there;
  if (clip.timed && (!ModifiedAt(clip.file.get(), &modified) ||
                     clip.modified < modified || modified < clip.modified ||
                     (clip.identified && IdentityOfPath(clip.found, &there) &&
                      !(there == clip.identity)))) {
    *error = "'" + input + "' changed while this run fitted it: no fit is " +
             "written (run it again)";
    return kFitFatal;
  }
  // The clip is let go before its new file is put in place: Windows
  // replaces no file that is open.
  const std::string from =
      ClipDescription(reinterpret_cast<const unsigned char*>(clip.first.data()),
                      clip.first.size(), reader->format());
  reader->Close();
  clip.file = ReadDescriptor();
  const int committed = CommitOutput(&file, output, messages, error);
  if (committed != kFitDone) return committed;
  TellFitted(input, output, again.empty() ? from : from + " (" + again + ")",
             format, fitted, messages);
  return kFitDone;
}

void TellKept(const std::string& output, const std::string& input,
              MessageSink* messages) {
  messages->Print(messages->Shown(output) + ": kept, newer than " +
                  messages->Shown(input) + " (-f fits it again)\n");
}

std::string FittedAgain(CopyThere there) {
  return there == CopyThere::kNotNewer
             ? "fitted again: its source has changed since"
             : "fitted again: the file there was of another format";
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

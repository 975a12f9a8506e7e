#include "fit_list.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "core/bank_format.h"
#include "core/byte_source.h"
#include "core/clip_stream.h"
#include "core/fitted_name.h"
#include "core/host.h"
#include "core/list_reader.h"
#include "core/missing_clip.h"
#include "core/name_match.h"
#include "core/output_clash.h"
#include "core/replacement_file.h"
#include "core/wav_info.h"
#include "fit_file.h"

namespace {

constexpr char kFitted[] = "-fit";

// "1 line", "2 lines".
std::string Lines(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " line" : " lines");
}

// Where the clip that a list's name found at path is fitted: "-fit" before
// the ".WAV" that the name was given, which ends the path in the case of
// the file's own name.
std::string FittedClipPath(const std::string& path) {
  const std::size_t suffix =
      path.size() - std::min<std::size_t>(path.size(), 4);
  return path.substr(0, suffix) + kFitted + path.substr(suffix);
}

// True where the size bytes at clip start a plain PCM clip of format.
bool IsOfFormat(const unsigned char* clip, std::size_t size,
                const PcmFormat& format) {
  PcmFormat of;
  return PcmFormatOf(DescribeClip(clip, size), &of) &&
         of.sample_rate == format.sample_rate &&
         of.bits_per_sample == format.bits_per_sample &&
         of.channels == format.channels;
}

// True where the file at path is a clip of format already, as its first
// bytes tell.
bool CopyIsOfFormat(const std::string& path, const PcmFormat& format) {
  const ReadDescriptor file = OpenForReading(path);
  std::vector<unsigned char> first(4096);
  std::size_t got = 0;
  return file && ReadFully(file.get(), first.data(), first.size(), &got) &&
         IsOfFormat(first.data(), got, format);
}

// Fits the clip at path into copy, and tells what it wrote, or keeps a
// copy already there in the format unless overwrite is set. Returns
// kFitDone, or the exit status with *error set.
int FitCopy(const std::string& path, const std::string& copy,
            const PcmFormat& format, bool overwrite, MessageSink* messages,
            std::string* error) {
  PathStatus there;
  if (!overwrite && StatusOf(copy, &there) && there.exists) {
    if (!CopyIsOfFormat(copy, format)) {
      *error = "'" + copy + "' exists: -f replaces it";
      return kFitRefused;
    }
    messages->Print(messages->Shown(copy) + ": kept, " + PcmFormatName(format) +
                    " already (-f fits it again)\n");
    return kFitDone;
  }
  OpenClip clip;
  const int opened = OpenClipAt(path, *messages, &clip, error);
  if (opened != kFitDone) return opened;
  return FitOpenClip(&clip, path, copy, format, overwrite, messages, error);
}

// The list's bytes with "-fit" after the names that end at the offsets
// given, in order.
std::string WithFittedNames(const std::string& bytes,
                            const std::vector<std::size_t>& name_ends) {
  std::string written;
  written.reserve(bytes.size() + name_ends.size() * (sizeof kFitted - 1));
  std::size_t at = 0;
  for (const std::size_t end : name_ends) {
    written.append(bytes, at, end - at).append(kFitted);
    at = end;
  }
  return written.append(bytes, at, std::string::npos);
}

// Writes bytes as the new list at path, replacing a file there only where
// overwrite is set. Returns kFitDone, or the exit status with *error set.
int WriteList(const std::string& path, const std::string& bytes, bool overwrite,
              MessageSink* messages, std::string* error) {
  ReplaceOptions replace;
  replace.replace_existing = overwrite;
  ReplacementFile file;
  if (!CreateReplacement(path, replace, &file, error) ||
      !WriteReplacement(&file, bytes.data(), bytes.size(), error)) {
    return kFitFatal;
  }
  return CommitOutput(&file, path, messages, error);
}

}  // namespace

int FitList(const std::string& list_name, const PcmFormat& format,
            bool overwrite, MessageSink* messages, std::string* error) {
  NameMatcher matcher;
  ListReader file_list;
  std::string note, found;
  if (!OpenList(&matcher, list_name, &file_list, &note, error, &found)) {
    return kFitFatal;
  }
  if (!note.empty()) messages->Warn(note);
  *error = OutputClash(*messages, list_name, ReadAs::kList, *file_list.source);
  if (!error->empty()) return kFitFatal;
  if (!ReadListStart(&file_list, error)) return kFitFatal;
  const std::string kind = NoListKind(file_list);
  if (!kind.empty()) {
    *error = "'" + list_name + "' is " + kind + ", not a list";
    return kFitUsage;
  }
  std::string bytes;
  if (!ReadWholeList(&file_list, &bytes, error)) return kFitFatal;
  // Beside the file found, which may be named in another case.
  const std::string new_list = FittedName(found, "");
  PathStatus there;
  if (!overwrite && StatusOf(new_list, &there) && there.exists) {
    *error = "'" + new_list + "' exists: -f replaces it";
    return kFitRefused;
  }

  // The clips found as sonabind finds them, from the bytes read.
  ListReader list;
  StartList(std::make_unique<MemorySource>(bytes), list_name, &list);
  const std::vector<ListLine> lines = ListLines(bytes);
  ClipStream clips(&list, &matcher);
  std::vector<unsigned char> room(kMaxClipSize);
  ListedClip clip;
  // Each file fitted, or kept, by its path: whether its copy is there.
  std::map<std::string, bool> copies;
  std::vector<std::size_t> name_ends;  // of the lines that name a copy
  std::size_t stops = 0;               // lines whose clip has no copy
  int status = kFitDone;
  for (;;) {
    const ListStatus line = clips.Next(room.data(), &clip, error);
    if (line == ListStatus::kError) return kFitFatal;
    if (line == ListStatus::kEnd) break;
    const std::string where = WhereInList(list, clip);
    if (clip.status != ClipStatus::kRead) {
      messages->Warn(where + (clip.status == ClipStatus::kNotFound
                                  ? WhyNotFound(list, clip, &matcher, *messages)
                              : clip.read.note.empty()
                                  ? "cannot read '" + clip.read.path + "'"
                                  : clip.read.note));
      ++stops;
      status = std::max(status, int{kFitRefused});
      continue;
    }
    if (!clip.read.note.empty()) messages->Warn(where + clip.read.note);
    if (IsOfFormat(room.data(), clip.read.size, format)) continue;
    auto copy = copies.find(clip.read.path);
    if (copy == copies.end()) {
      std::string why;
      const int fitted = FitCopy(clip.read.path, FittedClipPath(clip.read.path),
                                 format, overwrite, messages, &why);
      if (fitted != kFitDone) {
        messages->Warn(where + why);
        status = std::max(status, fitted);
      }
      copy = copies.emplace(clip.read.path, fitted == kFitDone).first;
    }
    if (!copy->second) {
      ++stops;
    } else if (clip.line <= lines.size()) {
      name_ends.push_back(
          lines[static_cast<std::size_t>(clip.line - 1)].name_end);
    }
  }
  if (stops > 0) {
    *error = "'" + new_list + "' is not written: " + Lines(stops) + " of '" +
             list_name + "' would still stop or hold a clip of " +
             "another format (told above)";
    return status;
  }
  const int written = WriteList(new_list, WithFittedNames(bytes, name_ends),
                                overwrite, messages, error);
  if (written != kFitDone) return written;
  messages->Print(messages->Shown(new_list) + ": " + Lines(lines.size()) +
                  ", " + std::to_string(name_ends.size()) +
                  " naming fitted clips; sonabind " + new_list +
                  " packs them\n");
  return kFitDone;
}

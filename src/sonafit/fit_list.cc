#include "fit_list.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "core/bank_format.h"
#include "core/byte_source.h"
#include "core/clip_stream.h"
#include "core/error_text.h"
#include "core/fitted_name.h"
#include "core/host.h"
#include "core/list_open.h"
#include "core/list_reader.h"
#include "core/name_match.h"
#include "core/replacement_file.h"
#include "core/wav_info.h"
#include "fit_file.h"
#include "frontend/words.h"

namespace {

// A list ends at a Ctrl-Z byte.
constexpr char kEndOfText = 26;

// "1 line", "2 lines".
std::string Lines(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " line" : " lines");
}

// True where the size bytes at clip start a plain PCM clip of format.
bool IsOfFormat(const unsigned char* clip, std::size_t size,
                const PcmFormat& format) {
  PcmFormat of;
  return PcmFormatOf(DescribeClip(clip, size), &of) && of == format;
}

// A clip of the list in another format than the one asked, by its file.
struct OddClip {
  std::string path;    // the file that its names found
  std::string fitted;  // where its fitted copy goes
  std::string where;   // "line 2 of 'GAME.LST': ", of its first line
  FileIdentity identity;
  bool identified = false;
  std::vector<std::size_t> lines;  // of the list, from 0, that name it
};

// Fits the odd clip into its copy, or keeps a copy there of the format that
// is newer than the clip, unless overwrite is set; any other file there is
// fitted again. Returns kFitDone, or the exit status with *error set.
int FitCopy(const OddClip& odd, const PcmFormat& format, bool overwrite,
            MessageSink* messages, std::string* error) {
  OpenClip clip;
  int status = OpenClipAt(odd.path, &clip, error);
  if (status != kFitDone) return status;
  // The file read first, and told to the plan, and no other.
  if (odd.identified && !(clip.identified && clip.identity == odd.identity)) {
    *error = "'" + odd.path + "' was replaced while this run read the list";
    return kFitFatal;
  }
  SoundReader reader;
  if ((status = OpenSound(clip, odd.path, &reader, error)) != kFitDone) {
    return status;
  }
  CopyThere copy = CopyThere::kNothing;
  if (!overwrite && (status = LookAtCopy(odd.fitted, clip, format, &copy,
                                         error)) != kFitDone) {
    return status;
  }
  std::string again;
  switch (copy) {
    case CopyThere::kNothing:
      break;
    case CopyThere::kNewer:
      TellKept(odd.fitted, odd.path, messages);
      return kFitDone;
    case CopyThere::kNotNewer:
    case CopyThere::kOtherFormat:
      again = FittedAgain(copy);
      break;
    case CopyThere::kOther:
      *error = "'" + odd.fitted + "' exists: -f replaces it";
      return kFitRefused;
  }
  return WriteFit(&clip, &reader, odd.path, odd.fitted, format,
                  overwrite || !again.empty(), again, messages, error);
}

// Where each line of the list's bytes starts.
std::vector<std::size_t> LineStarts(const std::string& bytes) {
  std::vector<std::size_t> starts{0};
  for (std::size_t at = 0; at < bytes.size() && bytes[at] != kEndOfText; ++at) {
    if (bytes[at] == '\n') starts.push_back(at + 1);
  }
  return starts;
}

// The list's bytes with each line of renamed naming its fitted copy in
// place of its clip's last part: "SOUNDS\CD" as "SOUNDS\FITTED\CD", with
// the separator that the line's name has ('\\' where it has none), its
// other bytes as they were.
std::string WithFittedNames(const std::string& bytes,
                            const std::vector<ListLine>& lines,
                            const std::map<std::size_t, std::string>& renamed) {
  const std::vector<std::size_t> starts = LineStarts(bytes);
  std::string written;
  std::size_t at = 0;
  for (const auto& [line, fitted_name] : renamed) {
    const std::size_t start = starts[line];
    const std::size_t end = lines[line].name_end;
    const std::size_t last = bytes.find_last_of("\\/", end - 1);
    const bool has_folder =
        last != std::string::npos && last >= start && end > start;
    const std::size_t own_name = has_folder ? last + 1 : start;
    const char separator = has_folder ? bytes[last] : '\\';
    written.append(bytes, at, own_name - at)
        .append(kFittedFolder)
        .push_back(separator);
    written.append(fitted_name);
    at = end;
  }
  return written.append(bytes, at, std::string::npos);
}

// The fitted name of the clip at fitted, as a list names it: its last
// part without ".WAV", in the capitals of its DOS name.
std::string ListedName(const std::string& fitted) {
  std::string name = fitted.substr(FolderOf(fitted).size());
  name.resize(name.size() - std::min<std::size_t>(name.size(), 4));
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return name;
}

// True where the file at path holds exactly bytes; false where it holds
// others or can't be read.
bool Holds(const std::string& path, const std::string& bytes) {
  OpenedFile opened;
  const ReadDescriptor file = OpenWithoutWaiting(path, &opened);
  if (!file || !opened.regular || opened.size != bytes.size()) return false;
  std::string there(bytes.size(), '\0');
  std::size_t got = 0;
  return ReadFullyAt(file.get(), 0, there.data(), there.size(), &got) &&
         got == there.size() && there == bytes;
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
            bool overwrite, RunFiles* files, MessageSink* messages,
            std::string* error) {
  NameMatcher matcher;
  ListReader file_list;
  std::string note, found;
  FileKind kind = FileKind::kMaybeList;
  const ListOpened opened = OpenRunList(&matcher, list_name, files, &file_list,
                                        &note, &kind, error, &found);
  if (!note.empty()) messages->Warn(note);
  if (opened == ListOpened::kFailed) return kFitFatal;
  if (opened == ListOpened::kNotAList) {
    *error = Say("'{file}' is {kind}, not a list",
                 {{"file", list_name}, {"kind", KindWords(kind)}});
    return kFitUsage;
  }
  std::string bytes;
  if (!ReadWholeList(&file_list, &bytes, error)) return kFitFatal;

  // Every clip found as sonabind finds it, from the bytes read, and told
  // to the plan before anything is written.
  ListReader list;
  StartList(std::make_unique<MemorySource>(bytes), list_name, &list);
  const std::vector<ListLine> lines = ListLines(bytes);
  ClipStream clips(&list, &matcher);
  std::vector<unsigned char> room(kMaxClipSize);
  ListedClip clip;
  std::vector<OddClip> odd;
  std::map<std::string, std::size_t> odd_at;  // by path
  std::size_t stops = 0;                      // lines whose clip is missing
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
    if (clip.read.identified) {
      RunFile listed;
      listed.role = FileRole::kClip;
      listed.name = clip.file_name;
      listed.identity = clip.read.identity;
      listed.line = clip.line;
      listed.list = list_name;
      FileClash clash;
      if (!files->Reads(listed, &clash)) {
        *error = ClashWords(clash);
        return kFitFatal;
      }
    }
    if (!clip.read.note.empty()) messages->Warn(where + clip.read.note);
    if (IsOfFormat(room.data(), clip.read.size, format)) continue;
    auto known = odd_at.find(clip.read.path);
    if (known == odd_at.end()) {
      OddClip added;
      added.path = clip.read.path;
      added.where = where;
      added.identity = clip.read.identity;
      added.identified = clip.read.identified;
      known = odd_at.emplace(clip.read.path, odd.size()).first;
      odd.push_back(std::move(added));
    }
    if (clip.line <= lines.size()) {
      odd[known->second].lines.push_back(
          static_cast<std::size_t>(clip.line - 1));
    }
  }
  files->AllReadsKnown();

  // Where each copy goes, and the list, each told to the plan.
  FittedPaths paths;
  std::string new_list;
  std::vector<std::string> written;
  std::map<std::size_t, std::string> renamed;  // by line, from 0
  for (OddClip& each : odd) {
    if (!paths.PathOf(each.path, FittedKind::kClip, &each.fitted)) {
      *error = SystemError("cannot list the folder of", each.path, errno);
      return kFitFatal;
    }
    for (const std::size_t line : each.lines) {
      renamed[line] = ListedName(each.fitted);
    }
    written.push_back(each.fitted);
  }
  // The new list goes into FITTED beside the list's file; a list that is
  // no file of a folder (a pipe, a device, /dev/stdin) puts it into the
  // working folder's, never into /dev.
  std::string list_place = found;
  std::string target, refused;
  std::vector<std::string> way;
  PathStatus entry;
  if (!FollowLinks(found, &target, &refused, &way) ||
      std::any_of(way.begin(), way.end(), IsKernelLink) ||
      !StatusOfEntry(target, &entry) || !entry.is_regular) {
    list_place = found.substr(FolderOf(found).size());
  }
  if (!paths.PathOf(list_place, FittedKind::kList, &new_list)) {
    *error = SystemError("cannot list the folder of", list_place, errno);
    return kFitFatal;
  }
  written.push_back(new_list);
  if (!std::all_of(written.begin(), written.end(),
                   [&](const std::string& path) {
                     return PlanWrite(files, path, error);
                   })) {
    return kFitFatal;
  }
  // A list there that this run would not write as it stands is another's
  // (the list edited since, or a file of its own): the first thing kept.
  const std::string new_bytes = WithFittedNames(bytes, lines, renamed);
  PathStatus there;
  const bool list_there = StatusOf(new_list, &there) && there.exists;
  const bool list_kept = list_there && Holds(new_list, new_bytes);
  if (list_there && !list_kept && !overwrite) {
    *error = "'" + new_list + "' exists: -f replaces it";
    return kFitRefused;
  }
  if (!LockFolders(files, written, error)) return kFitFatal;

  for (const OddClip& each : odd) {
    std::string why;
    const int fitted = FitCopy(each, format, overwrite, messages, &why);
    if (fitted == kFitDone) continue;
    messages->Warn(each.where + why);
    status = std::max(status, fitted);
    stops += each.lines.size();
  }
  if (stops > 0) {
    *error = "'" + new_list + "' is not written: " + Lines(stops) + " of '" +
             list_name + "' would still stop or hold a clip of " +
             "another format (told above)";
    return status;
  }
  if (!list_kept) {
    const int written_list =
        WriteList(new_list, new_bytes, overwrite, messages, error);
    if (written_list != kFitDone) return written_list;
  }
  messages->Print(messages->Shown(new_list) + ": " + Lines(lines.size()) +
                  ", " + std::to_string(renamed.size()) +
                  " naming fitted clips; sonabind " + new_list +
                  " packs them\n");
  return kFitDone;
}

#include "missing_clip.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "code_page.h"
#include "host.h"
#include "near_names.h"
#include "utf8.h"

namespace {

// True when the file that a DOS name stands for is there to open; a FIFO
// is not waited on.
bool Opens(NameMatcher* matcher, const std::string& name) {
  int error_number = 0;
  std::string note;
  return static_cast<bool>(OpenDosName(matcher, name, &error_number, &note,
                                       nullptr, OpenWithoutWaiting));
}

// name without the spaces and tabs that end it.
std::string WithoutTrailingBlanks(const std::string& name) {
  const std::size_t kept = name.find_last_not_of(" \t");
  return name.substr(0, kept == std::string::npos ? 0 : kept + 1);
}

// Near names told at most, for a name that finds no file.
constexpr std::size_t kMostSuggestions = 3;

// name without the separators that end it.
std::string WithoutTrailingSeparators(const std::string& name) {
  const std::size_t kept = name.find_last_not_of("/\\");
  return name.substr(0, kept == std::string::npos ? 0 : kept + 1);
}

// True when the DOS name, found as the run finds names, is a folder.
bool IsFolder(NameMatcher* matcher, const std::string& name) {
  std::string path, note;
  std::vector<std::string> candidates;
  PathStatus status;
  return MatchDosName(matcher, name, &path, &candidates, &note) ==
             MatchStatus::kFound &&
         StatusOf(path, &status) && status.is_folder;
}

// True for a name that starts at a drive or the root, which the working
// folder does not change.
bool IsAbsolute(const std::string& name) {
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
         (name.size() >= 2 && name[1] == ':');
}

// For a name that starts at a drive or the root (an absolute DOS path, as
// a list made on another machine holds) where one of its tails, folders
// dropped from the left, is there in the working folder: the cause, with
// the drive and the tail; false otherwise.
bool AbsoluteCause(const std::string& clip_name, NameMatcher* matcher,
                   MissingCause* cause) {
  if (!IsAbsolute(clip_name)) return false;
  const bool drive = clip_name.size() >= 2 && clip_name[1] == ':';
  std::size_t tail = drive ? 2 : 0;
  while ((tail = clip_name.find_first_not_of("/\\", tail)) !=
         std::string::npos) {
    const std::string file_name = WavFileName(clip_name.substr(tail));
    if (Opens(matcher, file_name)) {
      cause->why = drive ? MissingWhy::kFromDrive : MissingWhy::kFromRoot;
      if (drive) cause->drive = clip_name.substr(0, 2);
      cause->name = file_name;
      return true;
    }
    tail = clip_name.find_first_of("/\\", tail);
  }
  return false;
}

// For a name that is not UTF-8, with bytes from 0x80 up: the code page
// whose reading of it finds a file, else what the one in use reads; false
// for any other name.
bool CodePageCause(const std::string& clip_name, const NameMatcher& matcher,
                   MissingCause* cause) {
  const std::string file_name = WavFileName(clip_name);
  if (IsUtf8(file_name)) return false;
  for (const CodePage other : kCodePages) {
    if (other == matcher.code_page) continue;
    NameMatcher trial;  // its own listings: they are read by the code page
    trial.code_page = other;
    if (Opens(&trial, file_name)) {
      cause->why = MissingWhy::kOtherCodePage;
      cause->code_page = static_cast<int>(other);
      cause->name = NameText(file_name, other);
      return true;
    }
    cause->other_pages.push_back(static_cast<int>(other));
  }
  cause->why = MissingWhy::kCodePageReads;
  cause->code_page = static_cast<int>(matcher.code_page);
  cause->name = NameText(file_name, matcher.code_page);
  return true;
}

}  // namespace

MissingCause FindMissingCause(const ListReader& list, const ListedClip& clip,
                              NameMatcher* matcher) {
  MissingCause cause;
  const std::string& clip_name = clip.clip_name;
  if (list.looks_utf16) {
    cause.why = MissingWhy::kUtf16List;
  } else if (clip.line == 1 && list.starts_with_bom &&
             clip_name.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    cause.why = MissingWhy::kByteOrderMark;
  } else if (IsFolder(matcher, WavFileName(clip_name))) {
    cause.why = MissingWhy::kIsFolder;
  } else if (clip_name.empty()) {
    cause.why = MissingWhy::kBlankLine;
  }
  if (cause.why != MissingWhy::kNone) return cause;
  const std::string folder = WithoutTrailingSeparators(clip_name);
  if (!folder.empty() && IsFolder(matcher, folder)) {
    cause.why = MissingWhy::kFolderNamed;
    cause.name = folder;
    return cause;
  }
  const std::string trimmed_name = WithoutTrailingBlanks(clip_name);
  if (trimmed_name.size() < clip_name.size()) {
    cause.why = MissingWhy::kTrailingBlanks;
    const std::string blanks = clip_name.substr(trimmed_name.size());
    cause.spaces =
        static_cast<std::size_t>(std::count(blanks.begin(), blanks.end(), ' '));
    cause.tabs = blanks.size() - cause.spaces;
    const std::string trimmed = WavFileName(trimmed_name);
    if (Opens(matcher, trimmed)) cause.name = trimmed;
    return cause;
  }
  if (EndsWithWav(clip_name)) {
    cause.why = MissingWhy::kWavSuffixGiven;
    if (Opens(matcher, clip_name)) cause.name = clip_name;
    return cause;
  }
  const std::string beside = FolderOf(list.path) + WavFileName(clip_name);
  if (!FolderOf(list.path).empty() && !IsAbsolute(clip_name) &&
      Opens(matcher, beside)) {
    cause.why = MissingWhy::kBesideTheList;
    cause.name = beside;
    return cause;
  }
  if (AbsoluteCause(clip_name, matcher, &cause)) return cause;
  if (CodePageCause(clip_name, *matcher, &cause)) return cause;
  cause.near = NearNamesOf(matcher, clip_name);
  if (!cause.near.empty()) cause.why = MissingWhy::kNearNames;
  return cause;
}

std::vector<std::string> NearNamesOf(NameMatcher* matcher,
                                     const std::string& clip_name) {
  return NearClipNames(matcher, clip_name, kMostSuggestions);
}

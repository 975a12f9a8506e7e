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

// "did you mean 'A'?", "did you mean 'A' or 'B'?", "did you mean 'A', 'B'
// or 'C'?"; "" for no names.
std::string DidYouMean(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string text = "did you mean";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += i == 0 ? " '" : i + 1 == names.size() ? " or '" : ", '";
    text += names[i] + "'";
  }
  return text + "?";
}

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

// The blanks that end name, in words: "a space", "3 spaces", "a tab",
// "spaces and tabs"; "" when it ends in none.
std::string TrailingBlanks(const std::string& name) {
  const std::string blanks = name.substr(WithoutTrailingBlanks(name).size());
  if (blanks.empty()) return "";
  const auto spaces = std::count(blanks.begin(), blanks.end(), ' ');
  const auto tabs = static_cast<std::ptrdiff_t>(blanks.size()) - spaces;
  if (tabs == 0) {
    return spaces == 1 ? "a space" : std::to_string(spaces) + " spaces";
  }
  if (spaces == 0) return tabs == 1 ? "a tab" : std::to_string(tabs) + " tabs";
  return "spaces and tabs";
}

bool EndsWithWav(const std::string& name) {
  const std::size_t suffix = sizeof kWavSuffix - 1;
  return name.size() >= suffix &&
         LowerAscii(name.substr(name.size() - suffix)) ==
             LowerAscii(kWavSuffix);
}

// True for a name that starts at a drive or the root, which the working
// folder does not change.
bool IsAbsolute(const std::string& name) {
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
         (name.size() >= 2 && name[1] == ':');
}

// For a name that starts at a drive or the root (an absolute DOS path, as
// a list made on another machine holds) where one of its tails, folders
// dropped from the left, is there in the working folder: that names are
// found from there, and the tail; "" otherwise.
std::string AbsoluteCause(const std::string& clip_name, NameMatcher* matcher) {
  if (!IsAbsolute(clip_name)) return "";
  const bool drive = clip_name.size() >= 2 && clip_name[1] == ':';
  std::size_t tail = drive ? 2 : 0;
  while ((tail = clip_name.find_first_not_of("/\\", tail)) !=
         std::string::npos) {
    const std::string file_name = WavFileName(clip_name.substr(tail));
    if (Opens(matcher, file_name)) {
      return (drive ? "it starts at drive " + clip_name.substr(0, 2)
                    : std::string("it starts at the root folder")) +
             "; names without one are found from the working folder, and '" +
             file_name + "' is there";
    }
    tail = clip_name.find_first_of("/\\", tail);
  }
  return "";
}

// For a name that is not UTF-8, with bytes from 0x80 up: the code page
// whose reading of it finds a file, else what the one in use reads; "" for
// any other name.
std::string CodePageCause(const std::string& clip_name,
                          const NameMatcher& matcher,
                          const MessageSink& messages) {
  const std::string file_name = WavFileName(clip_name);
  if (IsUtf8(file_name)) return "";
  const auto number = [](CodePage code_page) {
    return std::to_string(static_cast<int>(code_page));
  };
  std::vector<int> others;
  for (const CodePage other : kCodePages) {
    if (other == matcher.code_page) continue;
    NameMatcher trial;  // its own listings: they are read by the code page
    trial.code_page = other;
    if (Opens(&trial, file_name)) {
      return "in code page " + number(other) + " it reads '" +
             NameText(file_name, other) + "', which is there: " +
             messages.CodePageAdvice({static_cast<int>(other)});
    }
    others.push_back(static_cast<int>(other));
  }
  return "in code page " + number(matcher.code_page) + " it reads '" +
         NameText(file_name, matcher.code_page) +
         "'; for a list saved in another, " + messages.CodePageAdvice(others);
}

}  // namespace

std::string WhereInList(const ListReader& list, const ListedClip& clip) {
  return "line " + std::to_string(clip.line) + " of '" + list.path + "': ";
}

std::string PlainCause(const ListReader& list, const ListedClip& clip,
                       NameMatcher* matcher, const MessageSink& messages) {
  const std::string& clip_name = clip.clip_name;
  if (list.looks_utf16) {
    return "the list is UTF-16 text, every other byte NUL: save it as ANSI "
           "or UTF-8";
  }
  if (clip.line == 1 && list.starts_with_bom &&
      clip_name.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    return "the list starts with a UTF-8 byte-order mark, which is read as "
           "part of this name: save the list without it";
  }
  if (IsFolder(matcher, WavFileName(clip_name))) return "it is a folder";
  if (clip_name.empty()) {
    return "the line is blank (a blank last line, as some editors save, "
           "names '.WAV'): remove it";
  }
  const std::string folder = WithoutTrailingSeparators(clip_name);
  if (!folder.empty() && IsFolder(matcher, folder)) {
    return "'" + folder + "' is a folder: name a clip in it";
  }
  const std::string blanks = TrailingBlanks(clip_name);
  if (!blanks.empty()) {
    std::string cause = "the name ends in " + blanks;
    const std::string trimmed = WavFileName(WithoutTrailingBlanks(clip_name));
    if (Opens(matcher, trimmed)) cause += "; '" + trimmed + "' is there";
    return cause;
  }
  if (EndsWithWav(clip_name)) {
    std::string cause =
        "the name already ends in .WAV, which list names leave out";
    if (Opens(matcher, clip_name)) cause += "; '" + clip_name + "' is there";
    return cause;
  }
  const std::string beside = FolderOf(list.path) + WavFileName(clip_name);
  if (!FolderOf(list.path).empty() && !IsAbsolute(clip_name) &&
      Opens(matcher, beside)) {
    return "there is '" + beside +
           "' beside the list, but names are looked up from the working "
           "folder: run sonabind in the list's folder";
  }
  std::string absolute = AbsoluteCause(clip_name, matcher);
  if (!absolute.empty()) return absolute;
  std::string code_page = CodePageCause(clip_name, *matcher, messages);
  if (!code_page.empty()) return code_page;
  return DidYouMean(NearClipNames(matcher, clip_name, kMostSuggestions));
}

std::string MendFirst(const ListReader& list, const ListedClip& clip,
                      NameMatcher* matcher) {
  const std::string near =
      DidYouMean(NearClipNames(matcher, clip.clip_name, kMostSuggestions));
  return "mend line " + std::to_string(clip.line) + " of '" + list.path +
         "' first" + (near.empty() ? "" : " (" + near + ")");
}

std::string WhyNotFound(const ListedClip& clip, const std::string& cause) {
  std::string why = clip.read.note.empty()
                        ? "cannot find '" + clip.file_name + "'"
                        : clip.read.note;
  if (!cause.empty()) why += ": " + cause;
  return why;
}

std::string WhyNotFound(const ListReader& list, const ListedClip& clip,
                        NameMatcher* matcher, const MessageSink& messages) {
  return WhyNotFound(clip, PlainCause(list, clip, matcher, messages));
}

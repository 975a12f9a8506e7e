#include "words.h"

#include <algorithm>
#include <vector>

#include "core/code_page.h"

namespace {

// Say, over fields from first to last.
std::string Fill(std::string_view format, const Field* first,
                 const Field* last) {
  std::string said;
  said.reserve(format.size());
  for (std::size_t at = 0; at < format.size();) {
    const std::size_t open = format.find('{', at);
    if (open == std::string_view::npos) {
      said.append(format.substr(at));
      break;
    }
    said.append(format.substr(at, open - at));
    if (format.substr(open, 2) == "{{") {
      said += '{';
      at = open + 2;
      continue;
    }
    const std::size_t close = format.find('}', open);
    if (close == std::string_view::npos) {
      said.append(format.substr(open));
      break;
    }
    const std::string_view name = format.substr(open + 1, close - open - 1);
    const Field* field = std::find_if(
        first, last, [name](const Field& each) { return each.name == name; });
    if (field != last) {
      said.append(field->value);
    } else {
      said.append(format.substr(open, close + 1 - open));
    }
    at = close + 1;
  }
  return said;
}

}  // namespace

std::string Say(std::string_view format, std::initializer_list<Field> fields) {
  return Fill(format, fields.begin(), fields.end());
}

std::string SayCount(std::string_view one, std::string_view many,
                     std::uint64_t count, std::initializer_list<Field> fields) {
  const std::string number = std::to_string(count);
  std::vector<Field> all(fields);
  all.push_back({"count", number});
  return Fill(count == 1 ? one : many, all.data(), all.data() + all.size());
}

std::string_view KindWords(FileKind kind) {
  switch (kind) {
    case FileKind::kWav:
      return "a WAV file";
    case FileKind::kRiff:
      return "a RIFF file";
    case FileKind::kClipBank:
      return "a clip bank";
    case FileKind::kZip:
      return "a zip file";
    case FileKind::kProgram:
      return "a program";
    case FileKind::kBinaryData:
      return "binary data";
    case FileKind::kMaybeList:
      break;
  }
  return "a list";
}

namespace {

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

// The blanks that end a name, in words: "a space", "3 spaces", "a tab",
// "spaces and tabs".
std::string BlanksWords(std::size_t spaces, std::size_t tabs) {
  if (tabs == 0) return SayCount("a space", "{count} spaces", spaces, {});
  if (spaces == 0) return SayCount("a tab", "{count} tabs", tabs, {});
  return "spaces and tabs";
}

// "; 'NAME.WAV' is there" where a name was found, else "".
std::string IsThere(const std::string& name) {
  return name.empty() ? "" : Say("; '{file}' is there", {{"file", name}});
}

}  // namespace

std::string CodePagesOr(const std::vector<int>& numbers) {
  std::string any;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) any += i + 1 == numbers.size() ? " or " : ", ";
    any += std::to_string(numbers[i]);
  }
  return any;
}

std::string CodePageSettingAdvice(const std::vector<int>& numbers) {
  if (numbers.size() == 1) {
    return Say(
        "run with {setting}={page}",
        {{"setting", kCodePageSetting}, {"page", std::to_string(numbers[0])}});
  }
  return Say("set {setting} to {pages}",
             {{"setting", kCodePageSetting}, {"pages", CodePagesOr(numbers)}});
}

std::string WhereInList(const ListReader& list, const ListedClip& clip) {
  return Say("line {line} of '{list}': ",
             {{"line", std::to_string(clip.line)}, {"list", list.path}});
}

std::string PlainCause(const ListReader& list, const ListedClip& clip,
                       NameMatcher* matcher, const MessageSink& messages) {
  const MissingCause cause = FindMissingCause(list, clip, matcher);
  const std::string page = std::to_string(cause.code_page);
  switch (cause.why) {
    case MissingWhy::kNone:
      return "";
    case MissingWhy::kUtf16List:
      return "the list is UTF-16 text, every other byte NUL: save it as ANSI "
             "or UTF-8";
    case MissingWhy::kByteOrderMark:
      return "the list starts with a UTF-8 byte-order mark, which is read as "
             "part of this name: save the list without it";
    case MissingWhy::kIsFolder:
      return "it is a folder";
    case MissingWhy::kBlankLine:
      return "the line is blank (a blank last line, as some editors save, "
             "names '.WAV'): remove it";
    case MissingWhy::kFolderNamed:
      return Say("'{folder}' is a folder: name a clip in it",
                 {{"folder", cause.name}});
    case MissingWhy::kTrailingBlanks:
      return Say("the name ends in {blanks}",
                 {{"blanks", BlanksWords(cause.spaces, cause.tabs)}}) +
             IsThere(cause.name);
    case MissingWhy::kWavSuffixGiven:
      return "the name already ends in .WAV, which list names leave out" +
             IsThere(cause.name);
    case MissingWhy::kBesideTheList:
      return Say(
          "there is '{file}' beside the list, but names are looked up from "
          "the working folder: run sonabind in the list's folder",
          {{"file", cause.name}});
    case MissingWhy::kFromDrive:
      return Say(
          "it starts at drive {drive}; names without one are found from the "
          "working folder, and '{file}' is there",
          {{"drive", cause.drive}, {"file", cause.name}});
    case MissingWhy::kFromRoot:
      return Say(
          "it starts at the root folder; names without one are found from "
          "the working folder, and '{file}' is there",
          {{"file", cause.name}});
    case MissingWhy::kOtherCodePage:
      return Say("in code page {page} it reads '{name}', which is there: ",
                 {{"page", page}, {"name", cause.name}}) +
             messages.CodePageAdvice({cause.code_page});
    case MissingWhy::kCodePageReads:
      return Say("in code page {page} it reads '{name}'; for a list saved in "
                 "another, ",
                 {{"page", page}, {"name", cause.name}}) +
             messages.CodePageAdvice(cause.other_pages);
    case MissingWhy::kNearNames:
      return DidYouMean(cause.near);
  }
  return "";
}

std::string WhyNotFound(const ListedClip& clip, const std::string& cause) {
  std::string why = clip.read.note.empty() ? Say("cannot find '{file}'",
                                                 {{"file", clip.file_name}})
                                           : clip.read.note;
  if (!cause.empty()) why += ": " + cause;
  return why;
}

std::string WhyNotFound(const ListReader& list, const ListedClip& clip,
                        NameMatcher* matcher, const MessageSink& messages) {
  return WhyNotFound(clip, PlainCause(list, clip, matcher, messages));
}

std::string MendFirst(const ListReader& list, const ListedClip& clip,
                      NameMatcher* matcher) {
  const std::string near = DidYouMean(NearNamesOf(matcher, clip.clip_name));
  return Say("mend line {line} of '{list}' first",
             {{"line", std::to_string(clip.line)}, {"list", list.path}}) +
         (near.empty() ? "" : " (" + near + ")");
}

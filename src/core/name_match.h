// Finds the file that a DOS name stands for on a file system that tells
// upper and lower case apart.
//
// Both '\\' and '/' separate folders. Each part of the path is taken as it
// stands when it exists so, without listing its folder, and otherwise
// matched ignoring ASCII case against the folder's listing. A part with
// bytes from 0x80 up is also taken as text (code_page.h: UTF-8 when it is,
// else in the code page), as it stands and then ignoring the case of every
// letter; where its bytes and its text match different entries, the part
// is ambiguous. Each listing is read once and kept for the rest of the
// run, so matching N names in a folder of M files costs about N + M, and a
// name's cost grows linearly with its length.
#ifndef SONABIND_CORE_NAME_MATCH_H_
#define SONABIND_CORE_NAME_MATCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "code_page.h"
#include "host.h"

// A folder's names, listed once, and an index of them by their names with
// ASCII letters folded, as two DOS names are the same name.
struct FolderEntries {
  // The end of a chain of entries.
  static constexpr std::uint32_t kNoEntry = UINT32_MAX;

  bool read = false;               // false: the folder could not be listed
  std::vector<std::string> names;  // as listed
  std::vector<EntryKind> kinds;    // what each is, as the listing says
  // An open-addressed table of the first entry of each folded name, each
  // slot an entry's index or kNoEntry; next_alike chains each entry to the
  // next that folds alike.
  std::vector<std::uint32_t> slots;
  std::vector<std::uint32_t> next_alike;
  // The entries by their names as text (code_page.h), all letters folded;
  // made when a name outside ASCII is first matched in the folder.
  std::unordered_map<std::string, std::vector<std::uint32_t>> by_folded_text;
  bool texts_made = false;
};

struct NameMatcher {
  // Folder, as the matched path reaches it, to its entries.
  std::unordered_map<std::string, FolderEntries> folders;
  // Folders found to exist exactly as written, without a listing.
  std::unordered_set<std::string> existing;
  // The code page in which a name that is not UTF-8 is read.
  CodePage code_page = CodePage::k437;
  // Room reused from name to name: a part's matches, and a folder's path.
  std::vector<std::uint32_t> found;
  std::string folder;
};

enum class MatchStatus { kFound, kNotFound, kAmbiguous };

// Resolves a DOS name to a host path in *path. kAmbiguous when a part
// matches two or more entries ignoring case and none exactly; *candidates
// then holds their paths, sorted. *note tells of a folder that could not be
// listed, the first time it is needed, and is left alone otherwise.
MatchStatus MatchDosName(NameMatcher* matcher, const std::string& name,
                         std::string* path,
                         std::vector<std::string>* candidates,
                         std::string* note);

// The path that OpenDosName would open first for name, worked out from the
// folders known so far without asking the file system anything: true with
// *path, whose file is OpenDosName's answer when it opens (when it does
// not, only OpenDosName can tell); false when OpenDosName itself must ask.
// Tells nothing, so names may be planned ahead of the one in hand.
bool PlanDosName(NameMatcher* matcher, const std::string& name,
                 std::string* path);

// How a path found is opened: OpenForReading, or OpenWithoutWaiting for a
// file that must be regular.
using OpenFunction = ReadDescriptor (*)(const std::string& path,
                                        OpenedFile* opened, Refusal* refusal);

// What PlanFile found for a name.
enum class PlannedFile {
  kNone,     // nothing: only OpenDosName can tell
  kRegular,  // *path, which its folder's listing says is a regular file
  kOther,    // *path, which the listing says is none (a link, a pipe, a
             // folder): for OpenDosName alone, in its turn
  kUnknown,  // *path, of which the listing tells nothing
};

// PlanDosName's path for name, and what the listing of its folder says the
// file is, that folder listed and kept first where it was not (a name
// that exists as it stands is otherwise found without a listing): so that
// files read ahead of their turn are plain files, known so without a look
// at each. Tells nothing.
PlannedFile PlanFile(NameMatcher* matcher, const std::string& name,
                     std::string* path);

// Opens the file that a DOS name stands for, for reading raw bytes: the
// name as it stands if it opens, else its match ignoring case, whose path
// goes to *opened when it is given, and what it is to *what. Empty when
// there is none, with *error_number set, and *refusal (when given) saying
// why where a file there was refused (host.h); *note tells of several
// matches or a folder that could not be listed.
ReadDescriptor OpenDosName(NameMatcher* matcher, const std::string& name,
                           int* error_number, std::string* note,
                           std::string* opened = nullptr,
                           OpenFunction open = OpenForReading,
                           OpenedFile* what = nullptr,
                           Refusal* refusal = nullptr);

// Where the DOS name stops finding files, as MatchDosName walks it: the
// offset in name of the first part that matches no entry of its folder,
// or more than one, and *folder that folder's path; npos, *folder left
// alone, when the name is found.
std::size_t FirstMissingPart(NameMatcher* matcher, const std::string& name,
                             std::string* folder);

// The names in folder, a path as MatchDosName gives them ("" for the
// working folder), listed once and kept as MatchDosName keeps them; none
// where the folder can't be listed.
std::vector<std::string> FolderNames(NameMatcher* matcher,
                                     const std::string& folder);

// folder and one of its entries as one path, as MatchDosName joins them.
std::string InFolder(std::string folder, const std::string& entry);

// True when no file answers to the DOS name, found as OpenDosName finds
// it: a word such as "/?" or "--check" on a command line is then a request
// and not a file's name.
bool NoFileNamed(const std::string& name);

#endif  // SONABIND_CORE_NAME_MATCH_H_

#include "name_match.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <numeric>
#include <utility>

#include "code_page.h"
#include "error_text.h"
#include "fnv1a.h"

namespace {

// Appends part to the path *folder, in place: a long name costs linear time.
void AppendPart(std::string* folder, const std::string& part) {
  if (!folder->empty() && folder->back() != '/') folder->push_back('/');
  folder->append(part);
}

std::string JoinPath(std::string folder, const std::string& part) {
  AppendPart(&folder, part);
  return folder;
}

// Where the part of name that starts at start ends: at the next '/' or
// '\\', or at the end.
std::size_t NextSeparator(const std::string& name, std::size_t start) {
  std::size_t end = start;
  while (end < name.size() && name[end] != '/' && name[end] != '\\') ++end;
  return end;
}

char LowerAsciiLetter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A name's hash with its ASCII letters folded.
std::uint64_t FoldedHash(std::string_view name) {
  return std::accumulate(
      name.begin(), name.end(), kFnv1aStart, [](std::uint64_t hash, char c) {
        return Fnv1aStep(hash, static_cast<unsigned char>(LowerAsciiLetter(c)));
      });
}

// True when a and b are one name to DOS, ASCII letters folded.
bool SameFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAsciiLetter(x) == LowerAsciiLetter(y);
         });
}

// Where in entries' table the slot is that holds the first of the entries
// folding alike to name, or the empty slot where it would go.
std::size_t SlotAt(const FolderEntries& entries, std::string_view name) {
  const std::size_t mask = entries.slots.size() - 1;
  std::size_t at = static_cast<std::size_t>(FoldedHash(name)) & mask;
  while (entries.slots[at] != FolderEntries::kNoEntry &&
         !SameFolded(entries.names[entries.slots[at]], name)) {
    at = (at + 1) & mask;
  }
  return at;
}

// The first of the entries that fold alike to name, or kNoEntry.
std::uint32_t FirstAlike(const FolderEntries& entries, std::string_view name) {
  if (entries.slots.empty()) return FolderEntries::kNoEntry;
  return entries.slots[SlotAt(entries, name)];
}

// The folder's entries, read the first time they are asked for, and their
// index. A listing that fails is told in *note, once.
FolderEntries& EntriesOf(NameMatcher* matcher, const std::string& folder,
                         std::string* note) {
  auto [slot, inserted] = matcher->folders.try_emplace(folder);
  FolderEntries& entries = slot->second;
  if (!inserted) return entries;
  entries.read = ListFolderKinds(folder, &entries.names, &entries.kinds);
  if (!entries.read) {
    *note = SystemError("cannot list folder", OpenableFolder(folder), errno);
  }
  const auto count = static_cast<std::uint32_t>(entries.names.size());
  // Twice as many slots as entries, at least, so that probes stay short.
  std::size_t slots = 16;
  while (slots < 2 * std::size_t{count}) slots *= 2;
  entries.slots.assign(slots, FolderEntries::kNoEntry);
  entries.next_alike.assign(count, FolderEntries::kNoEntry);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t& first = entries.slots[SlotAt(entries, entries.names[i])];
    entries.next_alike[i] = first;  // the chain, in any order
    first = i;
  }
  return entries;
}

bool HasHighBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80;
  });
}

// The entries of the folder that part matches ignoring case, into
// matcher->found: by its bytes, ASCII letters folded, and, for a part
// outside ASCII, by reading, the part as text. Each entry once.
const FolderEntries& Candidates(NameMatcher* matcher, const std::string& folder,
                                std::string_view part,
                                const std::string& reading, std::string* note) {
  FolderEntries& entries = EntriesOf(matcher, folder, note);
  std::vector<std::uint32_t>& found = matcher->found;
  found.clear();
  for (std::uint32_t i = FirstAlike(entries, part);
       i != FolderEntries::kNoEntry; i = entries.next_alike[i]) {
    found.push_back(i);
  }
  if (!HasHighBytes(part)) return entries;
  if (!entries.texts_made) {
    for (std::uint32_t i = 0; i < entries.names.size(); ++i) {
      entries
          .by_folded_text[FoldCase(
              NameText(entries.names[i], matcher->code_page))]
          .push_back(i);
    }
    entries.texts_made = true;
  }
  const auto by_text = entries.by_folded_text.find(FoldCase(reading));
  if (by_text != entries.by_folded_text.end()) {
    for (const std::uint32_t i : by_text->second) {
      if (std::find(found.begin(), found.end(), i) == found.end()) {
        found.push_back(i);
      }
    }
  }
  return entries;
}

enum class Exact { kExists, kAbsent, kUnknown };

// Whether path exists exactly as written, asked of the file system. A
// lookup that fails for another reason than the name's is told in *note;
// a name too long is told by the open that fails for it too.
Exact Lookup(const std::string& path, std::string* note) {
  PathStatus status;
  if (StatusOf(path, &status)) {
    return status.exists ? Exact::kExists : Exact::kAbsent;
  }
  // A file system that keeps names in UTF-8 (exFAT) refuses other bytes:
  // no file has them, but the folder may hold the name in another reading.
  if (errno == EILSEQ) return Exact::kAbsent;
  if (errno != ENOTDIR && errno != ENAMETOOLONG) {
    *note = SystemError("cannot look up", path, errno);
  }
  return Exact::kUnknown;
}

// True when folder has been listed and holds no entry named exactly part.
bool ListedWithout(const NameMatcher& matcher, const std::string& folder,
                   std::string_view part) {
  const auto listed = matcher.folders.find(folder);
  if (listed == matcher.folders.end() || !listed->second.read) return false;
  const FolderEntries& entries = listed->second;
  for (std::uint32_t i = FirstAlike(entries, part);
       i != FolderEntries::kNoEntry; i = entries.next_alike[i]) {
    if (entries.names[i] == part) return false;
  }
  return true;
}

// True when a folder on path's way (as the host splits it), or its own
// folder, has been listed and holds no entry named exactly as the next
// part: the open of path as it stands would fail. A host whose own lookups
// match DOS names is always asked.
bool ListedAsAbsent(NameMatcher* matcher, const std::string& path) {
  // Nothing listed yet: every name so far opened as it stands.
  if (kHostMatchesDosNames || matcher->folders.empty() || path.empty()) {
    return false;
  }
  // The folders' keys are their paths as a walk builds them: "" for the
  // working folder, "/" and then "/tmp" for a name from the root.
  const bool from_root = path[0] == '/';
  std::string& folder = matcher->folder;
  std::size_t start = from_root ? 1 : 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = std::string_view(path).substr(
        start,
        slash == std::string::npos ? std::string_view::npos : slash - start);
    // "a//b" and "a/./b" open as "a/b": their folders are not keys.
    if (part.empty() || part == "." || part == "..") return false;
    if (start == 0) {
      folder.clear();
    } else if (from_root && start == 1) {
      folder.assign("/");
    } else {
      folder.assign(path, 0, start - 1);
    }
    if (ListedWithout(*matcher, folder, part)) return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

// How far a walk of a name's parts came: MatchStatus's three answers, and,
// for a plan, which may not ask the file system, the path to try (the last
// part as it stands, in a folder not listed) or that it must ask.
enum class Walked { kFound, kNotFound, kAmbiguous, kTry, kMustAsk };

// Walks name's parts from the working folder or the root, building the
// matched path in *matched: "." and ".." as they stand, every other part
// as step(part, its reading, whether it is the last, where it starts in
// name) finds it, which extends *matched and says kFound, or says where
// the walk ends.
template <typename Step>
Walked WalkParts(NameMatcher* matcher, const std::string& name,
                 std::string* matched, Step step) {
  matched->clear();
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) *matched = "/";
  std::size_t start = 0;
  std::string part, text;
  while (start <= name.size()) {
    const std::size_t end = NextSeparator(name, start);
    part.assign(name, start, end - start);
    const std::size_t part_at = start;
    start = end + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") {
      AppendPart(matched, part);
      continue;
    }
    // A part with bytes from 0x80 up has a second reading: as UTF-8 text,
    // or in the code page; it is as good as the bytes as they stand.
    const bool high = HasHighBytes(part);
    if (high) text = NameText(part, matcher->code_page);
    const Walked walked =
        step(part, high ? text : part, start > name.size(), part_at);
    if (walked != Walked::kFound) return walked;
  }
  return Walked::kFound;
}

// True when the walk has listed the folder it has reached.
bool IsListed(const NameMatcher& matcher, const std::string& folder) {
  const auto cached = matcher.folders.find(folder);
  return cached != matcher.folders.end() && cached->second.read;
}

// The entry of a listed folder that a part takes among its matches
// ignoring case, in found: the one named exactly, as it stands or as read,
// else the only one; nullptr for none or several.
const std::string* Chosen(const FolderEntries& entries,
                          const std::vector<std::uint32_t>& found,
                          const std::string& part, const std::string& reading) {
  for (const std::uint32_t i : found) {
    const std::string& entry = entries.names[i];
    if (entry == part || entry == reading) return &entry;
  }
  return found.size() == 1 ? &entries.names[found.front()] : nullptr;
}

// Asks the file system for a part in a folder not listed, exactly as it
// stands and then as read (known folders on the way need no asking): kExists
// with *matched extended, kAbsent, or kUnknown with *why set to the last
// lookup that had no answer. Folders on the way that exist are remembered,
// files are not: the memory grows with the folders, not with the names.
Exact LookUpExactly(NameMatcher* matcher, std::string* matched,
                    const std::string& part, const std::string& reading,
                    bool last, std::string* why) {
  Exact result = Exact::kAbsent;
  const std::string* const spellings[] = {&part, &reading};
  const std::size_t count = reading == part ? 1 : 2;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& spelling = *spellings[i];
    const std::string exact_path = JoinPath(*matched, spelling);
    if (!last && matcher->existing.count(exact_path) != 0) {
      *matched = exact_path;
      return Exact::kExists;
    }
    const Exact exact = Lookup(exact_path, why);
    if (exact == Exact::kExists) {
      if (!last) matcher->existing.insert(exact_path);
      *matched = exact_path;
      return Exact::kExists;
    }
    if (exact == Exact::kUnknown) result = Exact::kUnknown;
  }
  return result;
}

// Matches one part, as MatchDosName tells: a folder already listed answers
// from its listing; any other is asked for the exact part first, and listed
// only when it is absent.
Walked MatchPart(NameMatcher* matcher, std::string* matched,
                 const std::string& part, const std::string& reading, bool last,
                 std::vector<std::string>* candidates, std::string* note) {
  if (!IsListed(*matcher, *matched)) {
    std::string why;
    switch (LookUpExactly(matcher, matched, part, reading, last, &why)) {
      case Exact::kExists:
        return Walked::kFound;
      case Exact::kUnknown:
        *note = why;
        return Walked::kNotFound;
      case Exact::kAbsent:
        break;
    }
  }
  const FolderEntries& entries =
      Candidates(matcher, *matched, part, reading, note);
  const std::vector<std::uint32_t>& found = matcher->found;
  if (found.empty()) return Walked::kNotFound;
  if (const std::string* chosen = Chosen(entries, found, part, reading)) {
    AppendPart(matched, *chosen);
    return Walked::kFound;
  }
  candidates->clear();
  std::transform(found.begin(), found.end(), std::back_inserter(*candidates),
                 [matched, &entries](std::uint32_t i) {
                   return JoinPath(*matched, entries.names[i]);
                 });
  std::sort(candidates->begin(), candidates->end());
  return Walked::kAmbiguous;
}

// Plans one part from what the walk knows, asking the file system nothing
// and telling nothing: a folder listed answers as for MatchPart, where it
// answers one entry; in a folder not listed, a known folder on the way is
// taken, and the last part is tried as it stands. Anything else must be
// asked.
Walked PlanPart(NameMatcher* matcher, std::string* matched,
                const std::string& part, const std::string& reading, bool last,
                std::string* path) {
  if (!IsListed(*matcher, *matched)) {
    const std::string exact_path = JoinPath(*matched, part);
    if (!last && matcher->existing.count(exact_path) != 0) {
      *matched = exact_path;
      return Walked::kFound;
    }
    // The file itself is what an open asks; a folder is not known.
    if (!last || reading != part) return Walked::kMustAsk;
    *path = exact_path;
    return Walked::kTry;
  }
  std::string no_note;  // a listed folder is not listed again
  const FolderEntries& entries =
      Candidates(matcher, *matched, part, reading, &no_note);
  const std::string* chosen = Chosen(entries, matcher->found, part, reading);
  if (chosen == nullptr) return Walked::kMustAsk;
  AppendPart(matched, *chosen);
  return Walked::kFound;
}

}  // namespace

MatchStatus MatchDosName(NameMatcher* matcher, const std::string& name,
                         std::string* path,
                         std::vector<std::string>* candidates,
                         std::string* note) {
  std::string matched;
  const Walked walked =
      WalkParts(matcher, name, &matched,
                [&](const std::string& part, const std::string& reading,
                    bool last, std::size_t /*part_at*/) {
                  return MatchPart(matcher, &matched, part, reading, last,
                                   candidates, note);
                });
  switch (walked) {
    case Walked::kFound:
      *path = matched;
      return MatchStatus::kFound;
    case Walked::kAmbiguous:
      return MatchStatus::kAmbiguous;
    default:
      return MatchStatus::kNotFound;
  }
}

bool PlanDosName(NameMatcher* matcher, const std::string& name,
                 std::string* path) {
  if (!ListedAsAbsent(matcher, name)) {
    *path = name;  // which OpenDosName opens first
    return true;
  }
  std::string matched;
  const Walked walked =
      WalkParts(matcher, name, &matched,
                [&](const std::string& part, const std::string& reading,
                    bool last, std::size_t /*part_at*/) {
                  return PlanPart(matcher, &matched, part, reading, last, path);
                });
  if (walked == Walked::kFound) *path = matched;
  // A match that is the name itself failed to open already.
  return (walked == Walked::kFound && *path != name) || walked == Walked::kTry;
}

PlannedFile PlanFile(NameMatcher* matcher, const std::string& name,
                     std::string* path) {
  // Twice at most: a folder listed for the first plan may plan the name
  // anew, as its listing finds it in another case.
  for (int plans = 0; plans < 2; ++plans) {
    if (!PlanDosName(matcher, name, path)) return PlannedFile::kNone;
    // A folder that another user may change is read in its turn alone,
    // through the folder as it was walked.
    if (!PathHoldsStill(*path)) return PlannedFile::kOther;
    // The folder's key, as a walk builds it: "" for the working folder,
    // "/" for the root, else no trailing '/'.
    const std::size_t cut = path->find_last_of('/');
    const std::string folder = cut == std::string::npos ? ""
                               : cut == 0               ? "/"
                                                        : path->substr(0, cut);
    const std::string_view part =
        std::string_view(*path).substr(cut == std::string::npos ? 0 : cut + 1);
    const bool listed = IsListed(*matcher, folder);
    std::string unused;  // a folder that can't be listed is told in its turn
    const FolderEntries& entries = EntriesOf(matcher, folder, &unused);
    if (!entries.read) return PlannedFile::kUnknown;
    for (std::uint32_t i = FirstAlike(entries, part);
         i != FolderEntries::kNoEntry; i = entries.next_alike[i]) {
      if (entries.names[i] != part) continue;
      switch (entries.kinds[i]) {
        case EntryKind::kRegular:
          return PlannedFile::kRegular;
        case EntryKind::kOther:
          return PlannedFile::kOther;
        case EntryKind::kUnknown:
          return PlannedFile::kUnknown;
      }
    }
    if (listed) break;  // not there: its turn tells why
  }
  return PlannedFile::kOther;
}

ReadDescriptor OpenDosName(NameMatcher* matcher, const std::string& name,
                           int* error_number, std::string* note,
                           std::string* opened, OpenFunction open,
                           OpenedFile* what, Refusal* refusal) {
  // The exact name always wins; only a name that doesn't open is matched.
  // The open is skipped where a listing already read says that it fails.
  // A file that is refused is told, not passed over for another.
  Refusal unasked;
  Refusal* const refused = refusal != nullptr ? refusal : &unasked;
  refused->why = Refused::kNot;
  ReadDescriptor file;
  *error_number = ENOENT;
  if (!ListedAsAbsent(matcher, name)) {
    file = open(name, what, refused);
    if (file) {
      if (opened != nullptr) *opened = name;
      return file;
    }
    *error_number = errno;
    if (refused->why != Refused::kNot) return file;
  }
  std::string path;
  std::vector<std::string> candidates;
  switch (MatchDosName(matcher, name, &path, &candidates, note)) {
    case MatchStatus::kFound:
      if (path == name) break;
      file = open(path, what, refused);
      if (file) {
        if (opened != nullptr) *opened = path;
        return file;
      }
      *error_number = errno;
      break;
    case MatchStatus::kAmbiguous:
      *note = "'" + name + "' matches more than one file:";
      for (const std::string& candidate : candidates) {
        *note += " '" + candidate + "'";
      }
      return file;
    case MatchStatus::kNotFound:
      break;
  }
  return file;
}

std::size_t FirstMissingPart(NameMatcher* matcher, const std::string& name,
                             std::string* folder) {
  std::string matched, note;
  std::vector<std::string> candidates;
  std::size_t at = std::string::npos;
  const Walked walked =
      WalkParts(matcher, name, &matched,
                [&](const std::string& part, const std::string& reading,
                    bool last, std::size_t part_at) {
                  at = part_at;
                  return MatchPart(matcher, &matched, part, reading, last,
                                   &candidates, &note);
                });
  if (walked == Walked::kFound) return std::string::npos;
  *folder = std::move(matched);  // a part that fails leaves it as it was
  return at;
}

std::vector<std::string> FolderNames(NameMatcher* matcher,
                                     const std::string& folder) {
  std::string note;  // the run tells of a folder that can't be listed
  return EntriesOf(matcher, folder, &note).names;
}

std::string InFolder(std::string folder, const std::string& entry) {
  return JoinPath(std::move(folder), entry);
}

bool NoFileNamed(const std::string& name) {
  NameMatcher matcher;
  int error_number = 0;
  std::string note;
  return !OpenDosName(&matcher, name, &error_number, &note, nullptr,
                      OpenWithoutWaiting);
}

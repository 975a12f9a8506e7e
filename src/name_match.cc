#include "name_match.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace {

std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// Appends part to the path *folder, in place: a long name costs linear time.
void AppendPart(std::string* folder, const std::string& part) {
  if (!folder->empty() && folder->back() != '/') folder->push_back('/');
  folder->append(part);
}

std::string JoinPath(std::string folder, const std::string& part) {
  AppendPart(&folder, part);
  return folder;
}

// The folder's listing, read the first time it is asked for. A listing
// that fails is told in *note, once.
const FolderListing& Listing(NameMatcher* matcher, const std::string& folder,
                             std::string* note) {
  auto [slot, inserted] = matcher->folders.try_emplace(folder);
  FolderListing& listing = slot->second;
  if (!inserted) return listing;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder.empty() ? "." : folder,
                                              error);
  for (; !error && entries != std::filesystem::directory_iterator();
       entries.increment(error)) {
    std::string entry = entries->path().filename().string();
    listing.entries[LowerAscii(entry)].push_back(std::move(entry));
  }
  listing.read = !error;
  if (error) {
    listing.entries.clear();  // a listing cut short matches nothing
    *note = SystemError("cannot list folder", folder.empty() ? "." : folder,
                        error.value());
  }
  return listing;
}

enum class Exact { kExists, kAbsent, kUnknown };

// Whether path exists exactly as written, asked of the file system. A
// lookup that fails for another reason than the name's is told in *note;
// a name too long is told by the open that fails for it too.
Exact Lookup(const std::string& path, std::string* note) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) return Exact::kExists;
  if (errno == ENOENT) return Exact::kAbsent;
  if (errno != ENOTDIR && errno != ENAMETOOLONG) {
    *note = SystemError("cannot look up", path, errno);
  }
  return Exact::kUnknown;
}

// The file's stream, unbuffered: a clip is read straight into the clip
// buffer, so one open, two reads and one close serve a short file.
FilePtr OpenUnbuffered(const std::string& path) {
  FilePtr stream = OpenForReading(path);
  // A stream that kept its buffer would still read correctly.
  if (stream) (void)std::setvbuf(stream.get(), nullptr, _IONBF, 0);
  return stream;
}

}  // namespace

MatchStatus MatchDosName(NameMatcher* matcher, const std::string& name,
                         std::string* path,
                         std::vector<std::string>* candidates,
                         std::string* note) {
  std::string matched;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) matched = "/";
  std::size_t start = 0;
  std::string part;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    part.assign(name, start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") {
      AppendPart(&matched, part);
      continue;
    }
    // A folder already listed answers from its listing; any other is
    // asked for the exact part first, and listed only when it is absent.
    const auto cached = matcher->folders.find(matched);
    if (cached == matcher->folders.end() || !cached->second.read) {
      const Exact exact = Lookup(JoinPath(matched, part), note);
      if (exact == Exact::kExists) {
        AppendPart(&matched, part);
        continue;
      }
      if (exact == Exact::kUnknown) return MatchStatus::kNotFound;
    }
    const FolderListing& listing = Listing(matcher, matched, note);
    const auto found = listing.entries.find(LowerAscii(part));
    if (found == listing.entries.end()) return MatchStatus::kNotFound;
    const std::vector<std::string>& names = found->second;
    if (std::find(names.begin(), names.end(), part) != names.end()) {
      AppendPart(&matched, part);
    } else if (names.size() == 1) {
      AppendPart(&matched, names.front());
    } else {
      candidates->clear();
      std::transform(names.begin(), names.end(),
                     std::back_inserter(*candidates),
                     [&matched](const std::string& entry) {
                       return JoinPath(matched, entry);
                     });
      std::sort(candidates->begin(), candidates->end());
      return MatchStatus::kAmbiguous;
    }
  }
  *path = matched;
  return MatchStatus::kFound;
}

FilePtr OpenDosName(NameMatcher* matcher, const std::string& name,
                    int* error_number, std::string* note) {
  // The exact name always wins; only a name that doesn't open is matched.
  FilePtr stream = OpenUnbuffered(name);
  if (stream) return stream;
  *error_number = errno;
  std::string path;
  std::vector<std::string> candidates;
  switch (MatchDosName(matcher, name, &path, &candidates, note)) {
    case MatchStatus::kFound:
      if (path == name) break;
      stream = OpenUnbuffered(path);
      if (stream) return stream;
      *error_number = errno;
      break;
    case MatchStatus::kAmbiguous:
      *note = "'" + name + "' matches more than one file:";
      for (const std::string& candidate : candidates) {
        *note += " '" + candidate + "'";
      }
      return nullptr;
    case MatchStatus::kNotFound:
      break;
  }
  return nullptr;
}

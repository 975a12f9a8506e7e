#include "near_names.h"

#include <algorithm>
#include <utility>

#include "code_page.h"
#include "list_reader.h"
#include "utf8.h"

namespace {

// The edits that a name of that many characters may be from another to be
// near it: a character of a short name is much of it.
std::size_t MostEdits(std::size_t characters) {
  return std::min<std::size_t>(2, characters / 2);
}

// text, folded as DOS names compare, as characters: a byte that is no
// UTF-8 stands for itself.
std::u32string Folded(const std::string& text, CodePage code_page) {
  const std::string folded = FoldCase(NameText(text, code_page));
  std::u32string characters;
  for (std::size_t at = 0; at < folded.size();) {
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(folded, at, &code);
    characters.push_back(length == 0 ? static_cast<unsigned char>(folded[at])
                                     : code);
    at += length == 0 ? 1 : length;
  }
  return characters;
}

// True when entry ends in the suffix that clip names leave out, in any
// case.
bool IsWavFile(const std::string& entry) {
  const std::size_t suffix = sizeof kWavSuffix - 1;
  return entry.size() > suffix &&
         LowerAscii(entry.substr(entry.size() - suffix)) ==
             LowerAscii(kWavSuffix);
}

}  // namespace

std::size_t EditDistance(std::u32string_view a, std::u32string_view b,
                         std::size_t most) {
  const std::size_t longer = std::max(a.size(), b.size());
  const std::size_t shorter = std::min(a.size(), b.size());
  if (longer - shorter > most) return most + 1;
  // The optimal string alignment distance, row by row, giving up once a
  // whole row is past most.
  std::vector<std::size_t> before(b.size() + 1), row(b.size() + 1),
      next(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    std::size_t least = next[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        next[j] = std::min(next[j], before[j - 2] + 1);
      }
      least = std::min(least, next[j]);
    }
    if (least > most) return most + 1;
    std::swap(before, row);
    std::swap(row, next);
  }
  return std::min(row[b.size()], most + 1);
}

std::vector<std::string> NearClipNames(NameMatcher* matcher,
                                       const std::string& clip_name,
                                       std::size_t most) {
  const std::string file_name = clip_name + kWavSuffix;
  std::string folder;
  const std::size_t at = FirstMissingPart(matcher, file_name, &folder);
  if (at == std::string::npos || at > clip_name.size()) return {};
  std::size_t end = clip_name.find_first_of("/\\", at);
  const bool last = end == std::string::npos;
  if (last) end = clip_name.size();
  // The part that finds nothing, and its near entries, the closest first:
  // files named as clips for the last part, folders for another.
  const std::u32string wanted =
      Folded(clip_name.substr(at, end - at), matcher->code_page);
  const std::size_t edits = MostEdits(wanted.size());
  std::vector<std::pair<std::size_t, std::string>> near;
  for (const std::string& entry : FolderNames(matcher, folder)) {
    if (last && !IsWavFile(entry)) continue;
    const std::string stem =
        last ? entry.substr(0, entry.size() - (sizeof kWavSuffix - 1)) : entry;
    const std::size_t distance =
        EditDistance(wanted, Folded(stem, matcher->code_page), edits);
    if (distance == 0 || distance > edits) continue;
    PathStatus status;
    if (!last &&
        !(StatusOf(InFolder(folder, entry), &status) && status.is_folder)) {
      continue;
    }
    near.emplace_back(distance,
                      clip_name.substr(0, at) + stem + clip_name.substr(end));
  }
  std::sort(near.begin(), near.end());
  std::vector<std::string> names;
  for (auto& [distance, name] : near) {
    if (names.size() == most) break;
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

#include "name_match.h"

#include <algorithm>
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

std::string JoinPath(const std::string& folder, const std::string& part) {
  if (folder.empty()) return part;
  if (folder.back() == '/') return folder + part;
  return folder + '/' + part;
}

const std::unordered_map<std::string, std::vector<std::string>>& Listing(
    NameMatcher* matcher, const std::string& folder) {
  auto [slot, inserted] = matcher->folders.try_emplace(folder);
  if (!inserted) return slot->second;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder.empty() ? "." : folder,
                                              error);
  // A folder that can't be listed holds nothing to match.
  for (; !error && entries != std::filesystem::directory_iterator();
       entries.increment(error)) {
    std::string entry = entries->path().filename().string();
    slot->second[LowerAscii(entry)].push_back(std::move(entry));
  }
  return slot->second;
}

}  // namespace

MatchStatus MatchDosName(NameMatcher* matcher, const std::string& name,
                         std::string* path,
                         std::vector<std::string>* candidates) {
  std::string matched;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) matched = "/";
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") {
      matched = JoinPath(matched, part);
      continue;
    }
    const auto& entries = Listing(matcher, matched);
    const auto found = entries.find(LowerAscii(part));
    if (found == entries.end()) return MatchStatus::kNotFound;
    const std::vector<std::string>& names = found->second;
    if (std::find(names.begin(), names.end(), part) != names.end()) {
      matched = JoinPath(matched, part);
    } else if (names.size() == 1) {
      matched = JoinPath(matched, names.front());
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

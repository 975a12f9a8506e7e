// Finds the file that a DOS name stands for on a file system that tells
// upper and lower case apart.
//
// Both '\\' and '/' separate folders. Each part of the path is taken as it
// stands when the folder holds it, and otherwise matched ignoring ASCII case.
// Each folder's listing is read once and kept for the rest of the run, so
// matching N names in a folder of M files costs about N + M.
#ifndef SONABIND_NAME_MATCH_H_
#define SONABIND_NAME_MATCH_H_

#include <string>
#include <unordered_map>
#include <vector>

struct NameMatcher {
  // Folder, as the matched path reaches it, to its entries keyed by their
  // lower-cased names; an empty map for a folder that can't be listed.
  std::unordered_map<std::string,
                     std::unordered_map<std::string, std::vector<std::string>>>
      folders;
};

enum class MatchStatus { kFound, kNotFound, kAmbiguous };

// Resolves a DOS name to a host path in *path. kAmbiguous when a part
// matches two or more entries ignoring case and none exactly; *candidates
// then holds their paths, sorted.
MatchStatus MatchDosName(NameMatcher* matcher, const std::string& name,
                         std::string* path,
                         std::vector<std::string>* candidates);

#endif  // SONABIND_NAME_MATCH_H_

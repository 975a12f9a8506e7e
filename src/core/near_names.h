// Names close to one that finds no file, for a message that asks "did you
// mean ...?": the files and folders one or two edits away from the part of
// the name that finds nothing, ignoring case.
#ifndef SONABIND_CORE_NEAR_NAMES_H_
#define SONABIND_CORE_NEAR_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "name_match.h"

// The edits (a character put in, left out, changed, or two side by side
// swapped) that turn a into b, or most + 1 when that takes more than most.
std::size_t EditDistance(std::u32string_view a, std::u32string_view b,
                         std::size_t most);

// The clip names, as the list would write them, whose files are near
// clip_name's where its name finds no file: the part that finds nothing,
// a folder or the file, changed to an entry of its folder at most two
// edits away, ignoring case (at most one for a part of two characters, and
// none for one of a single character). At most `most` of them, the
// closest first; none when no entry is close.
std::vector<std::string> NearClipNames(NameMatcher* matcher,
                                       const std::string& clip_name,
                                       std::size_t most);

#endif  // SONABIND_CORE_NEAR_NAMES_H_

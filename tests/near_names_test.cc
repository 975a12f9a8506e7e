#include "core/near_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_dir.h"

namespace {

TEST(NearNamesTest, EditsCountEachCharacterChangedAddedDroppedOrSwapped) {
  const struct {
    std::u32string a, b;
    std::size_t edits;
  } cases[] = {
      {U"GOODBYE", U"GOODBYE", 0},  {U"GOODBY", U"GOODBYE", 1},
      {U"GOODBYEE", U"GOODBYE", 1}, {U"GOODBYX", U"GOODBYE", 1},
      {U"GOODBEY", U"GOODBYE", 1},  // two side by side, swapped
      {U"GODBEY", U"GOODBYE", 2},   {U"", U"AB", 2},
      {U"caf\u00e9", U"cafe", 1},  // a character, not its bytes
      {U"ABCDEF", U"UVWXYZ", 3},   // past the most: most + 1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b, 2), c.edits)
        << std::string(c.a.begin(), c.a.end());
    EXPECT_EQ(EditDistance(c.b, c.a, 2), c.edits);
  }
}

TEST(NearNamesTest, NearNamesAreTheFolderEntriesAnEditOrTwoAway) {
  TestDir dir;
  for (const char* file :
       {"GOODBYE.WAV", "GOODBYES.WAV", "GOOD.WAV", "HELLO.WAV", "T.WAV",
        "SOUNDS/LETTERS/T.WAV", "SOUNDS/LETTERS/TTT.WAV", "SOUNDS/DIT.WAV",
        "NOTES.TXT", "GOODBYE/x"}) {
    dir.Write(file, "");
  }
  const std::string root = dir.path() + "/";
  const struct {
    std::string name;
    std::vector<std::string> near;  // the closest first, then by name
  } cases[] = {
      {"GOODBY", {"GOODBYE", "GOOD", "GOODBYES"}},
      {"goodbey", {"GOODBYE", "GOODBYES"}},  // case ignored; a swap is one
      {"HELO", {"HELLO"}},
      {"SOUNDS\\LETTERS\\TT", {"SOUNDS\\LETTERS\\T", "SOUNDS\\LETTERS\\TTT"}},
      // A folder that finds nothing is changed, the rest kept.
      {"SOUDS\\DIT", {"SOUNDS\\DIT"}},
      {"NOTES", {}},  // a file that is no clip is no near name
      {"X", {}},      // a name of one character has no near name
      {"ZZZZZZ", {}},
      {"GOODBYE", {}},  // it is there
  };
  for (const auto& c : cases) {
    NameMatcher matcher;
    std::vector<std::string> want(c.near.size());
    std::transform(c.near.begin(), c.near.end(), want.begin(),
                   [&root](const std::string& near) { return root + near; });
    EXPECT_EQ(NearClipNames(&matcher, root + c.name, 3), want) << c.name;
  }
}

}  // namespace

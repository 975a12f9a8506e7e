#include "name_match.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_dir.h"

namespace {

TEST(NameMatchTest, MatchesEachPartIgnoringCase) {
  TestDir dir;
  for (const char* file :
       {"DIT.WAV", "SOUNDS/DAH.WAV", "SOUNDS/Deep/E.WAV", "Exact.WAV",
        "exact.wav", "TWIN.WAV", "Twin.WAV", "Two/x.WAV", "TWO/x.WAV"}) {
    dir.Write(file, "");
  }
  const std::string root = dir.path() + "/";
  const struct {
    std::string name;
    MatchStatus status;
    std::string path;  // or, when ambiguous, the candidates joined by ' '
  } cases[] = {
      {root + "dit.WAV", MatchStatus::kFound, root + "DIT.WAV"},
      {root + "sounds\\dah.WAV", MatchStatus::kFound, root + "SOUNDS/DAH.WAV"},
      {root + "sounds/deep\\e.WAV", MatchStatus::kFound,
       root + "SOUNDS/Deep/E.WAV"},
      {root + "SOUNDS\\\\DAH.WAV", MatchStatus::kFound,
       root + "SOUNDS/DAH.WAV"},
      {root + "sounds\\..\\dit.WAV", MatchStatus::kFound,
       root + "SOUNDS/../DIT.WAV"},
      {root + "Exact.WAV", MatchStatus::kFound, root + "Exact.WAV"},
      {root + "EXACT.wav", MatchStatus::kAmbiguous,
       root + "Exact.WAV " + root + "exact.wav"},
      {root + "TWIN.WAV", MatchStatus::kFound, root + "TWIN.WAV"},
      {root + "twin.WAV", MatchStatus::kAmbiguous,
       root + "TWIN.WAV " + root + "Twin.WAV"},
      {root + "two\\x.WAV", MatchStatus::kAmbiguous,
       root + "TWO " + root + "Two"},
      {root + "dah.WAV", MatchStatus::kNotFound, ""},
      {root + "nowhere\\dah.WAV", MatchStatus::kNotFound, ""},
      {root + "DIT.WAV\\x.WAV", MatchStatus::kNotFound, ""},
      {root + ".WAV", MatchStatus::kNotFound, ""},
  };
  NameMatcher matcher;
  for (const auto& c : cases) {
    std::string path, note;
    std::vector<std::string> candidates;
    const MatchStatus status =
        MatchDosName(&matcher, c.name, &path, &candidates, &note);
    EXPECT_EQ(status, c.status) << c.name;
    if (status == MatchStatus::kFound) {
      EXPECT_EQ(path, c.path) << c.name;
    }
    if (status == MatchStatus::kAmbiguous) {
      std::string joined;
      for (const std::string& candidate : candidates) {
        joined += (joined.empty() ? "" : " ") + candidate;
      }
      EXPECT_EQ(joined, c.path) << c.name;
    }
  }
}

TEST(NameMatchTest, RelativeNamesStartAtTheWorkingFolder) {
  TestDir dir;
  dir.Write("CLIPS/DIT.WAV", "");
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  NameMatcher matcher;
  std::string path, note;
  std::vector<std::string> candidates;
  const MatchStatus status =
      MatchDosName(&matcher, "clips\\dit.WAV", &path, &candidates, &note);
  std::filesystem::current_path(here);
  EXPECT_EQ(status, MatchStatus::kFound);
  EXPECT_EQ(path, "CLIPS/DIT.WAV");
}

}  // namespace

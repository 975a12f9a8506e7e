#include "core/name_match.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_dir.h"

namespace {

// Checks what MatchDosName gives for name: its status and, when found, the
// path, or, when ambiguous, the candidates joined by ' '.
void ExpectMatch(NameMatcher* matcher, const std::string& name,
                 MatchStatus status, const std::string& path,
                 const std::string& what) {
  std::string found, note;
  std::vector<std::string> candidates;
  EXPECT_EQ(MatchDosName(matcher, name, &found, &candidates, &note), status)
      << what;
  if (status == MatchStatus::kFound) {
    EXPECT_EQ(found, path) << what;
  }
  if (status == MatchStatus::kAmbiguous) {
    std::string joined;
    for (const std::string& candidate : candidates) {
      joined += (joined.empty() ? "" : " ") + candidate;
    }
    EXPECT_EQ(joined, path) << what;
  }
}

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
    ExpectMatch(&matcher, c.name, c.status, c.path, c.name);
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

// A name with bytes from 0x80 up is matched as text too: UTF-8 when it is,
// else in the code page, ignoring the case of every letter.
TEST(NameMatchTest, NamesOutsideAsciiAreMatchedAsText) {
  TestDir dir;
  for (const char* file :
       {"caf\xC3\xA9.WAV", "NA\xC3\x8FVE.WAV", "R\xC3\xA9.WAV", "R\xC3\x89.WAV",
        "caf\x82x.WAV", "caf\xC3\xA9x.WAV"}) {
    dir.Write(file, "");
  }
  const std::string root = dir.path() + "/";
  const struct {
    const char* what;
    std::string name;
    CodePage code_page;
    MatchStatus status;
    std::string path;  // or, when ambiguous, the candidates joined by ' '
  } cases[] = {
      {"a DOS 437 list", "caf\x82.WAV", CodePage::k437, MatchStatus::kFound,
       "caf\xC3\xA9.WAV"},
      {"a DOS 850 capital", "CAF\x90.WAV", CodePage::k850, MatchStatus::kFound,
       "caf\xC3\xA9.WAV"},
      {"a Windows 1252 list", "caf\xE9.WAV", CodePage::k1252,
       MatchStatus::kFound, "caf\xC3\xA9.WAV"},
      {"the same byte in 437 is another letter", "caf\xE9.WAV", CodePage::k437,
       MatchStatus::kNotFound, ""},
      {"UTF-8 in another case", "CAF\xC3\x89.WAV", CodePage::k437,
       MatchStatus::kFound, "caf\xC3\xA9.WAV"},
      {"a 437 letter folded", "na\x8Bve.WAV", CodePage::k437,
       MatchStatus::kFound, "NA\xC3\x8FVE.WAV"},
      {"the text as it stands wins", "R\xC3\xA9.WAV", CodePage::k437,
       MatchStatus::kFound, "R\xC3\xA9.WAV"},
      {"twins in another case", "r\xC3\xA9.WAV", CodePage::k437,
       MatchStatus::kAmbiguous,
       root + "R\xC3\x89.WAV " + root + "R\xC3\xA9.WAV"},
      {"the bytes and the text find two files", "CAF\x82X.WAV", CodePage::k437,
       MatchStatus::kAmbiguous,
       root + "caf\x82x.WAV " + root + "caf\xC3\xA9x.WAV"},
  };
  for (const auto& c : cases) {
    NameMatcher matcher;
    matcher.code_page = c.code_page;
    ExpectMatch(&matcher, root + c.name, c.status,
                c.status == MatchStatus::kFound ? root + c.path : c.path,
                c.what);
  }
}

}  // namespace

// A name planned ahead leads where OpenDosName leads, whenever the planned
// file opens; the plan lists no folder, and, once a folder is known,
// finds its files without asking.
TEST(NameMatchTest, APlanLeadsWhereTheOpenLeads) {
  TestDir dir;
  for (const char* file :
       {"SOUNDS/DIT.WAV", "SOUNDS/DAH.WAV", "SOUNDS/E.WAV", "Other/A.WAV",
        "TWIN.WAV", "Twin.WAV", "exact/Name.WAV"}) {
    dir.Write(file, "");
  }
  const std::string root = dir.path() + "/";
  const struct {
    std::string name;
    bool planned;      // the plan gives a path
    std::string path;  // the file that OpenDosName opens, or ""
  } cases[] = {
      // The working folder of the names is not listed yet: each is tried
      // as it stands, and only OpenDosName finds the folder that matches.
      {root + "sounds\\dit.WAV", true, root + "SOUNDS/DIT.WAV"},
      // Listed now: the plan finds the file in the listing.
      {root + "sounds\\DAH.WAV", true, root + "SOUNDS/DAH.WAV"},
      {root + "SOUNDS\\e.wav", true, root + "SOUNDS/E.WAV"},
      // In a folder not listed, the file is tried as named; when that
      // fails, only OpenDosName finds A.WAV.
      {root + "other\\a.WAV", true, root + "Other/A.WAV"},
      // A folder that no name has needed yet must be asked for.
      {root + "Other\\New\\b.WAV", false, ""},
      // No file, or two: only OpenDosName tells.
      {root + "sounds\\gone.WAV", false, ""},
      {root + "twin.WAV", false, ""},
      // A name that exists as it stands, in a folder never listed.
      {root + "exact/Name.WAV", true, root + "exact/Name.WAV"},
  };
  NameMatcher matcher;
  for (const auto& c : cases) {
    std::string plan;
    const std::size_t folders = matcher.folders.size();
    EXPECT_EQ(PlanDosName(&matcher, c.name, &plan), c.planned) << c.name;
    EXPECT_EQ(matcher.folders.size(), folders) << c.name << ": listed";
    int error_number = 0;
    std::string note, opened;
    const bool opens = static_cast<bool>(
        OpenDosName(&matcher, c.name, &error_number, &note, &opened));
    EXPECT_EQ(opens ? opened : "", c.path) << c.name;
    if (c.planned && opens && std::filesystem::exists(plan)) {
      EXPECT_EQ(plan, opened) << c.name;
    }
  }
  // A name whose folder a listing on its way lacks is not tried as it
  // stands: the plan goes where the listings lead.
  std::string plan;
  ASSERT_TRUE(PlanDosName(&matcher, root + "sounds/dah.WAV", &plan));
  EXPECT_EQ(plan, root + "SOUNDS/DAH.WAV");
}

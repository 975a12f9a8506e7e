#include "core/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "test_dir.h"

namespace {

// Replaces dir/OUT with bytes; true if it was committed.
bool Replace(const TestDir& dir, const std::string& bytes, std::string* error) {
  ReplacementFile file;
  std::string note;
  return CreateReplacement(dir / "OUT", ReplaceOptions(), &file, error) &&
         WriteReplacement(&file, bytes.data(), bytes.size(), error) &&
         CommitReplacement(&file, &note, error) == CommitStatus::kCommitted;
}

TEST(ReplacementFileTest, NewFileGetsTheUsualMode) {
  TestDir dir;
  const mode_t old_mask = umask(027);
  std::string error;
  EXPECT_TRUE(Replace(dir, "new", &error)) << error;
  umask(old_mask);
  EXPECT_EQ(dir.Read("OUT"), "new");
  EXPECT_EQ(ModeOf(dir / "OUT"), 0640u);
  EXPECT_EQ(dir.Contents(), std::set<std::string>{"OUT"});
}

TEST(ReplacementFileTest, ReplacedFileKeepsItsMode) {
  TestDir dir;
  dir.Write("OUT", "old");
  ASSERT_EQ(chmod((dir / "OUT").c_str(), 0604), 0);
  std::string error;
  EXPECT_TRUE(Replace(dir, "new", &error)) << error;
  EXPECT_EQ(dir.Read("OUT"), "new");
  EXPECT_EQ(ModeOf(dir / "OUT"), 0604u);
}

TEST(ReplacementFileTest, UncommittedLeavesTheOldFileAndNoTemporary) {
  TestDir dir;
  dir.Write("OUT", "old");
  {
    ReplacementFile file;
    std::string error;
    ASSERT_TRUE(CreateReplacement(dir / "OUT", ReplaceOptions(), &file, &error))
        << error;
    ASSERT_TRUE(WriteReplacement(&file, "new", 3, &error)) << error;
    // Beside OUT, at most its temporary, where the host must name it.
    const std::set<std::string> during = dir.Contents();
    EXPECT_EQ(during.count("OUT"), 1u);
    for (const std::string& name : during) {
      if (name != "OUT") {
        EXPECT_EQ(name.rfind(".OUT.", 0), 0u) << name;
      }
    }
    EXPECT_LE(during.size(), 2u);
  }
  EXPECT_EQ(dir.Read("OUT"), "old");
  EXPECT_EQ(dir.Contents(), std::set<std::string>{"OUT"});
}

TEST(ReplacementFileTest, SymbolicLinksStayAndTheirFileIsReplaced) {
  TestDir dir;
  dir.Write("real/FILE", "old");
  std::filesystem::create_symlink("real/FILE", dir / "HOP");
  std::filesystem::create_symlink("HOP", dir / "OUT");
  std::filesystem::create_symlink("real/NEW", dir / "DANGLING");
  std::string error;
  EXPECT_TRUE(Replace(dir, "new", &error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "OUT"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "HOP"));
  EXPECT_EQ(dir.Read("real/FILE"), "new");

  ReplacementFile dangling;
  std::string note;
  ASSERT_TRUE(
      CreateReplacement(dir / "DANGLING", ReplaceOptions(), &dangling, &error))
      << error;
  ASSERT_EQ(CommitReplacement(&dangling, &note, &error),
            CommitStatus::kCommitted)
      << error;
  EXPECT_EQ(dir.Read("real/NEW"), "");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "DANGLING"));
}

TEST(ReplacementFileTest, RefusesWhatItMustNotReplace) {
  TestDir dir;
  std::filesystem::create_directory(dir / "OUT");
  std::filesystem::create_symlink("LOOP", dir / "LOOP");
  const struct {
    std::string destination;
    std::string error;
  } cases[] = {
      {dir / "OUT", "cannot replace '" + (dir / "OUT") + "': Is a directory"},
      {"/dev/null", "cannot replace '/dev/null': not a regular file"},
      {dir / "LOOP", "cannot create '" + (dir / "LOOP") +
                         "': Too many levels of symbolic links"},
      {dir / "NO/OUT",
       "cannot create '" + (dir / "NO/OUT") + "': No such file or directory"},
  };
  for (const auto& c : cases) {
    ReplacementFile file;
    std::string error, foreseen;
    EXPECT_FALSE(
        CreateReplacement(c.destination, ReplaceOptions(), &file, &error));
    EXPECT_EQ(error, c.error);
    // Foreseen alike, writing nothing.
    EXPECT_FALSE(
        MayCreateReplacement(c.destination, ReplaceOptions(), &foreseen));
    EXPECT_EQ(foreseen, c.error);
  }
  EXPECT_EQ(dir.Contents(), (std::set<std::string>{"LOOP", "OUT/"}));
  std::string error;
  EXPECT_TRUE(MayCreateReplacement(dir / "NEW", ReplaceOptions(), &error));
  EXPECT_EQ(dir.Contents(), (std::set<std::string>{"LOOP", "OUT/"}));
}

// A file that is to be kept needs no rights of its own, and is never
// replaced: the commit says that it exists.
TEST(ReplacementFileTest, AFileToBeKeptIsKept) {
  TestDir dir;
  dir.Write("OUT", "old");
  ASSERT_EQ(chmod((dir / "OUT").c_str(), 0444), 0);
  ReplaceOptions keep;
  keep.replace_existing = false;
  ReplacementFile file;
  std::string error, note;
  ASSERT_TRUE(CreateReplacement(dir / "OUT", keep, &file, &error)) << error;
  ASSERT_TRUE(WriteReplacement(&file, "new", 3, &error)) << error;
  EXPECT_EQ(CommitReplacement(&file, &note, &error), CommitStatus::kExists);
  EXPECT_EQ(dir.Read("OUT"), "old");
}

}  // namespace

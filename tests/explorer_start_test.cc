#include "frontend/explorer_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_dir.h"

namespace {

TEST(ExplorerStartTest, TheGivenFilesFolderIsWorkedIn) {
  const struct {
    std::vector<std::string> arguments;
    std::string folder;
  } cases[] = {
      {{"sonabind.exe", "C:\\Users\\Kim\\Desktop\\GAME.LST"},
       "C:\\Users\\Kim\\Desktop\\"},
      {{"sonabind.exe", "\\\\server\\share\\GAME.LST", "C:\\OTHER\\X.LST"},
       "\\\\server\\share\\"},
      {{"sonadump.exe", "D:/banks/MORSE.DAT"}, "D:/banks/"},
      {{"sonabind.exe", "C:\\GAME.LST"}, "C:\\"},
      {{"sonabind.exe", "GAME.LST"}, ""},  // from a prompt: stays
      {{"sonabind.exe"}, ""},              // a double click: stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GivenFileFolder(c.arguments), c.folder) << c.arguments.back();
  }
}

// Run from the test's own folder, which each case leaves as it found it.
class ExplorerStartInFolder : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::current_path(before); }
  const std::filesystem::path before = std::filesystem::current_path();
  TestDir dir;
};

TEST_F(ExplorerStartInFolder, AnOwnWindowWorksBesideTheFileAndAsksForAKey) {
  dir.Write("GAME/GAME.LST", "DIT\r\n");
  testing::internal::CaptureStderr();
  {
    const ExplorerStart started("sonabind", {"sonabind", dir / "GAME/GAME.LST"},
                                true);
    EXPECT_EQ(std::filesystem::current_path(),
              std::filesystem::path(dir / "GAME"));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "sonabind: press a key to close this window\n");
}

TEST_F(ExplorerStartInFolder, FromAConsoleNothingChanges) {
  dir.Write("GAME/GAME.LST", "DIT\r\n");
  testing::internal::CaptureStderr();
  {
    const ExplorerStart started("sonabind", {"sonabind", dir / "GAME/GAME.LST"},
                                false);
    EXPECT_EQ(std::filesystem::current_path(), before);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ExplorerStartInFolder, AFolderThatCannotBeWorkedInIsTold) {
  testing::internal::CaptureStderr();
  {
    const ExplorerStart started("sonadump", {"sonadump", dir / "GONE/BANK"},
                                true);
    EXPECT_EQ(std::filesystem::current_path(), before);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "sonadump: cannot work in '" + (dir / "GONE/") +
                "': No such file or directory\n"
                "sonadump: press a key to close this window\n");
}

}  // namespace

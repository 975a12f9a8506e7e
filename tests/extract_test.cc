#include "extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_dir.h"

namespace {

TEST(ExtractTest, NamesStayInsideTheFolder) {
  const struct {
    std::string clip_name;
    std::string file;
  } cases[] = {
      {"DIT", "DIT.WAV"},
      {"CLIPS\\DIT", "DIT.WAV"},
      {"../../etc/passwd", "passwd.WAV"},
      {"/abs/path/X", "X.WAV"},
      {"C:\\SOUNDS\\Y", "Y.WAV"},
      {"C:Z", "Z.WAV"},
      {"..", "007.WAV"},
      {"a\\..", "007.WAV"},
      {".", "007.WAV"},
      {"", "007.WAV"},
      {"dir\\", "007.WAV"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractedClipName(c.clip_name, 7), c.file) << c.clip_name;
  }
  EXPECT_EQ(NumberedClipName(1), "001.WAV");
  EXPECT_EQ(NumberedClipName(12345), "12345.WAV");
}

TEST(ExtractTest, OverwritesOnlyWhenAskedAndNeverThroughALink) {
  TestDir dir;
  const unsigned char data[] = {'n', 'e', 'w'};
  std::string note, error;
  dir.Write("out/A.WAV", "old");
  dir.Write("outside", "precious");
  std::filesystem::create_symlink(dir / "outside", dir / "out/L.WAV");

  EXPECT_EQ(WriteClipFile(dir / "out", "A.WAV", data, 3, false, &note, &error),
            ExtractStatus::kExists);
  EXPECT_EQ(dir.Read("out/A.WAV"), "old");
  EXPECT_EQ(WriteClipFile(dir / "out", "L.WAV", data, 3, false, &note, &error),
            ExtractStatus::kExists);

  EXPECT_EQ(WriteClipFile(dir / "out", "A.WAV", data, 3, true, &note, &error),
            ExtractStatus::kWritten);
  EXPECT_EQ(dir.Read("out/A.WAV"), "new");
  EXPECT_EQ(WriteClipFile(dir / "out", "L.WAV", data, 3, true, &note, &error),
            ExtractStatus::kWritten);
  EXPECT_EQ(dir.Read("outside"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/L.WAV"));
  EXPECT_EQ(dir.Read("out/L.WAV"), "new");

  EXPECT_EQ(WriteClipFile(dir / "none", "B.WAV", data, 3, false, &note, &error),
            ExtractStatus::kError);
  EXPECT_EQ(error, "cannot create '" + (dir / "none/B.WAV") +
                       "': No such file or directory");
}

}  // namespace

#include "sonadump/extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "recording_sink.h"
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
      // Safe on Windows too: no refused characters or control bytes...
      {"a<b>c\"d|e?f*g", "a_b_c_d_e_f_g.WAV"},
      {std::string("tab\there\x7f\x1a", 10), "tab_here__.WAV"},
      // ...and no device names, with or without an extension.
      {"CON", "CON_.WAV"},
      {"nul.txt", "nul_.txt.WAV"},
      {"LPT9", "LPT9_.WAV"},
      {"com1 .x", "com1 _.x.WAV"},
      {"CONSOLE", "CONSOLE.WAV"},
      {"COM0", "COM0_.WAV"},
      {"lpt0.x.y", "lpt0_.x.y.WAV"},
      {"NUL. .txt", "NUL_. .txt.WAV"},
      {"conin$", "conin$_.WAV"},
      {"COM10", "COM10.WAV"},
      {std::string(300, 'x'), std::string(240, 'x') + ".WAV"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractedClipName(c.clip_name, 7, CodePage::k437), c.file)
        << c.clip_name;
  }
  // The superscript digits of a code page make device names too.
  const struct {
    std::string clip_name;
    CodePage code_page;
    std::string file;
  } superscripts[] = {
      {"COM\xFD", CodePage::k437, "COM\xC2\xB2_.WAV"},
      {"com\xFB.x", CodePage::k850, "com\xC2\xB9_.x.WAV"},
      {"LPT\xFC", CodePage::k850, "LPT\xC2\xB3_.WAV"},
      {"LPT\xB2", CodePage::k1252, "LPT\xC2\xB2_.WAV"},
      {"COM\xB9", CodePage::k437, "COM\xE2\x95\xA3.WAV"},  // not a digit
  };
  for (const auto& c : superscripts) {
    EXPECT_EQ(ExtractedClipName(c.clip_name, 7, c.code_page), c.file)
        << c.clip_name;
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
  // A file that holds the bytes already is kept, -f or not.
  for (const bool overwrite : {false, true}) {
    EXPECT_EQ(
        WriteClipFile(dir / "out", "A.WAV", data, 3, overwrite, &note, &error),
        ExtractStatus::kUnchanged);
  }

  EXPECT_EQ(WriteClipFile(dir / "none", "B.WAV", data, 3, false, &note, &error),
            ExtractStatus::kError);
  EXPECT_EQ(error, "cannot create '" + (dir / "none/B.WAV") +
                       "': No such file or directory");
}

// Extracts clips under the given names, as records of a bank; returns the
// names used.
std::vector<std::string> ExtractAll(
    Extraction* extraction,
    const std::vector<std::pair<const char*, std::string>>& clips,
    std::vector<ExtractStatus>* statuses, Findings* findings) {
  std::vector<std::string> names;
  std::uint64_t number = 0;
  for (const auto& [name, bytes] : clips) {
    ClipRecord record;
    record.number = ++number;
    record.data = reinterpret_cast<const unsigned char*>(bytes.data());
    record.size = record.present = bytes.size();
    const std::string clip_name = name != nullptr ? name : "";
    std::string file_name, error;
    statuses->push_back(ExtractClip(extraction, record,
                                    name != nullptr ? &clip_name : nullptr,
                                    &file_name, findings, &error));
    EXPECT_EQ(error, "");
    names.push_back(file_name);
  }
  return names;
}

// Clips whose names end alike, and repeats: the names that ExtractClip
// gives, each named at once.
std::vector<std::pair<const char*, std::string>> Alike() {
  return {{"SND\\A", "one"}, {"other\\a", "two"}, {"SND\\A", "one"},
          {"A", "two"},      {nullptr, "three"},  {"A~2", "four"}};
}

TEST(ExtractTest, NamesThatEndAlikeStayApartAndRepeatsAreWrittenOnce) {
  TestDir dir;
  RecordingSink messages;
  RunFiles files(&messages);
  Extraction extraction;
  std::string error;
  ASSERT_TRUE(StartExtraction(dir / "out", false, CodePage::k437, &files,
                              &extraction, &error));
  extraction.batch = 1;
  std::vector<ExtractStatus> statuses;
  Findings findings(&messages);
  const std::vector<std::string> names =
      ExtractAll(&extraction, Alike(), &statuses, &findings);
  EXPECT_EQ(names,
            (std::vector<std::string>{"A.WAV", "a~2.WAV", "A.WAV", "a~2.WAV",
                                      "005.WAV", "A~2~2.WAV"}));
  using S = ExtractStatus;
  EXPECT_EQ(statuses, (std::vector<S>{S::kWritten, S::kWritten, S::kShared,
                                      S::kShared, S::kWritten, S::kWritten}));
  EXPECT_EQ(dir.Read("out/A.WAV"), "one");
  EXPECT_EQ(dir.Read("out/a~2.WAV"), "two");
  EXPECT_EQ(FinishExtraction(&extraction, &findings, &error), S::kWritten);
  EXPECT_EQ(messages.warned, "");
  EXPECT_FALSE(findings.any());
  EXPECT_EQ(dir.Read("out/MORSE.LST"),
            "A\r\na~2\r\nA\r\na~2\r\n005\r\nA~2~2\r\n");
  // A list already there is kept, like any file, unless overwriting.
  Extraction again;
  ASSERT_TRUE(StartExtraction(dir / "out", false, CodePage::k437, &files,
                              &again, &error));
  EXPECT_EQ(FinishExtraction(&again, &findings, &error), S::kExists);
  EXPECT_EQ(dir.Read("out/MORSE.LST").size(), 28u);
  EXPECT_EQ(messages.warned,
            "'" + (dir / "out") + "/MORSE.LST' exists; -f overwrites it\n");
  EXPECT_TRUE(findings.any());
  EXPECT_EQ(findings.problems(), std::vector<std::string>{});
}

// Clips named in batches, their data synced together, end as clips named
// one by one do: the same files, the same list, the same refusals.
TEST(ExtractTest, ClipsNamedInBatchesEndAsClipsNamedOneByOne) {
  std::vector<std::pair<const char*, std::string>> clips = Alike();
  for (std::size_t i = 0; i < 2 * kBatchClips + 30; ++i) {
    clips.emplace_back(i % 3 == 0 ? "KEPT" : "many", Bytes(100 + i, 9));
  }
  std::map<std::string, std::string> ends[2];
  std::string warned[2];
  for (const std::size_t batch : {std::size_t{1}, kBatchClips}) {
    TestDir dir;
    dir.Write("out/KEPT.WAV", "there before");
    RecordingSink messages;
    RunFiles files(&messages);
    Extraction extraction;
    std::string error;
    ASSERT_TRUE(StartExtraction(dir / "out", false, CodePage::k437, &files,
                                &extraction, &error));
    extraction.batch = batch;
    std::vector<ExtractStatus> statuses;
    Findings findings(&messages);
    ExtractAll(&extraction, clips, &statuses, &findings);
    EXPECT_EQ(FinishExtraction(&extraction, &findings, &error),
              ExtractStatus::kWritten)
        << error;
    const int end = batch == 1 ? 0 : 1;
    for (const std::string& name : dir.Contents()) {
      if (name.back() != '/') ends[end][name] = dir.Read(name);
    }
    warned[end] = messages.warned;
    for (std::size_t at;
         (at = warned[end].find(dir.path())) != std::string::npos;) {
      warned[end].replace(at, dir.path().size(), "DIR");
    }
    if (batch > 1) {
      EXPECT_EQ(
          std::count(statuses.begin(), statuses.end(), ExtractStatus::kPending),
          static_cast<long>(statuses.size() - 2));  // two batches named
    }
  }
  EXPECT_EQ(ends[1], ends[0]);
  EXPECT_EQ(warned[1], warned[0]);
  EXPECT_NE(warned[0].find("KEPT.WAV' exists"), std::string::npos);
}

}  // namespace

#include "sonabind/sonabind.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "frontend/words.h"
#include "recording_sink.h"
#include "test_dir.h"

namespace {

// Build as another host runs it: the bank in memory, the messages kept.
struct BuildRun {
  int status = -1;
  std::string printed;
  std::string warned;
  std::string error;
  std::string bank;
};

BuildRun BuildInMemory(const std::string& list_path) {
  BankInMemory bank;
  RecordingSink messages;
  BuildRun run;
  run.status = Build(list_path, CodePage::k437, &bank, &messages, &run.error);
  run.printed = messages.printed;
  run.warned = messages.warned;
  run.bank = bank.bytes();
  return run;
}

TEST(SonabindTest, BuildTellsItsSinksWhatTheToolPrints) {
  TestDir dir;
  const std::string a = Bytes(10, 1), big = Bytes(60000, 2);
  dir.Write("A.WAV", a);
  dir.Write("sounds/BIG.WAV", big);
  // Names with folders, as a list may hold them; looked up from here.
  const std::string root = dir.path() + "/";
  const struct {
    const char* what;
    std::string list;
    int status;
    std::string printed;
    std::string warned;
    std::string bank;
  } cases[] = {
      {"every clip", root + "A\r\n" + root + "SOUNDS\\big\r\n", kExitAllStored,
       "Ok.\n",
       "'" + root +
           "SOUNDS\\big.WAV' holds 60000 bytes; only the first 50000 "
           "are stored\n",
       RecordOf(a) + RecordOf(big.substr(0, 50000))},
      {"a clip missing", root + "A\n" + root + "GONE\n" + root + "A\n",
       kExitStoppedAtClip, "Couldn't find " + root + "GONE.WAV!\nOk.\n",
       "line 2 of '" + root + "LIST': cannot find '" + root + "GONE.WAV'\n",
       RecordOf(a)},
      {"an empty list", "", kExitAllStored, "Ok.\n", "", ""},
  };
  for (const auto& c : cases) {
    dir.Write("LIST", c.list);
    const BuildRun run = BuildInMemory(dir / "LIST");
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.printed, c.printed) << c.what;
    EXPECT_EQ(run.warned, c.warned) << c.what;
    EXPECT_TRUE(run.bank == c.bank) << c.what << ": " << run.bank.size();
    EXPECT_EQ(run.error, "") << c.what;
  }
}

TEST(SonabindTest, AListThatCannotBeOpenedIsFatalBeforeTheBankStarts) {
  TestDir dir;
  const BuildRun run = BuildInMemory(dir / "NONE.LST");
  EXPECT_EQ(run.status, kExitFatal);
  EXPECT_EQ(run.error, "cannot open list file '" + (dir / "NONE.LST") +
                           "': No such file or directory");
  EXPECT_EQ(run.printed, "");
  EXPECT_EQ(run.bank, "");
}

// What the browser edition words its own way: where and why a run
// stopped, and each name's row with the names near one that finds nothing.
TEST(SonabindTest, ARunReportsWhereAndWhyItStoppedAndTheCheckEachName) {
  TestDir dir;
  for (const char* name : {"A.WAV", "T.WAV", "B.WAV"}) dir.Write(name, "x");
  const std::string root = dir.path() + "/";
  dir.Write("LIST", root + "A\r\n" + root + "TT\r\n" + root + "B \r\n");
  BankInMemory bank;
  RecordingSink messages;
  BuildReport report;
  std::string error;
  EXPECT_EQ(
      Build(dir / "LIST", CodePage::k437, &bank, &messages, &error, &report),
      kExitStoppedAtClip);
  EXPECT_EQ(report.clips, 1u);
  EXPECT_EQ(report.stop_line, 2u);
  EXPECT_EQ(report.stop_file, root + "TT.WAV");
  EXPECT_FALSE(report.stop_unreadable);
  EXPECT_EQ(report.stop_cause, "did you mean '" + root + "T'?");
  std::vector<CheckedName> rows;
  EXPECT_EQ(CheckNames(
                dir / "LIST", CodePage::k437,
                [&rows](const CheckedName& row) { rows.push_back(row); },
                &messages, &error),
            kExitStoppedAtClip);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].found);
  EXPECT_EQ(rows[0].format, "data");
  EXPECT_EQ(rows[0].file_size, 1u);
  EXPECT_FALSE(rows[1].found);
  EXPECT_EQ(rows[1].near_names, std::vector<std::string>{root + "T"});
  EXPECT_EQ(rows[2].name, root + "B ");
  EXPECT_EQ(rows[2].why_not_found, "cannot find '" + root +
                                       "B .WAV': the name ends in a space; '" +
                                       root + "B.WAV' is there");
  EXPECT_EQ(rows[2].near_names.at(0), root + "B");
}

// A host that has another way to choose the code page than the setting
// gives its own advice.
TEST(SonabindTest, TheCodePageAdviceIsTheHosts) {
  class PageLike final : public MessageSink {
   public:
    void Print(std::string_view) override {}
    void Warn(const std::string& message) override { warned += message; }
    std::string Shown(const std::string& name) const override { return name; }
    std::string CodePageAdvice(const std::vector<int>& numbers) const override {
      return "choose " + CodePagesOr(numbers);
    }
    std::string warned;
  };
  TestDir dir;
  dir.Write("\xC3\x90.WAV", "x");  // Ð, which is 0xD1 in code page 850
  dir.Write("LIST", dir.path() + "/\xD1\r\n");
  BankInMemory bank;
  PageLike page;
  RecordingSink tool;
  std::string error;
  EXPECT_EQ(Build(dir / "LIST", CodePage::k437, &bank, &page, &error),
            kExitStoppedAtClip);
  EXPECT_NE(page.warned.find("which is there: choose 850"), std::string::npos)
      << page.warned;
  EXPECT_EQ(Build(dir / "LIST", CodePage::k437, &bank, &tool, &error),
            kExitStoppedAtClip);
  EXPECT_NE(tool.warned.find("which is there: run with SONABIND_CODEPAGE=850"),
            std::string::npos)
      << tool.warned;
}

}  // namespace

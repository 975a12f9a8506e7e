#include "sonabind/sonabind.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace

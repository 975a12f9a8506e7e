// The real sonabind keeps whatever a run replaces, however the folder is
// laid out: a MORSE.BAK or MORSE.DAT that is a link, a bank in another
// case, a file in the bank's name that is no bank, a FIFO or a device in
// either place, a folder that takes no new file; and --check says
// beforehand where a run would fail. No case loses a byte of the keeper's
// bank.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

class BankKeeping : public ::testing::Test {
 protected:
  // Ten clips and their bank, MORSE.DAT; lists of one clip and of a typo.
  void SetUp() override {
    std::string list;
    for (unsigned i = 0; i < 10; ++i) {
      clips.push_back(Bytes(100 + i, i));
      dir.Write("C" + std::to_string(i) + ".WAV", clips.back());
      list += "C" + std::to_string(i) + "\r\n";
      good_bank += RecordOf(clips.back());
    }
    dir.Write("TEN.LST", list);
    dir.Write("ONE.LST", "C0\r\n");
    dir.Write("TYPO.LST", "C0\r\nCX1\r\n");
    dir.Write("MORSE.DAT", good_bank);
  }

  ToolResult Run(const std::vector<std::string>& args) {
    ToolOptions options = run_as;
    options.timeout_seconds = 20;  // a FIFO waited on fails the test
    return RunTool(Tool::kSonabind, dir, args, options);
  }

  TestDir dir;
  std::vector<std::string> clips;
  std::string good_bank;
  ToolOptions run_as;
};

// A MORSE.BAK that leads to the bank itself becomes a copy of it: the
// copy can't follow the link onto the bank that the commit replaces.
TEST_F(BankKeeping, AMorseBakThatIsTheBankBecomesACopyOfIt) {
  REQUIRE(Feature::kSymbolicLinks);
  const struct {
    const char* what;
    void (*make)(const TestDir& here);
    const char* told;
  } cases[] = {
      {"a link",
       [](const TestDir& here) {
         fs::create_symlink("MORSE.DAT", here / "MORSE.BAK");
       },
       ", in place of a link to it"},
      {"an absolute link",
       [](const TestDir& here) {
         fs::create_symlink(here / "MORSE.DAT", here / "MORSE.BAK");
       },
       ", in place of a link to it"},
      {"a hard link",
       [](const TestDir& here) {
         fs::create_hard_link(here / "MORSE.DAT", here / "MORSE.BAK");
       },
       ""},
  };
  for (const auto& c : cases) {
    dir.Write("MORSE.DAT", good_bank);
    fs::remove(dir / "MORSE.BAK");
    c.make(dir);
    const ToolResult result = Run({"ONE.LST"});
    EXPECT_EQ(result.out, "Ok.\n") << c.what;
    EXPECT_EQ(result.err,
              std::string("sonabind: MORSE.DAT now holds the 1 clip of "
                          "'ONE.LST'; the previous bank (10 clips) is kept as "
                          "MORSE.BAK") +
                  c.told + "\n")
        << c.what;
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_TRUE(dir.Read("MORSE.BAK") == good_bank) << c.what;
    EXPECT_FALSE(fs::is_symlink(dir / "MORSE.BAK")) << c.what;
    EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf(clips[0])) << c.what;
  }
}

// A MORSE.DAT that is a link to MORSE.BAK makes MORSE.BAK the bank: a run
// that would have to keep it there can't, and leaves it as it was.
TEST_F(BankKeeping, ABankThatIsMorseBakItselfIsLeftAsItWas) {
  REQUIRE(Feature::kSymbolicLinks);
  fs::rename(dir / "MORSE.DAT", dir / "MORSE.BAK");
  fs::create_symlink("MORSE.BAK", dir / "MORSE.DAT");
  const ToolResult result = Run({"TYPO.LST"});
  EXPECT_EQ(result.out, "Couldn't find CX1.WAV!\n");
  EXPECT_EQ(result.err,
            "sonabind: line 2 of 'TYPO.LST': cannot find 'CX1.WAV': did you "
            "mean 'C1'?\n"
            "sonabind: cannot keep the previous bank (10 clips) as MORSE.BAK: "
            "'MORSE.DAT' is a link to 'MORSE.BAK', so MORSE.BAK is the bank "
            "itself; MORSE.DAT is left as it was: mend line 2 of 'TYPO.LST' "
            "first (did you mean 'C1'?)\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_TRUE(dir.Read("MORSE.BAK") == good_bank);
  EXPECT_TRUE(fs::is_symlink(dir / "MORSE.DAT"));
  // A run that shrinks nothing writes through the link, as links are.
  EXPECT_EQ(Run({"TEN.LST"}).status, 0);
  EXPECT_TRUE(dir.Read("MORSE.BAK") == good_bank);
}

// A file counts as a bank only when it walks as one: another program's
// MORSE.DAT is kept before it is replaced, and a damaged MORSE.BAK
// outranks no bank.
TEST_F(BankKeeping, AFileThatIsNoBankIsKeptAndOutranksNone) {
  const std::string text = "a high score table of another program\r\n";
  const std::string zeros(64, '\0');
  const struct {
    const char* what;
    std::string bank, backup;  // before the run, "" for none
    const char* list;
    std::string told;
    std::string bank_after;
    std::string backup_after;
  } cases[] = {
      {"a damaged MORSE.BAK", good_bank, zeros, "ONE.LST",
       "MORSE.DAT now holds the 1 clip of 'ONE.LST'; the previous bank (10 "
       "clips) is kept as MORSE.BAK, in place of a file that was no bank (the "
       "file holds nothing but zero bytes)",
       RecordOf(clips[0]), good_bank},
      {"another program's MORSE.DAT", text, "", "TEN.LST",
       "MORSE.DAT now holds the 10 clips of 'TEN.LST'; the file it replaced is "
       "no bank (record 1 runs past the end of the file) and is kept as "
       "MORSE.BAK",
       good_bank, text},
      {"another program's MORSE.DAT, a bank in MORSE.BAK", text, good_bank,
       "ONE.LST",
       "MORSE.DAT now holds the 1 clip of 'ONE.LST'; the file it replaced is "
       "no bank (record 1 runs past the end of the file) and is not kept: "
       "MORSE.BAK holds a bank (10 clips)",
       RecordOf(clips[0]), good_bank},
      {"a MORSE.DAT of nothing but zero bytes", zeros, "", "TEN.LST",
       "MORSE.DAT now holds the 10 clips of 'TEN.LST'; the file it replaced is "
       "no bank (the file holds nothing but zero bytes) and is kept as "
       "MORSE.BAK",
       good_bank, zeros},
      {"a bank of a count above 50,000",
       std::string("\x51\xC3", 2) + Bytes(50001), "", "ONE.LST",
       "MORSE.DAT now holds the 1 clip of 'ONE.LST'; the file it replaced is "
       "no bank (record 1 counts 50001 bytes, more than a clip holds) and is "
       "kept as MORSE.BAK",
       RecordOf(clips[0]), std::string("\x51\xC3", 2) + Bytes(50001)},
  };
  for (const auto& c : cases) {
    dir.Write("MORSE.DAT", c.bank);
    fs::remove(dir / "MORSE.BAK");
    if (!c.backup.empty()) dir.Write("MORSE.BAK", c.backup);
    const ToolResult result = Run({c.list});
    EXPECT_EQ(result.err, "sonabind: " + c.told + "\n") << c.what;
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_TRUE(dir.Read("MORSE.DAT") == c.bank_after) << c.what;
    EXPECT_TRUE(dir.Read("MORSE.BAK") == c.backup_after) << c.what;
  }
}

// DOS has one file where a Linux copy of its folder may hold "morse.dat":
// that is the bank, and two such files are refused.
TEST_F(BankKeeping, ABankInAnotherCaseIsTheBank) {
  REQUIRE(Feature::kNamesDifferingInCase);
  fs::rename(dir / "MORSE.DAT", dir / "morse.dat");
  const ToolResult typo = Run({"TYPO.LST"});
  EXPECT_EQ(typo.err,
            "sonabind: line 2 of 'TYPO.LST': cannot find 'CX1.WAV': did you "
            "mean 'C1'?\n"
            "sonabind: morse.dat now holds the 1 clip before line 2; the "
            "previous bank (10 clips) is kept as MORSE.BAK\n");
  EXPECT_EQ(typo.status, 1);
  EXPECT_TRUE(dir.Read("morse.dat") == RecordOf(clips[0]));
  EXPECT_TRUE(dir.Read("MORSE.BAK") == good_bank);
  EXPECT_EQ(dir.Contents().count("MORSE.DAT"), 0u);

  // MORSE.BAK in another case is MORSE.BAK: it gives way to a larger bank
  // under its own name, and a larger one stays.
  fs::rename(dir / "MORSE.BAK", dir / "Morse.Bak");
  dir.Write("Morse.Bak", RecordOf(clips[0]));
  dir.Write("morse.dat", good_bank);
  const ToolResult kept = Run({"TYPO.LST"});
  EXPECT_EQ(kept.err.substr(kept.err.find('\n') + 1),
            "sonabind: morse.dat now holds the 1 clip before line 2; the "
            "previous bank (10 clips) is kept as Morse.Bak\n");
  EXPECT_TRUE(dir.Read("Morse.Bak") == good_bank);
  std::string five;
  for (unsigned i = 0; i < 5; ++i) five += RecordOf(clips[i]);
  dir.Write("morse.dat", five);
  const ToolResult let_go = Run({"TYPO.LST"});
  EXPECT_EQ(let_go.err.substr(let_go.err.find('\n') + 1),
            "sonabind: morse.dat now holds the 1 clip before line 2; the bank "
            "it replaced (5 clips) is not kept: Morse.Bak holds a larger one "
            "(10 clips)\n");
  EXPECT_TRUE(dir.Read("Morse.Bak") == good_bank);
  EXPECT_EQ(dir.Contents().count("MORSE.BAK"), 0u);

  // Two banks: no run can tell which one is meant.
  dir.Write("MORSE.DAT", good_bank);
  const Contents before = dir.Contents();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"TEN.LST"},
        std::vector<std::string>{"--check", "TEN.LST"}}) {
    const ToolResult two = Run(args);
    const std::string told =
        "both 'MORSE.DAT' and 'morse.dat' are here, and DOS takes them for "
        "one file: rename the one that is not the bank";
    if (args.size() == 1) {
      EXPECT_EQ(two.out, "");
      EXPECT_EQ(two.err, "sonabind: " + told + "\n");
      EXPECT_EQ(two.status, 3);
    } else {
      EXPECT_NE(
          two.out.find("; but no run here can write the bank: " + told + "\n"),
          std::string::npos)
          << two.out;
      EXPECT_EQ(two.status, 1);
    }
    EXPECT_EQ(dir.Contents(), before);
    EXPECT_TRUE(dir.Read("MORSE.DAT") == good_bank);
  }
}

// A FIFO in the bank's place or MORSE.BAK's is no bank: refused at once,
// never waited on, whoever planted it.
TEST_F(BankKeeping, AFifoIsRefusedAndNeverWaitedOn) {
  REQUIRE(Feature::kFifos);
  ASSERT_EQ(mkfifo((dir / "MORSE.BAK").c_str(), 0666), 0);
  const ToolResult backup = Run({"TYPO.LST"});
  EXPECT_EQ(backup.out, "Couldn't find CX1.WAV!\n");
  EXPECT_NE(backup.err.find("sonabind: cannot keep the previous bank (10 "
                            "clips) as MORSE.BAK: 'MORSE.BAK' is not a regular "
                            "file; MORSE.DAT is left as it was"),
            std::string::npos)
      << backup.err;
  EXPECT_EQ(backup.status, 3);
  EXPECT_TRUE(dir.Read("MORSE.DAT") == good_bank);
  // A run that keeps nothing never looks at MORSE.BAK.
  EXPECT_EQ(Run({"TEN.LST"}).status, 0);

  fs::remove(dir / "MORSE.DAT");
  ASSERT_EQ(mkfifo((dir / "MORSE.DAT").c_str(), 0666), 0);
  const ToolResult bank = Run({"TEN.LST"});
  EXPECT_EQ(bank.err,
            "sonabind: cannot replace 'MORSE.DAT': not a regular file\n");
  EXPECT_EQ(bank.status, 3);
  const ToolResult check = Run({"--check", "TEN.LST"});
  EXPECT_NE(check.out.find("; but no run here can write the bank: cannot "
                           "replace 'MORSE.DAT': not a regular file\n"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.status, 1);
}

// A device in the bank's place (through a link) or in MORSE.BAK's is no
// bank: refused at once, never read, however long it would give bytes.
TEST_F(BankKeeping, ADeviceIsRefusedAndNeverRead) {
  REQUIRE(Feature::kSymbolicLinks);
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    fs::remove(dir / "MORSE.DAT");
    fs::create_symlink(device, dir / "MORSE.DAT");
    // A shrinking run reads the bank it replaces, to count its clips.
    for (const char* list : {"ONE.LST", "TEN.LST"}) {
      const ToolResult run = Run({list});
      EXPECT_EQ(run.out, "") << device << " " << list;
      EXPECT_EQ(run.err,
                "sonabind: cannot replace 'MORSE.DAT': not a regular file\n")
          << device << " " << list;
      EXPECT_EQ(run.status, 3) << device << " " << list;
    }
    const ToolResult check = Run({"--check", "ONE.LST"});
    EXPECT_NE(check.out.find("; but no run here can write the bank: cannot "
                             "replace 'MORSE.DAT': not a regular file\n"),
              std::string::npos)
        << check.out;
    EXPECT_EQ(check.status, 1) << device;
    EXPECT_EQ(dir.Contents().count("MORSE.BAK"), 0u) << device;
  }
  fs::remove(dir / "MORSE.DAT");
  dir.Write("MORSE.DAT", good_bank);
  // A device node as MORSE.BAK, which only root can make.
  if (mknod((dir / "MORSE.BAK").c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0) {
    GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
  }
  const ToolResult backup = Run({"TYPO.LST"});
  EXPECT_EQ(backup.out, "Couldn't find CX1.WAV!\n");
  EXPECT_NE(backup.err.find("sonabind: cannot keep the previous bank (10 "
                            "clips) as MORSE.BAK: 'MORSE.BAK' is not a regular "
                            "file; MORSE.DAT is left as it was"),
            std::string::npos)
      << backup.err;
  EXPECT_EQ(backup.status, 3);
  EXPECT_TRUE(dir.Read("MORSE.DAT") == good_bank);
}

// Another user's link or FIFO in a shared folder (sticky, world-writable)
// is not followed or waited on, and the keeper's bank stays whole.
using BankKeepingAsNobody = AsNobody<BankKeeping>;

TEST_F(BankKeepingAsNobody, WhatAnotherUserPlantsInASharedFolderCostsNothing) {
  REQUIRE(Feature::kSymbolicLinks);
  REQUIRE(Feature::kFifos);
  dir.Write("shared/C0.WAV", clips[0]);
  dir.Write("shared/C1.WAV", clips[1]);
  dir.Write("shared/TYPO.LST", "C0\r\nCX1\r\n");
  dir.Write("shared/MORSE.DAT", good_bank);
  dir.Write("victim", "precious");
  ASSERT_EQ(chown((dir / "shared/MORSE.DAT").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
  run_as = options;
  run_as.folder = "shared";
  const struct {
    const char* what;
    void (*plant)(const TestDir& here);
  } cases[] = {
      {"a link to the bank",
       [](const TestDir& here) {
         fs::create_symlink("MORSE.DAT", here / "shared/MORSE.BAK");
       }},
      {"a link elsewhere",
       [](const TestDir& here) {
         fs::create_symlink("../victim", here / "shared/MORSE.BAK");
       }},
      {"a FIFO",
       [](const TestDir& here) {
         ASSERT_EQ(mkfifo((here / "shared/MORSE.BAK").c_str(), 0666), 0);
       }},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "shared/MORSE.BAK");
    c.plant(dir);
    // Owned by neither the user nor the folder's owner.
    ASSERT_EQ(lchown((dir / "shared/MORSE.BAK").c_str(), 1, 1), 0) << c.what;
    const ToolResult result = Run({"TYPO.LST"});
    EXPECT_EQ(result.status, 3) << c.what << ": " << result.err;
    EXPECT_NE(result.err.find("MORSE.DAT is left as it was"), std::string::npos)
        << c.what << ": " << result.err;
    EXPECT_TRUE(dir.Read("shared/MORSE.DAT") == good_bank) << c.what;
    EXPECT_EQ(dir.Read("victim"), "precious") << c.what;
  }
}

// Where the folder takes no new file, --check says what a run will meet,
// and the run leaves the bank as it was, advising no step that loses it.
using BankKeepingInAFolderOfRoots = AsNobody<BankKeeping>;

TEST_F(BankKeepingInAFolderOfRoots, CheckForeseesWhatARunCanNotWrite) {
  dir.Write("banks/C0.WAV", clips[0]);
  dir.Write("banks/ONE.LST", "C0\r\n");
  dir.Write("banks/TWO.LST", "C0\r\nC0\r\n");
  const std::string two = RecordOf(clips[0]) + RecordOf(clips[0]);
  run_as = options;
  run_as.folder = "banks";
  const struct {
    const char* what;
    mode_t bank_mode;  // 0: no bank
    const char* list;
    std::string summary;  // --check's last line
    std::string err;      // the run's last message, "" where it commits
  } cases[] = {
      {"no bank, and no new file", 0, "ONE.LST",
       "1 name: every file found; a run packs 1 clip; but no run here can "
       "write the bank: cannot create 'MORSE.DAT': Permission denied",
       "cannot create 'MORSE.DAT': Permission denied"},
      {"a bank that can't be rewritten", 0644, "TWO.LST",
       "2 names: every file found; a run packs 2 clips; but no run here can "
       "write the bank: cannot replace 'MORSE.DAT': Permission denied",
       "cannot replace 'MORSE.DAT': Permission denied"},
      {"a bank rewritten in place", 0666, "TWO.LST",
       "2 names: every file found; a run packs 2 clips", ""},
      {"a bank that would shrink", 0666, "ONE.LST",
       "1 name: every file found; a run packs 1 clip; but no run here can "
       "keep the previous bank (2 clips) as MORSE.BAK (cannot create "
       "'MORSE.BAK': Permission denied): it leaves MORSE.DAT as it was",
       "cannot keep the previous bank (2 clips) as MORSE.BAK: cannot create "
       "'MORSE.BAK': Permission denied; MORSE.DAT is left as it was"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(chmod((dir / "banks").c_str(), 0777), 0);
    fs::remove(dir / "banks/MORSE.DAT");
    if (c.bank_mode != 0) {
      dir.Write("banks/MORSE.DAT", two);
      ASSERT_EQ(chmod((dir / "banks/MORSE.DAT").c_str(), c.bank_mode), 0);
    }
    ASSERT_EQ(chmod((dir / "banks").c_str(), 0755), 0);
    const ToolResult check = Run({"--check", c.list});
    EXPECT_EQ(check.out.substr(check.out.rfind('\n', check.out.size() - 2) + 1),
              c.summary + "\n")
        << c.what;
    EXPECT_EQ(check.status, c.err.empty() ? 0 : 1) << c.what;
    const ToolResult run = Run({c.list});
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 3) << c.what;
    if (!c.err.empty()) {
      EXPECT_EQ(run.err.substr(run.err.rfind("sonabind: ")),
                "sonabind: " + c.err + "\n")
          << c.what;
      EXPECT_TRUE(c.bank_mode == 0 || dir.Read("banks/MORSE.DAT") == two)
          << c.what;
    }
    EXPECT_EQ(dir.Contents().count("banks/MORSE.BAK"), 0u) << c.what;
  }
}

}  // namespace

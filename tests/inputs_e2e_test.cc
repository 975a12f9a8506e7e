// What a run reads, no run writes: the real tools, in a temporary folder,
// never write onto a file they read, whatever name leads there (a link, a
// second name, a redirection of the shell's), and never lose a bank that a
// clip emptied or cut, or that two runs at once would write. Every file
// the keeper had is compared byte for byte after each run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"
#include "wav_fixture.h"

namespace {

namespace fs = std::filesystem;

// Every file of a folder, by name: a link by what it leads to, a folder
// and a named pipe by what they are.
using Snapshot = std::map<std::string, std::string>;

class Inputs : public ::testing::Test {
 protected:
  // Ten clips and their bank, MORSE.DAT; lists of ten, one, a typo, and
  // twelve (the ten and two more).
  void SetUp() override {
    clips.clear();
    good_bank.clear();
    std::string list;
    for (unsigned i = 0; i < 10; ++i) {
      clips.push_back(Bytes(100 + i, i));
      dir.Write("C" + std::to_string(i) + ".WAV", clips.back());
      list += "C" + std::to_string(i) + "\r\n";
      good_bank += RecordOf(clips.back());
    }
    dir.Write("TEN.LST", list);
    dir.Write("TWELVE.LST", list + "C0\r\nC1\r\n");
    dir.Write("ONE.LST", "C0\r\n");
    dir.Write("TYPO.LST", "C0\r\nCX1\r\n");
    dir.Write("MORSE.DAT", good_bank);
  }

  Snapshot Take() const {
    Snapshot files;
    for (const std::string& name : dir.Contents()) {
      const fs::path path = dir / name;
      if (fs::is_symlink(path)) {
        files[name] = "link to " + fs::read_symlink(path).string();
      } else if (fs::is_fifo(path)) {
        files[name] = "a named pipe";
      } else if (!fs::is_directory(path)) {
        files[name] = dir.Read(name);
      }
    }
    return files;
  }

  ToolResult Run(Tool tool, const std::vector<std::string>& args,
                 ToolOptions options = {}) {
    options.timeout_seconds = 20;  // a wait on a pipe fails the test
    return RunTool(tool, dir, args, options);
  }

  TestDir dir;
  std::vector<std::string> clips;
  std::string good_bank;
};

// A MORSE.BAK that is a link is replaced as the link itself: the file it
// leads to stays as it was.
TEST_F(Inputs, AMorseBakThatIsALinkIsReplacedAsItself) {
  REQUIRE(Feature::kSymbolicLinks);
  const struct {
    const char* what;
    std::string target;
  } cases[] = {
      {"a link to a clip", "C2.WAV"},
      {"an absolute link to a clip", dir / "C2.WAV"},
      {"a link to nothing", "GONE.WAV"},
  };
  for (const auto& c : cases) {
    dir.Write("MORSE.DAT", good_bank);
    fs::remove(dir / "MORSE.BAK");
    fs::create_symlink(c.target, dir / "MORSE.BAK");
    Snapshot before = Take();
    const ToolResult result = Run(Tool::kSonabind, {"TYPO.LST"});
    EXPECT_EQ(result.out, "Couldn't find CX1.WAV!\nOk.\n") << c.what;
    EXPECT_NE(result.err.find("the previous bank (10 clips) is kept as "
                              "MORSE.BAK, in place of a link to '" +
                              c.target + "'\n"),
              std::string::npos)
        << c.what << ": " << result.err;
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_FALSE(fs::is_symlink(dir / "MORSE.BAK")) << c.what;
    EXPECT_TRUE(dir.Read("MORSE.BAK") == good_bank) << c.what;
    EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf(clips[0])) << c.what;
    before.erase("MORSE.BAK");
    before.erase("MORSE.DAT");
    Snapshot after = Take();
    after.erase("MORSE.BAK");
    after.erase("MORSE.DAT");
    EXPECT_EQ(after, before) << c.what;
  }
}

// A bank that is one of the run's inputs, by whatever name, is refused
// before anything is written, both names told; --check says so too.
TEST_F(Inputs, ABankThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  REQUIRE(Feature::kSymbolicLinks);
  const std::string clash =
      "'MORSE.DAT' is 'C1.WAV', the clip of line 2 of 'TEN.LST', which this "
      "run reads: no bank is written over it";
  const struct {
    const char* what;
    void (*make)(const TestDir& here);
    std::string told;
  } cases[] = {
      {"MORSE.DAT a link to a clip",
       [](const TestDir& here) {
         fs::remove(here / "MORSE.DAT");
         fs::create_symlink("C1.WAV", here / "MORSE.DAT");
       },
       clash},
      {"MORSE.DAT a second name of a clip",
       [](const TestDir& here) {
         fs::remove(here / "MORSE.DAT");
         fs::create_hard_link(here / "C1.WAV", here / "MORSE.DAT");
       },
       clash},
      {"a clip a link to the bank",
       [](const TestDir& here) {
         fs::remove(here / "C1.WAV");
         fs::create_symlink("MORSE.DAT", here / "C1.WAV");
       },
       clash},
      {"the list a link to the bank",
       [](const TestDir& here) {
         fs::remove(here / "TEN.LST");
         fs::create_symlink("MORSE.DAT", here / "TEN.LST");
       },
       "'TEN.LST' is the bank this run writes, not a list"},
  };
  for (const auto& c : cases) {
    SetUp();
    c.make(dir);
    const Snapshot before = Take();
    const ToolResult run = Run(Tool::kSonabind, {"TEN.LST"});
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(run.err, "sonabind: " + c.told + "\n") << c.what;
    EXPECT_EQ(run.status, 3) << c.what;
    EXPECT_EQ(Take(), before) << c.what;
    const ToolResult check = Run(Tool::kSonabind, {"--check", "TEN.LST"});
    if (c.told == clash) {
      EXPECT_NE(check.out.find(
                    "; but no run here can write the bank: " + clash + "\n"),
                std::string::npos)
          << c.what << ": " << check.out;
      EXPECT_EQ(check.status, 1) << c.what;
    } else {
      EXPECT_EQ(check.err, "sonabind: " + c.told + "\n") << c.what;
      EXPECT_EQ(check.status, 3) << c.what;
    }
    EXPECT_EQ(Take(), before) << c.what;
  }
}

// Standard output or error into any file the run reads is refused, in
// every tool, whether the shell emptied it first (">") or would have the
// run write into it (">>"); what the keeper's file held stays.
TEST_F(Inputs, StandardOutputOrErrorIntoAnInputIsRefused) {
  REQUIRE(Feature::kOutputIdentity);
  const struct {
    Tool tool;
    std::vector<std::string> args;
    std::string into;
    const char* read_as;
  } cases[] = {
      {Tool::kSonabind, {"TEN.LST"}, "C3.WAV", "the clip"},
      {Tool::kSonabind, {"TEN.LST"}, "TEN.LST", "the list"},
      {Tool::kSonabind, {"TEN.LST"}, "MORSE.DAT", "the bank"},
      {Tool::kSonabind, {"--check", "TEN.LST"}, "C3.WAV", "the clip"},
      {Tool::kSonadump, {"MORSE.DAT", "TEN.LST"}, "C3.WAV", "the clip"},
      {Tool::kSonadump,
       {"--html", "MORSE.DAT", "TEN.LST"},
       "C3.WAV",
       "the clip"},
      {Tool::kSonadump, {"MORSE.DAT", "TEN.LST"}, "TEN.LST", "the list"},
  };
  for (const auto& c : cases) {
    for (const bool errors : {false, true}) {
      for (const bool appends : {false, true}) {
        SetUp();
        const std::string sign =
            std::string(errors ? "2>" : ">") + (appends ? ">" : "");
        const std::string what = c.args[0] + " " + sign + " " + c.into;
        Snapshot before = Take();
        ToolOptions redirected;
        (errors ? redirected.stderr_into : redirected.stdout_into) =
            dir / c.into;
        (errors ? redirected.stderr_appends : redirected.stdout_appends) =
            appends;
        const ToolResult result = Run(c.tool, c.args, redirected);
        EXPECT_EQ(result.status, 3) << what;
        const std::string told =
            std::string(c.tool == Tool::kSonabind ? "sonabind: "
                                                  : "sonadump: ") +
            (errors ? "standard error is '" : "standard output is '") + c.into +
            "', " + c.read_as + " itself, " +
            (appends ? "which the run would write into: send it elsewhere"
                     : "which the shell emptied before the run (" + sign + " " +
                           c.into + ")");
        Snapshot after = Take();
        if (!errors) {
          EXPECT_EQ(result.err.substr(0, told.size()), told)
              << what << ": " << result.err;
        } else if (!appends) {
          // The one line that tells goes into the file the shell emptied.
          EXPECT_EQ(after[c.into].substr(0, told.size()), told) << what;
          after[c.into].clear();
        }
        // Into a file that still held the keeper's bytes, not a byte more.
        if (!appends) before[c.into].clear();  // as the shell left it
        EXPECT_EQ(after, before) << what;
      }
    }
  }
}

// A record that a clip emptied or cut since would shorten keeps the bank
// it replaces as MORSE.BAK, and says why; a clip replaced by other bytes,
// shorter or not, is a change like any other.
TEST_F(Inputs, ABankThatAClipCutWouldShortenIsKept) {
  const struct {
    const char* what;
    std::string c3;
    bool kept;
  } cases[] = {
      {"emptied", "", true},
      {"cut", clips[3].substr(0, 40), true},
      {"re-recorded, shorter", Bytes(20, 77), false},
      {"re-recorded, longer", Bytes(300, 77), false},
  };
  for (const auto& c : cases) {
    SetUp();
    fs::remove(dir / "MORSE.BAK");
    dir.Write("C3.WAV", c.c3);
    const ToolResult result = Run(Tool::kSonabind, {"TEN.LST"});
    EXPECT_EQ(result.out, "Ok.\n") << c.what;
    EXPECT_EQ(result.status, 0) << c.what;
    if (c.kept) {
      EXPECT_EQ(result.err,
                "sonabind: MORSE.DAT now holds the 10 clips of 'TEN.LST'; the "
                "previous bank (10 clips) is kept as MORSE.BAK: record 4 is "
                "shorter now (" +
                    std::to_string(c.c3.size()) +
                    " bytes, where it held 103), as its file was emptied or "
                    "cut since\n")
          << c.what;
      EXPECT_TRUE(dir.Read("MORSE.BAK") == good_bank) << c.what;
    } else {
      EXPECT_EQ(result.err, "") << c.what;
      EXPECT_EQ(dir.Contents().count("MORSE.BAK"), 0u) << c.what;
    }
  }
}

// -x into the keeper's folder, -f or not, writes no clip over a file that
// the run reads: a clip whose file holds other bytes now goes beside it.
TEST_F(Inputs, AnExtractionWritesOverNoClipThatTheRunReads) {
  const std::string newer = Bytes(9968, 42);
  dir.Write("C2.WAV", newer);
  const Snapshot before = Take();
  for (const bool force : {true, false}) {
    std::vector<std::string> args = {"-x", ".", "MORSE.DAT", "TEN.LST"};
    if (force) args.insert(args.begin() + 2, "-f");
    const ToolResult result = Run(Tool::kSonadump, args);
    EXPECT_NE(result.err.find("sonadump: './C2.WAV' is the file of a clip "
                              "that this run reads (line 3 of 'TEN.LST'): its "
                              "clip is written as 'C2~2.WAV'\n"),
              std::string::npos)
        << force << ": " << result.err;
    Snapshot after = Take();
    EXPECT_TRUE(after["C2~2.WAV"] == clips[2]) << force;
    after.erase("C2~2.WAV");
    after.erase("MORSE.LST");  // the rebuild's list, new
    EXPECT_EQ(after, before) << force;
  }
}

// A MORSE.BAK that is no bank and holds anything but zero bytes is the
// keeper's (a DOS editor's NAME.BAK): a run that would need it leaves the
// bank as it was and says to move the file aside.
TEST_F(Inputs, AKeepersFileInMorseBaksNameIsNeverReplaced) {
  REQUIRE(Feature::kNamesDifferingInCase);
  dir.Write("morse.bak", "notes the keeper's editor kept\r\n");
  const Snapshot before = Take();
  const ToolResult result = Run(Tool::kSonabind, {"TYPO.LST"});
  EXPECT_EQ(result.out, "Couldn't find CX1.WAV!\n");
  EXPECT_NE(result.err.find("sonabind: cannot keep the previous bank (10 "
                            "clips) as morse.bak: 'morse.bak' holds a file "
                            "that is no bank ("),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("), which is kept as it is: move it aside first; "
                            "MORSE.DAT is left as it was"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(Take(), before);
  // Nothing but zero bytes, as a crash leaves a file, is no keeper's.
  dir.Write("morse.bak", std::string(64, '\0'));
  EXPECT_EQ(Run(Tool::kSonabind, {"TYPO.LST"}).status, 1);
  EXPECT_TRUE(dir.Read("morse.bak") == good_bank);
}

// Two runs started at once, a growing and a shrinking one, write the bank
// one after the other: whichever goes first, no bank is lost.
TEST_F(Inputs, TwoRunsAtOnceLoseNoBank) {
  REQUIRE(Feature::kSignals);  // the runs wait on a POSIX pipe to start
  std::string twelve = good_bank + RecordOf(clips[0]) + RecordOf(clips[1]);
  const std::string one = RecordOf(clips[0]);
  int firsts[2] = {0, 0};
  for (int round = 0; round < 20; ++round) {
    dir.Write("MORSE.DAT", good_bank);
    fs::remove(dir / "MORSE.BAK");
    int barrier[2];
    ASSERT_EQ(pipe(barrier), 0);
    ToolOptions growing, shrinking;
    growing.start_after = shrinking.start_after = barrier[0];
    ToolResult shrunk;
    growing.meanwhile = [&](pid_t) {
      shrinking.meanwhile = [&](pid_t) {
        // Both are waiting now: they start together.
        EXPECT_EQ(write(barrier[1], "go", 2), 2);
        close(barrier[1]);
        close(barrier[0]);
      };
      shrunk = Run(Tool::kSonabind, {"ONE.LST"}, shrinking);
    };
    const ToolResult grown = Run(Tool::kSonabind, {"TWELVE.LST"}, growing);
    EXPECT_EQ(grown.status, 0) << grown.err;
    EXPECT_EQ(shrunk.status, 0) << shrunk.err;
    const std::string bank = dir.Read("MORSE.DAT");
    const std::string backup = dir.Read("MORSE.BAK");
    // Grown first, then shrunk: the grown bank is kept. Shrunk first,
    // then grown: the first bank is kept, and the grown one is the bank.
    const bool grown_first = bank == one && backup == twelve;
    const bool shrunk_first = bank == twelve && backup == good_bank;
    EXPECT_TRUE(grown_first || shrunk_first) << "round " << round;
    ++firsts[grown_first ? 0 : 1];
  }
  RecordProperty("grown_first", firsts[0]);
  RecordProperty("shrunk_first", firsts[1]);
}

// Banks linked across two folders, each folder's MORSE.DAT a link to a
// file in the other: a run locks both folders in the order that every run
// takes them, their identities', so that two runs, one in each, never hold
// one each and wait for the other. Here the test holds the other folder
// while the run waits for it: the run holds its own meanwhile only where
// its own comes first.
TEST_F(Inputs, RunsOfBanksLinkedAcrossTwoFoldersWaitOnNeither) {
  REQUIRE(Feature::kSignals);
  REQUIRE(Feature::kSymbolicLinks);
  for (const char* folder : {"A", "B"}) {
    const std::string other = folder[0] == 'A' ? "B" : "A";
    dir.Write(std::string(folder) + "/C.WAV", clips[0]);
    dir.Write(std::string(folder) + "/LIST", "C\r\n");
    dir.Write(other + "/BANK_OF_" + folder, "");
    fs::create_symlink("../" + other + "/BANK_OF_" + folder,
                       dir / (std::string(folder) + "/MORSE.DAT"));
  }
  const auto lock = [&](const std::string& folder) {
    return open((dir / folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  };
  for (const std::string own : {"A", "B"}) {
    const std::string other = own == "A" ? "B" : "A";
    const bool own_first = InodeOf(dir / own) < InodeOf(dir / other);
    const int held = lock(other);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    bool own_was_held = false;
    ToolOptions in_own;
    in_own.folder = own;
    in_own.timeout_seconds = 15;
    in_own.meanwhile = [&](pid_t) {
      usleep(1500 * 1000);  // the run waits for the other folder now
      const int probe = lock(own);
      own_was_held = flock(probe, LOCK_EX | LOCK_NB) != 0;
      close(probe);
      close(held);
    };
    const ToolResult result = Run(Tool::kSonabind, {"LIST"}, in_own);
    EXPECT_EQ(result.status, 0) << own << result.err;
    EXPECT_EQ(own_was_held, own_first) << "the run in " << own;
    std::string bank_of_own = other;
    bank_of_own.append("/BANK_OF_").append(own);
    EXPECT_TRUE(dir.Read(bank_of_own) == RecordOf(clips[0])) << own;
  }
}

// A list given as /dev/stdin, from a file ("< LIST") or a pipe ("cat LIST
// |"), is read as any list: once, though sonadump walks it three times, and
// sonafit's new list goes into the working folder's FITTED, not into /dev.
TEST_F(Inputs, AListOnStandardInputIsReadOnceAndWritesNothingBesideIt) {
  if (TestingWindowsBuild() || !fs::exists("/dev/stdin")) {
    GTEST_SKIP() << "no /dev/stdin on this host";
  }
  WavShape dos;
  dos.sample_rate = 8000;
  WavShape odd;
  odd.sample_rate = 11025;
  dir.Write("DIT.WAV", WavFile(dos));
  dir.Write("ODD.WAV", WavFile(odd));
  dir.Write("GAME.LST", "DIT\r\nDIT\r\nODD\r\n");
  ASSERT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  const std::string bank = dir.Read("MORSE.DAT");
  for (const bool piped : {false, true}) {
    const std::string how = piped ? "cat GAME.LST |" : "< GAME.LST";
    ToolOptions from_list;
    from_list.stdin_from = "GAME.LST";
    from_list.stdin_piped = piped;
    fs::remove(dir / "MORSE.DAT");
    const ToolResult packed = Run(Tool::kSonabind, {"/dev/stdin"}, from_list);
    EXPECT_EQ(packed.out, "Ok.\n") << how << packed.err;
    EXPECT_TRUE(dir.Read("MORSE.DAT") == bank) << how;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"MORSE.DAT", "/dev/stdin"},
          {"--json", "MORSE.DAT", "/dev/stdin"},
          {"-x", "out", "MORSE.DAT", "/dev/stdin"}}) {
      const ToolResult dumped = Run(Tool::kSonadump, args, from_list);
      EXPECT_EQ(dumped.status, 0) << how << " " << args[0] << dumped.err;
      EXPECT_NE(dumped.err.find("sonadump: the bank matches /dev/stdin (3 "
                                "clips)\n"),
                std::string::npos)
          << how << " " << args[0] << dumped.err;
    }
    EXPECT_TRUE(dir.Read("out/MORSE.LST") == "DIT\r\nDIT\r\nODD\r\n") << how;
    fs::remove_all(dir / "out");
    const ToolResult fitted =
        Run(Tool::kSonafit,
            {"-f", "-r", "8000", "-b", "8", "-c", "1", "--list", "/dev/stdin"},
            from_list);
    EXPECT_EQ(fitted.status, 0) << how << fitted.err;
    EXPECT_TRUE(dir.Read("FITTED/STDIN") == "DIT\r\nDIT\r\nFITTED\\ODD\r\n")
        << how;
    EXPECT_FALSE(fs::exists("/dev/FITTED")) << how;
  }
}

// A run waits for another that writes in its folder, saying so after a
// moment; a run killed by SIGKILL leaves nothing that keeps the next one
// waiting.
TEST_F(Inputs, ARunWaitsForAnotherInItsFolderAndSaysSo) {
  REQUIRE(Feature::kSignals);
  REQUIRE(Feature::kFifos);
  // Another run holds the folder: here, the test itself, for two seconds.
  const int folder =
      open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX), 0);
  ToolOptions waiting;
  waiting.meanwhile = [&](pid_t) {
    usleep(2000 * 1000);
    close(folder);
  };
  const ToolResult result = Run(Tool::kSonabind, {"ONE.LST"}, waiting);
  EXPECT_EQ(result.err,
            "sonabind: waiting for another run that writes in '.' to end "
            "(Ctrl-C stops this one)\n"
            "sonabind: MORSE.DAT now holds the 1 clip of 'ONE.LST'; the "
            "previous bank (10 clips) is kept as MORSE.BAK\n");
  EXPECT_EQ(result.status, 0);
  // A run that holds the folder, waiting on a pipe, killed by SIGKILL.
  ASSERT_EQ(mkfifo((dir / "SLOW.WAV").c_str(), 0644), 0);
  dir.Write("SLOW.LST", "SLOW\r\n");
  ToolOptions killed;
  killed.meanwhile = [](pid_t tool) {
    usleep(300 * 1000);
    kill(tool, SIGKILL);
  };
  EXPECT_EQ(Run(Tool::kSonabind, {"SLOW.LST"}, killed).signal, SIGKILL);
  const ToolResult next = Run(Tool::kSonabind, {"TEN.LST"});
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(next.status, 0);
  EXPECT_TRUE(dir.Read("MORSE.DAT") == good_bank);
}

// The temporaries that killed runs left (where a host or a file system has
// no unnamed files) go with the next run that writes in their folder, and
// no other file does, however like one it is named.
TEST_F(Inputs, TheTemporariesOfRunsGoneAreRemovedAndNoOtherFile) {
  const std::vector<std::string> left = {
      ".MORSE.DAT.sonabind-x7Qp2a", ".MORSE.BAK.sonabind-AAAAAA",
      "out/.C1.WAV.sonabind-b8Rq3z", "out/.MORSE.LST.sonabind-000000"};
  // Six letters or digits alone, as a keeper's editor or backup names
  // files, mark nothing; nor does the mark on another user's file.
  std::vector<std::string> kept = {
      ".MORSE.DAT.x7Qp2a",          ".MORSE.DAT.backup",
      ".MORSE.DAT.sonabind-x7Qp2",  ".MORSE.DAT.sonabind-x7Qp2ab",
      ".MORSE.DAT.sonabind-x7-p2a", ".NOTES.TXT.sonabind-x7Qp2a",
      "out/.take1.wav.before",      "out/C1.WAV.sonabind-x7Qp2a"};
  for (const std::string& name : left) dir.Write(name, "left by a run");
  if (Lacks(Feature::kOtherUsers).empty()) {
    kept.emplace_back(".MORSE.BAK.sonabind-drafts");
    dir.Write(kept.back(), "the keeper's");
    ASSERT_EQ(chown((dir / kept.back()).c_str(), 1, 1), 0);
  }
  for (const std::string& name : kept) dir.Write(name, "the keeper's");
  EXPECT_EQ(Run(Tool::kSonabind, {"TEN.LST"}).status, 0);
  EXPECT_EQ(Run(Tool::kSonadump, {"-x", "out", "MORSE.DAT", "TEN.LST"}).status,
            0);
  for (const std::string& name : left) {
    EXPECT_EQ(dir.Contents().count(name), 0u) << name;
  }
  for (const std::string& name : kept) {
    EXPECT_EQ(dir.Read(name), "the keeper's") << name;
  }
}

}  // namespace

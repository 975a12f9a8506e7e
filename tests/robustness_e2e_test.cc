// The real tools in the situations that real users meet: shared folders and
// other users, hostile names, signals, kill -9 and runs at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

class Robustness : public ::testing::Test {
 protected:
  TestDir dir;
  const std::string a = Bytes(100, 1);
};

// Root plants a link in a sticky, world-writable folder on nobody's behalf.
TEST_F(Robustness, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  REQUIRE(Feature::kSymbolicLinks);
  REQUIRE(Feature::kOtherUsers);
  dir.Write("victim", "precious");
  dir.Write("shared/A.WAV", a);
  dir.Write("shared/LIST", "A\n");
  ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
  fs::create_symlink("../victim", dir / "shared/MORSE.DAT");
  ASSERT_EQ(lchown((dir / "shared/MORSE.DAT").c_str(), 65534, 65534), 0);
  ToolOptions in_shared;
  in_shared.folder = "shared";
  const ToolResult planted = RunTool(Tool::kSonabind, dir, {"LIST"}, in_shared);
  EXPECT_EQ(planted.out, "");
  EXPECT_EQ(planted.err,
            "sonabind: cannot replace 'MORSE.DAT': 'MORSE.DAT' is another "
            "user's link in a shared folder, which no run follows\n");
  EXPECT_EQ(planted.status, 3);
  EXPECT_EQ(dir.Read("victim"), "precious");
  EXPECT_TRUE(fs::is_symlink(dir / "shared/MORSE.DAT"));
  EXPECT_EQ(dir.Contents(), (Contents{"shared/", "shared/A.WAV", "shared/LIST",
                                      "shared/MORSE.DAT", "victim"}));

  // One's own link there is followed, as anywhere.
  ASSERT_EQ(lchown((dir / "shared/MORSE.DAT").c_str(), 0, 0), 0);
  const ToolResult own = RunTool(Tool::kSonabind, dir, {"LIST"}, in_shared);
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(dir.Read("victim"), RecordOf(a));
}

using RobustnessAsNobody = AsNobody<Robustness>;

TEST_F(RobustnessAsNobody, BankInAFolderThatRefusesANewFileIsRewrittenInPlace) {
  const struct {
    const char* what;
    mode_t folder_mode;
  } cases[] = {{"a read-only folder", 0755}, {"a sticky folder", 01777}};
  for (const auto& c : cases) {
    TestDir here;
    here.Write("banks/A.WAV", a);
    here.Write("banks/LIST", "A\nA\n");
    here.Write("banks/MORSE.DAT", RecordOf("old bank of root's"));
    ASSERT_EQ(chmod((here / "banks/MORSE.DAT").c_str(), 0666), 0);
    ASSERT_EQ(chmod((here / "banks").c_str(), c.folder_mode), 0);
    const std::uint64_t inode = InodeOf(here / "banks/MORSE.DAT");
    options.folder = "banks";
    const ToolResult result = RunTool(Tool::kSonabind, here, {"LIST"}, options);
    EXPECT_EQ(result.out, "Ok.\n") << c.what;
    EXPECT_EQ(result.err,
              "sonabind: 'MORSE.DAT' was rewritten in place: its folder lets "
              "no new file take its place; it stays another user's file, "
              "with the mode they gave it (0666)\n")
        << c.what;
    EXPECT_EQ(result.status, 0) << c.what;
    EXPECT_EQ(here.Read("banks/MORSE.DAT"), RecordOf(a) + RecordOf(a))
        << c.what;
    EXPECT_EQ(InodeOf(here / "banks/MORSE.DAT"), inode) << c.what;
    EXPECT_EQ(here.Contents(), (Contents{"banks/", "banks/A.WAV", "banks/LIST",
                                         "banks/MORSE.DAT"}))
        << c.what;
  }

  // With no bank to rewrite, a folder that refuses a new file is fatal.
  dir.Write("banks/LIST", "");
  ASSERT_EQ(chmod((dir / "banks").c_str(), 0755), 0);
  options.folder = "banks";
  const ToolResult no_bank = RunTool(Tool::kSonabind, dir, {"LIST"}, options);
  EXPECT_EQ(no_bank.err,
            "sonabind: cannot create 'MORSE.DAT': Permission denied\n");
  EXPECT_EQ(no_bank.status, 3);
}

TEST_F(RobustnessAsNobody, ExactPartsNeedNoListingOfTheirFolder) {
  dir.Write("SND/DIT.WAV", "dit");
  ASSERT_EQ(chmod((dir / "SND").c_str(), 0711), 0);  // searched, not listed
  dir.Write("LIST", "SND\\DIT\r\nSND/DIT\r\nsnd\\DIT\r\nSND\\dit\r\n");
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"}, options);
  EXPECT_EQ(result.out, "Couldn't find SND\\dit.WAV!\nOk.\n");
  EXPECT_EQ(result.err,
            "sonabind: line 4 of 'LIST': cannot list folder 'SND': Permission "
            "denied\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(dir.Read("MORSE.DAT"),
            RecordOf("dit") + RecordOf("dit") + RecordOf("dit"));
}

TEST_F(Robustness, NamesOfAnyLengthCostLinearTime) {
  REQUIRE(Feature::kLongNames);
  std::string dots;
  for (int i = 0; i < 200000; ++i) dots += ".\\";
  std::string ups;
  while (ups.size() < 1000000) ups += "..\\";
  const std::vector<std::string> lines = {dots + "A", ups + "A"};
  for (const std::string& line : lines) {
    dir.Write("LIST", line + "\r\n");
    const auto start = std::chrono::steady_clock::now();
    const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.out, "Couldn't find " + line + ".WAV!\nOk.\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_LT(took.count(), 5.0)
        << line.substr(0, 6) << "... took " << took.count() << " s";
  }
}

TEST_F(Robustness, ControlBytesReachNoTerminalRaw) {
  REQUIRE(Feature::kControlBytesInNames);
  const std::string esc = "E\x1b[2J";
  dir.Write(esc + ".WAV", Bytes(60000));
  dir.Write("LIST", esc + "\r\nBELL\x07\r\n");
  const std::string notes =
      "sonabind: line 2 of 'LIST': cannot find 'BELL\\x07.WAV'\n"
      "sonabind: 'E\\x1b[2J.WAV' holds 60000 bytes; "
      "only the first 50000 are stored\n";
  const ToolResult to_file = RunTool(Tool::kSonabind, dir, {"LIST"});
  EXPECT_EQ(to_file.out, "Couldn't find BELL\x07.WAV!\nOk.\n");
  EXPECT_EQ(to_file.err, notes);
  EXPECT_EQ(to_file.status, 1);

  ToolOptions terminal;
  terminal.stdout_to_terminal = true;
  const ToolResult to_terminal =
      RunTool(Tool::kSonabind, dir, {"LIST"}, terminal);
  EXPECT_EQ(to_terminal.out, "Couldn't find BELL\\x07.WAV!\r\nOk.\r\n");
  EXPECT_EQ(to_terminal.err, notes);

  const ToolResult table = RunTool(Tool::kSonadump, dir, {"MORSE.DAT", "LIST"});
  EXPECT_NE(table.out.find("  E\\x1b[2J         data\n"), std::string::npos)
      << table.out;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(table.err.find('\x07'), std::string::npos) << table.err;
}

TEST_F(Robustness, HelpAndVersionWhenNoListHasTheirName) {
  // Help is the DOS usage text, then the rest of the usage.
  const std::string usage = RunTool(Tool::kSonabind, dir, {}).out;
  for (const char* help : {"-h", "--help", "/?"}) {
    const ToolResult result = RunTool(Tool::kSonabind, dir, {help});
    EXPECT_EQ(result.out.substr(0, usage.size()), usage) << help;
    for (const char* told : {"--check", "--version", "SONABIND_CODEPAGE",
                             "MORSE.BAK", "Exit status", "man sonabind"}) {
      EXPECT_NE(result.out.find(told), std::string::npos) << help << told;
    }
    EXPECT_EQ(result.err, "") << help;
    EXPECT_EQ(result.status, 0) << help;
  }
  const ToolResult version = RunTool(Tool::kSonabind, dir, {"--version"});
  EXPECT_EQ(version.out, "sonabind 1.0\n");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(dir.Contents(), Contents{});

  // A file of that name is still the list, as is a list named in any case.
  dir.Write("A.WAV", a);
  dir.Write("--help", "A\n");
  dir.Write("MORSE.LST", "A\nA\n");
  const ToolResult listed = RunTool(Tool::kSonabind, dir, {"--help"});
  EXPECT_EQ(listed.out, "Ok.\n");
  EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf(a));
  const ToolResult any_case = RunTool(Tool::kSonabind, dir, {"morse.lst"});
  EXPECT_EQ(any_case.out, "Ok.\n");
  EXPECT_EQ(any_case.status, 0);
  EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf(a) + RecordOf(a));
}

TEST_F(Robustness, SignalsRemoveTheTemporaryAndEndTheRunBySignal) {
  REQUIRE(Feature::kSignals);
  REQUIRE(Feature::kFifos);
  dir.Write("A.WAV", Bytes(300000 / 6, 2));
  dir.Write("LIST", "A\nA\nA\nA\nA\nA\nFIFO\nA\n");
  dir.Write("MORSE.DAT", "old bank");
  ASSERT_EQ(mkfifo((dir / "FIFO.WAV").c_str(), 0644), 0);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    int writer = -1;
    ToolOptions interrupted;
    interrupted.meanwhile = [&](pid_t tool) {
      // Opened once the tool opens it: the bank is under way by then.
      writer = open((dir / "FIFO.WAV").c_str(), O_WRONLY);
      kill(tool, signal_number);
    };
    const ToolResult result =
        RunTool(Tool::kSonabind, dir, {"LIST"}, interrupted);
    if (writer >= 0) close(writer);
    EXPECT_EQ(result.signal, signal_number) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string name = signal_number == SIGINT    ? "SIGINT"
                             : signal_number == SIGTERM ? "SIGTERM"
                                                        : "SIGHUP";
    EXPECT_EQ(result.err, "sonabind: stopped by " + name +
                              ": MORSE.DAT is left as it was\n");
    EXPECT_EQ(dir.Read("MORSE.DAT"), "old bank");
    EXPECT_EQ(dir.Contents(),
              (Contents{"A.WAV", "FIFO.WAV", "LIST", "MORSE.DAT"}));
  }
}

// True once the child has ended (a zombie, not yet reaped); false while it
// runs, or where its state is not to be seen.
bool Ended(pid_t child) {
  std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t state = line.rfind(')');
  return state != std::string::npos && state + 2 < line.size() &&
         line[state + 2] == 'Z';
}

// A Ctrl-C ends an extraction that waits on its bank at once, and says
// what it leaves: the wait gives way to the signal, and no second one is
// needed (the one sent after it finds the run gone).
TEST_F(Robustness, ASignalStopsAnExtractionThatWaitsAtOnceAndSaysSo) {
  REQUIRE(Feature::kSignals);
  REQUIRE(Feature::kFifos);
  // Large enough that the bank's first bytes, which the run looks at
  // before its walk, are in the first two.
  const std::string clip = Bytes(600, 1);
  const std::string bank = RecordOf(clip) + RecordOf(clip) + RecordOf(clip);
  ASSERT_EQ(mkfifo((dir / "PIPE.DAT").c_str(), 0644), 0);
  int writer = -1;
  ToolOptions twice;
  twice.meanwhile = [&](pid_t tool) {
    // Two records come, and then none: the run waits for the third.
    writer = open((dir / "PIPE.DAT").c_str(), O_WRONLY);
    EXPECT_EQ(write(writer, bank.data(), 2 * RecordOf(clip).size()),
              static_cast<ssize_t>(2 * RecordOf(clip).size()));
    usleep(300 * 1000);
    kill(tool, SIGINT);
    // The second once the run has ended, however long its clips took to
    // sync on a busy disk; a run that the first left waiting on the pipe
    // gets it after five seconds.
    for (int waits = 0; waits < 500 && !Ended(tool); ++waits) {
      usleep(10 * 1000);
    }
    kill(tool, SIGINT);
  };
  const ToolResult result =
      RunTool(Tool::kSonadump, dir, {"-x", "out", "PIPE.DAT"}, twice);
  if (writer >= 0) close(writer);
  EXPECT_EQ(result.signal, SIGINT) << result.err;
  EXPECT_EQ(result.err,
            "sonadump: stopped by SIGINT after record 2: wrote 2 clips and "
            "MORSE.LST to out; the same command run again finishes the job\n");
  EXPECT_EQ(dir.Read("out/MORSE.LST"), "001\r\n002\r\n");
}

// A run that lasts shows how far it has come on a terminal, and clears the
// line before it says anything else; in a file or a pipe it says nothing.
TEST_F(Robustness, ALongRunShowsItsProgressOnATerminalOnly) {
  REQUIRE(Feature::kFifos);
  REQUIRE(Feature::kPlainTerminal);
  std::string list;
  for (int i = 0; i < 40; ++i) list += i == 5 ? "FIFO\r\n" : "A\r\n";
  dir.Write("A.WAV", a);
  dir.Write("LIST", list + "GONE\r\n");
  ASSERT_EQ(mkfifo((dir / "FIFO.WAV").c_str(), 0644), 0);
  for (const bool terminal : {true, false}) {
    ToolOptions slow;
    slow.stderr_to_terminal = terminal;
    slow.meanwhile = [&](pid_t) {
      // The sixth clip comes after two and a half seconds.
      usleep(2500 * 1000);
      const int writer = open((dir / "FIFO.WAV").c_str(), O_WRONLY);
      EXPECT_EQ(write(writer, "late", 4), 4);
      close(writer);
    };
    ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"}, slow);
    EXPECT_EQ(result.out, "Couldn't find GONE.WAV!\nOk.\n");
    EXPECT_EQ(result.status, 1);
    // The wait for the pipe's writer is told after a moment.
    const std::string waiting =
        "sonabind: waiting for a writer to open 'FIFO.WAV', a named pipe "
        "(Ctrl-C stops the run)\n";
    const std::string told =
        "sonabind: line 41 of 'LIST': cannot find 'GONE.WAV'";
    if (!terminal) {
      EXPECT_EQ(result.err, waiting + told + "\n");
      continue;
    }
    ASSERT_EQ(result.err.substr(0, waiting.size() + 1),
              waiting.substr(0, waiting.size() - 1) + "\r\n")
        << result.err;
    result.err.erase(0, waiting.size() + 1);
    // "\rsonabind: packed 16 clips of the 41 lines read so far, 0 MB, N
    // clips a second", blanked out before the message. The slow clip has
    // the rest of the list read ahead, where the host reads ahead.
    const std::regex shown(
        "\rsonabind: packed 16 clips of the (16|41) lines read so far, 0 MB, "
        "[0-9]+ clips a second\r.*",
        std::regex::extended);
    ASSERT_TRUE(std::regex_match(result.err, shown)) << result.err;
    const std::size_t end = result.err.find(" clips a second\r");
    ASSERT_NE(end, std::string::npos) << result.err;
    const std::size_t width = end + 15 - 1;  // without the leading \r
    EXPECT_EQ(result.err.substr(end + 15),
              "\r" + std::string(width, ' ') + "\r" + told + "\r\n");
  }
}

// A pipe whose writer stalls after it came is told once, whatever more
// it waits for; the clip is what the writer wrote.
TEST_F(Robustness, AStalledPipeWriterIsToldOnce) {
  REQUIRE(Feature::kFifos);
  dir.Write("LIST", "FIFO\r\n");
  ASSERT_EQ(mkfifo((dir / "FIFO.WAV").c_str(), 0644), 0);
  ToolOptions stalling;
  stalling.meanwhile = [&](pid_t) {
    const int writer = open((dir / "FIFO.WAV").c_str(), O_WRONLY);
    for (const char* part : {"so", "o", "n"}) {
      EXPECT_EQ(write(writer, part, std::strlen(part)),
                static_cast<ssize_t>(std::strlen(part)));
      usleep(1300 * 1000);
    }
    close(writer);
  };
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"}, stalling);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "sonabind: waiting for the writer of 'FIFO.WAV', a named pipe, to "
            "write more (Ctrl-C stops the run)\n");
  EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf("soon"));
}

TEST_F(Robustness, BrokenPipeIsAFailedWriteAfterTheBankIsCommitted) {
  REQUIRE(Feature::kSignals);
  dir.Write("A.WAV", a);
  dir.Write("LIST", "A\nMISSING\n");
  ToolOptions closed;
  closed.stdout_to_closed_pipe = true;
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"}, closed);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.err,
            "sonabind: line 2 of 'LIST': cannot find 'MISSING.WAV'\n"
            "sonabind: cannot write standard output: Broken pipe\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf(a));
}

// kill -9 at random moments of long runs: the old bank or the new one,
// whole, and nothing beside it but, for a run that stops at a missing clip,
// the old bank kept whole as MORSE.BAK.
TEST_F(Robustness, KilledRunsLeaveTheOldBankOrTheNewOneAndNothingElse) {
  REQUIRE(Feature::kSignals);
  const std::string clip = Bytes(50000, 3);
  dir.Write("BIG.WAV", clip);
  std::string list, bank, old_bank;
  for (int i = 0; i < 1500; ++i) {
    list += "BIG\r\n";
    bank += RecordOf(clip);
    old_bank += RecordOf("old");
  }
  const struct {
    const char* what;
    std::string list;
    std::string old_bank;
  } runs[] = {
      {"a run that finds every clip", list, RecordOf("old")},
      // The old bank holds more clips than the new: it is kept.
      {"a run that stops", list + "GONE\r\n", old_bank + RecordOf("old")},
  };
  // A fixed seed: a failing moment is the same on the next run.
  std::mt19937 random(20261222);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  for (const auto& run : runs) {
    dir.Write("LIST", run.list);
    dir.Write("MORSE.DAT", run.old_bank);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_LE(RunTool(Tool::kSonabind, dir, {"LIST"}).status, 1) << run.what;
    const auto whole_run =
        std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
    std::filesystem::remove(dir / "MORSE.BAK");
    std::uniform_int_distribution<long> moment(0, whole_run.count());
    int killed = 0;
    for (int i = 0; i < 16; ++i) {
      dir.Write("MORSE.DAT", run.old_bank);
      ToolOptions kill9;
      kill9.meanwhile = [&](pid_t tool) {
        usleep(static_cast<useconds_t>(moment(random)));
        kill(tool, SIGKILL);
      };
      const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"}, kill9);
      killed += result.signal == SIGKILL ? 1 : 0;
      SCOPED_TRACE(std::string(run.what) + ", kill " + std::to_string(i));
      const std::string after = dir.Read("MORSE.DAT");
      EXPECT_TRUE(after == run.old_bank || after == bank)
          << "a bank of " << after.size() << " bytes";
      Contents left = dir.Contents();
      if (left.erase("MORSE.BAK") == 1) {
        EXPECT_TRUE(dir.Read("MORSE.BAK") == run.old_bank);
        std::filesystem::remove(dir / "MORSE.BAK");
      }
      // The one moment that can leave a file: a whole new file is synced
      // and named .MORSE.DAT.sonabind-XXXXXX (or of MORSE.BAK), and not yet
      // renamed over the old one.
      constexpr std::size_t kTemporaryName =
          sizeof ".MORSE.DAT.sonabind-XXXXXX" - 1;
      for (auto name = left.begin(); name != left.end();) {
        const bool new_bank = name->rfind(".MORSE.DAT.sonabind-", 0) == 0;
        const bool new_backup = name->rfind(".MORSE.BAK.sonabind-", 0) == 0;
        if ((new_bank || new_backup) && name->size() == kTemporaryName) {
          EXPECT_TRUE(dir.Read(*name) == (new_bank ? bank : run.old_bank))
              << *name;
          std::filesystem::remove(dir / *name);
          name = left.erase(name);
        } else {
          ++name;
        }
      }
      EXPECT_EQ(left, (Contents{"BIG.WAV", "LIST", "MORSE.DAT"}));
    }
    EXPECT_GT(killed, 0) << run.what;
  }
}

TEST_F(Robustness, TwoRunsAtOnceInOneFolderBothSucceed) {
  dir.Write("A.WAV", a);
  dir.Write("B.WAV", Bytes(200, 2));
  std::string list_a, list_b, bank_a, bank_b;
  for (int i = 0; i < 20000; ++i) {
    list_a += "A\n";
    list_b += "B\n";
    bank_a += RecordOf(a);
    bank_b += RecordOf(Bytes(200, 2));
  }
  dir.Write("LIST.A", list_a);
  dir.Write("LIST.B", list_b);
  ToolResult second;
  ToolOptions together;
  together.meanwhile = [&](pid_t) {
    second = RunTool(Tool::kSonabind, dir, {"LIST.B"});
  };
  const ToolResult first = RunTool(Tool::kSonabind, dir, {"LIST.A"}, together);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;
  const std::string bank = dir.Read("MORSE.DAT");
  EXPECT_TRUE(bank == bank_a || bank == bank_b);
  EXPECT_EQ(dir.Contents(),
            (Contents{"A.WAV", "B.WAV", "LIST.A", "LIST.B", "MORSE.DAT"}));
}

// An extraction stopped by a signal, by kill -9 or by a full disk leaves a
// folder from which the same command, run again, finishes the job: every
// clip written is whole and kept, and MORSE.LST lists those written.
TEST_F(Robustness, AnExtractionStoppedEarlyIsFinishedByTheSameCommand) {
  REQUIRE(Feature::kSignals);
  std::string list, listed_whole, bank;
  for (int i = 0; i < 3000; ++i) {
    const std::string clip = Bytes(2000 + static_cast<std::size_t>(i), 5);
    dir.Write("CLIPS/C" + std::to_string(i) + ".WAV", clip);
    list += "CLIPS\\C" + std::to_string(i) + "\r\n";
    listed_whole += "C" + std::to_string(i) + "\r\n";  // as MORSE.LST names it
    bank += RecordOf(clip);
  }
  dir.Write("LIST", list);
  ASSERT_EQ(RunTool(Tool::kSonabind, dir, {"LIST"}).status, 0);
  const std::vector<std::string> extract = {"-x", "out", "MORSE.DAT", "LIST"};
  const auto rebuilds = [&](const std::string& what) {
    ToolOptions in_out;
    in_out.folder = "out";
    EXPECT_EQ(RunTool(Tool::kSonabind, dir, {"MORSE.LST"}, in_out).status, 0)
        << what;
    EXPECT_TRUE(dir.Read("out/MORSE.DAT") == bank) << what;
  };
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    const std::string what = "signal " + std::to_string(signal_number);
    fs::remove_all(dir / "out");
    ToolOptions stopped;
    stopped.meanwhile = [&](pid_t tool) {
      // Stopped once its first clip has its name: under way, and with
      // most of its clips still to write, however fast the host.
      for (int waits = 0; waits < 10000 && !fs::exists(dir / "out/C0.WAV");
           ++waits) {
        usleep(200);
      }
      kill(tool, signal_number);
    };
    const ToolResult first = RunTool(Tool::kSonadump, dir, extract, stopped);
    EXPECT_EQ(first.signal, signal_number) << what << ": " << first.err;
    const std::string listed = dir.Read("out/MORSE.LST");
    if (signal_number == SIGKILL) {
      // No word, and no MORSE.LST: the clips alone, each whole.
      EXPECT_EQ(first.err, "") << what;
      EXPECT_EQ(listed, "<missing>") << what;
    } else {
      const std::regex told(
          "sonadump: stopped by SIG[A-Z]+ after record [0-9]+: wrote [0-9]+ "
          "clips and MORSE.LST to out; the same command run again finishes "
          "the job\n");
      EXPECT_TRUE(std::regex_match(first.err, told)) << first.err;
      EXPECT_EQ(listed_whole.compare(0, listed.size(), listed), 0) << what;
      EXPECT_LT(listed.size(), listed_whole.size())
          << what << ": it ran to its end";
    }
    const ToolResult again = RunTool(Tool::kSonadump, dir, extract);
    EXPECT_EQ(again.status, 0) << what << ": " << again.err;
    EXPECT_TRUE(dir.Read("out/MORSE.LST") == listed_whole) << what;
    rebuilds(what);
  }
}

TEST_F(Robustness, ExtractionThatFailsKeepsTheOldFileAndLeavesNoPart) {
  REQUIRE(Feature::kFileSizeLimit);
  const std::string big = Bytes(20000, 4);
  dir.Write("BIG.WAV", big);
  dir.Write("NEW.WAV", big);
  dir.Write("LIST", "BIG\nNEW\n");
  ASSERT_EQ(RunTool(Tool::kSonabind, dir, {"LIST"}).status, 0);
  dir.Write("out/BIG.WAV", "keep me");
  ToolOptions full_disk;
  full_disk.file_size_limit = 10000;
  const ToolResult replacing =
      RunTool(Tool::kSonadump, dir, {"-f", "-x", "out", "MORSE.DAT", "LIST"},
              full_disk);
  EXPECT_EQ(replacing.status, 3);
  EXPECT_EQ(replacing.err,
            "sonadump: cannot write 'out/BIG.WAV': File too large\n");
  EXPECT_EQ(dir.Read("out/BIG.WAV"), "keep me");
  const ToolResult creating =
      RunTool(Tool::kSonadump, dir, {"-x", "new", "MORSE.DAT"}, full_disk);
  EXPECT_EQ(creating.status, 3);
  EXPECT_EQ(creating.err,
            "sonadump: cannot write 'new/001.WAV': File too large\n");
  EXPECT_EQ(dir.Contents(), (Contents{"BIG.WAV", "LIST", "MORSE.DAT", "NEW.WAV",
                                      "new/", "out/", "out/BIG.WAV"}));
  // Clips written before the disk filled are kept and listed: with room
  // again, the same command finishes the job.
  dir.Write("SMALL.WAV", Bytes(3000, 6));
  dir.Write("PARTS", "SMALL\nNEW\n");
  ASSERT_EQ(RunTool(Tool::kSonabind, dir, {"PARTS"}).status, 0);
  const ToolResult part = RunTool(
      Tool::kSonadump, dir, {"-x", "part", "MORSE.DAT", "PARTS"}, full_disk);
  EXPECT_EQ(part.status, 3);
  EXPECT_EQ(part.err,
            "sonadump: cannot write 'part/NEW.WAV': File too large; wrote 1 "
            "clip and MORSE.LST to part; the same command run again finishes "
            "the job\n");
  EXPECT_EQ(dir.Read("part/MORSE.LST"), "SMALL\r\n");
  const ToolResult finished =
      RunTool(Tool::kSonadump, dir, {"-x", "part", "MORSE.DAT", "PARTS"});
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.err,
            "sonadump: the bank matches PARTS (2 clips)\n"
            "sonadump: wrote 1 clip and MORSE.LST to part; 1 clip was there "
            "already\n");
  EXPECT_EQ(dir.Read("part/MORSE.LST"), "SMALL\r\nNEW\r\n");
}

}  // namespace

// What an attacker, a user running at the same time and a new user's
// mistakes can do to a run: each test here is a way once found to break a
// promise of the tools, end to end with the real executables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"
#include "wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The user who plants files: neither the tools' user nor the folder's
// owner, root.
constexpr uid_t kPlanter = 1;

class RedTeam : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("shared/DIT.WAV", dit);
    dir.Write("shared/DAH.WAV", dah);
    dir.Write("shared/GAME.LST", "DIT\r\nDAH\r\n");
    dir.Write("shared/ONE.LST", "DIT\r\n");
    ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
    in_shared.folder = "shared";
    in_shared.timeout_seconds = 20;
  }

  // Makes the file at name the planter's, as if they had made it.
  void Plant(const std::string& name) const {
    ASSERT_EQ(lchown((dir / name).c_str(), kPlanter, kPlanter), 0) << name;
  }

  ToolResult Run(Tool tool, const std::vector<std::string>& args,
                 const ToolOptions& options) const {
    return RunTool(tool, dir, args, options);
  }

  ToolResult Run(Tool tool, const std::vector<std::string>& args) const {
    return RunTool(tool, dir, args, in_shared);
  }

  // Opens the named pipe at path for writing once a reader has it open,
  // waiting ten seconds at most: -1 where none came.
  static int OpenWhenRead(const std::string& path) {
    for (int tries = 0; tries < 2000; ++tries) {
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) return fd;
      if (errno != ENXIO) return -1;
      usleep(1000);
    }
    return -1;
  }

  TestDir dir;
  const std::string dit = Bytes(1000, 1);
  const std::string dah = Bytes(2000, 2);
  ToolOptions in_shared;
};

// A folder on a clip's way that another user swaps for a link once the run
// has looked at it is not followed either: root packs none of its own
// private clips into a bank that every user reads.
TEST_F(RedTeam, AFolderSwappedForALinkMidRunIsNotFollowed) {
  REQUIRE(Feature::kFileModes);
  REQUIRE(Feature::kOtherUsers);
  REQUIRE(Feature::kSymbolicLinks);
  REQUIRE(Feature::kFifos);
  const std::string secret = "root's private clip, never to be packed";
  dir.Write("private/DAH.WAV", secret);
  ASSERT_EQ(chmod((dir / "private").c_str(), 0700), 0);
  ASSERT_EQ(chmod((dir / "private/DAH.WAV").c_str(), 0600), 0);
  // The planter's own folder, a real one, with a pipe first that is
  // root's own (one of theirs is not read at all there).
  fs::create_directory(dir / "shared/SOUNDS");
  ASSERT_EQ(mkfifo((dir / "shared/SOUNDS/DIT.WAV").c_str(), 0644), 0);
  dir.Write("shared/SOUNDS/DAH.WAV", dah);
  for (const char* name : {"shared/SOUNDS", "shared/SOUNDS/DAH.WAV"}) {
    Plant(name);
  }
  dir.Write("shared/SOUNDS.LST", "SOUNDS\\DIT\r\nSOUNDS\\DAH\r\n");
  ToolOptions swapped = in_shared;
  swapped.meanwhile = [&](pid_t) {
    // Once root reads the pipe, the folder becomes a link to root's.
    const int pipe = OpenWhenRead(dir / "shared/SOUNDS/DIT.WAV");
    ASSERT_GE(pipe, 0) << "the run never read the pipe";
    fs::rename(dir / "shared/SOUNDS", dir / "shared/SOUNDS.OLD");
    fs::create_symlink(dir / "private", dir / "shared/SOUNDS");
    Plant("shared/SOUNDS");
    ASSERT_EQ(write(pipe, "dit", 3), 3);
    close(pipe);
  };
  const ToolResult result = Run(Tool::kSonabind, {"SOUNDS.LST"}, swapped);
  EXPECT_EQ(dir.Read("shared/MORSE.DAT").find(secret), std::string::npos)
      << "status " << result.status << ": " << result.err;
  EXPECT_EQ(dir.Read("private/DAH.WAV"), secret);
}

// The folder that -x writes into, a real one of another user's when the
// run looks at it, swapped for their link mid-run: no file of root's is
// written or replaced where the link leads, with or without -f.
TEST_F(RedTeam, AnExtractionFolderSwappedForALinkMidRunIsNotFollowed) {
  REQUIRE(Feature::kFileModes);
  REQUIRE(Feature::kOtherUsers);
  REQUIRE(Feature::kSymbolicLinks);
  REQUIRE(Feature::kFifos);
  dir.Write("victim/MORSE.LST", "root's own list\r\n");
  ASSERT_EQ(chmod((dir / "victim/MORSE.LST").c_str(), 0600), 0);
  ASSERT_EQ(chmod((dir / "victim").c_str(), 0700), 0);
  const Contents before = dir.Contents();
  fs::create_directory(dir / "shared/out");
  Plant("shared/out");
  // The bank comes through a pipe of root's, so that the swap falls
  // between the run's look at the folder and its first clip.
  ASSERT_EQ(mkfifo((dir / "shared/BANK.DAT").c_str(), 0600), 0);
  const std::string first = RecordOf(dit);
  const std::string rest = RecordOf(dah) + RecordOf(Bytes(300, 3));
  ToolOptions swapped = in_shared;
  swapped.meanwhile = [&](pid_t) {
    const int pipe = OpenWhenRead(dir / "shared/BANK.DAT");
    ASSERT_GE(pipe, 0) << "the run never read the bank";
    ASSERT_EQ(write(pipe, first.data(), first.size()),
              static_cast<ssize_t>(first.size()));
    // The run holds the folder's lock once it has looked at its way.
    const int out = open((dir / "shared/out").c_str(), O_RDONLY | O_DIRECTORY);
    for (int tries = 0; tries < 2000; ++tries) {
      if (flock(out, LOCK_EX | LOCK_NB) != 0) break;
      (void)flock(out, LOCK_UN);
      usleep(1000);
    }
    close(out);
    fs::rename(dir / "shared/out", dir / "shared/out.old");
    fs::create_symlink(dir / "victim", dir / "shared/out");
    Plant("shared/out");
    // A run that refused the folder has gone: the pipe then has no reader.
    if (write(pipe, rest.data(), rest.size()) < 0) {
      // no reader any more: the run refused
    }
    close(pipe);
  };
  const auto broken_pipe = signal(SIGPIPE, SIG_IGN);
  const ToolResult result =
      Run(Tool::kSonadump, {"-x", "out", "-f", "BANK.DAT"}, swapped);
  (void)signal(SIGPIPE, broken_pipe);
  EXPECT_EQ(dir.Read("victim/MORSE.LST"), "root's own list\r\n") << result.err;
  EXPECT_EQ(ModeOf(dir / "victim/MORSE.LST"), 0600u);
  for (const std::string& name : dir.Contents()) {
    if (name.rfind("victim/", 0) == 0) {
      EXPECT_EQ(before.count(name), 1u)
          << name << " was written: " << result.err;
    }
  }
}

// -f replaces a file of one's own with its clip, keeping that file's own
// permission bits, as a replaced bank keeps its own: a private file does
// not become one that every user reads.
TEST_F(RedTeam, ExtractingWithFKeepsTheModeOfOnesOwnFile) {
  REQUIRE(Feature::kFileModes);
  ASSERT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  const struct {
    const char* name;
    std::string bytes;  // what the file holds before
    mode_t mode;
  } cases[] = {
      {"out/DIT.WAV", "other bytes", 0600},
      {"out/DAH.WAV", dah, 0640},  // its clip's bytes already
      {"out/MORSE.LST", "an older list\r\n", 0600},
  };
  for (const auto& c : cases) {
    dir.Write(std::string("shared/") + c.name, c.bytes);
    ASSERT_EQ(chmod((dir / (std::string("shared/") + c.name)).c_str(), c.mode),
              0);
  }
  const ToolResult result =
      Run(Tool::kSonadump, {"-x", "out", "-f", "MORSE.DAT", "GAME.LST"});
  EXPECT_EQ(result.status, 0) << result.err;
  for (const auto& c : cases) {
    EXPECT_EQ(ModeOf(dir / (std::string("shared/") + c.name)), c.mode)
        << c.name;
  }
}

// A run stopped by a signal before it knows what its standard error is
// writes no word into it where that is a file the run reads that still
// holds the keeper's bytes (2>>): not the list, a clip or the bank.
TEST_F(RedTeam, AStoppedRunWritesNoWordIntoAFileItReads) {
  REQUIRE(Feature::kSignals);
  ASSERT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  for (const char* name : {"GAME.LST", "DAH.WAV", "MORSE.DAT"}) {
    const std::string before = dir.Read(std::string("shared/") + name);
    // Another run holds the folder: the test itself.
    const int folder =
        open((dir / "shared").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    ToolOptions appended = in_shared;
    appended.stderr_into = name;
    appended.stderr_appends = true;
    appended.meanwhile = [&](pid_t tool) {
      usleep(1500 * 1000);
      kill(tool, SIGTERM);
      usleep(300 * 1000);
      close(folder);
    };
    const ToolResult result = Run(Tool::kSonabind, {"GAME.LST"}, appended);
    EXPECT_EQ(result.signal, SIGTERM) << name;
    EXPECT_TRUE(dir.Read(std::string("shared/") + name) == before)
        << name << " now ends: "
        << dir.Read(std::string("shared/") + name).substr(before.size());
  }
}

// Standard output or error into MORSE.BAK, for a run that would keep the
// bank there: no backup is written over it, and into a MORSE.BAK that still
// holds a bank (">>") not even the refusal goes.
TEST_F(RedTeam, AStreamIntoMorseBakTakesNoBackupAndNoWord) {
  REQUIRE(Feature::kOutputIdentity);
  ASSERT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  const std::string bank = dir.Read("shared/MORSE.DAT");
  for (const bool errors : {false, true}) {
    for (const bool appends : {false, true}) {
      const std::string sign =
          std::string(errors ? "2>" : ">") + (appends ? ">" : "");
      dir.Write("shared/MORSE.BAK", appends ? bank : "");
      ToolOptions into = in_shared;
      (errors ? into.stderr_into : into.stdout_into) = "MORSE.BAK";
      (errors ? into.stderr_appends : into.stdout_appends) = appends;
      const ToolResult result = Run(Tool::kSonabind, {"ONE.LST"}, into);
      EXPECT_EQ(result.status, 3) << sign;
      const std::string told =
          std::string("sonabind: 'MORSE.BAK' is standard ") +
          (errors ? "error" : "output") +
          (appends ? ", which"
                   : ", which the shell emptied before the run (" + sign +
                         " MORSE.BAK) and") +
          " this run writes its messages into: no backup is written over "
          "it\n";
      const std::string backup = dir.Read("shared/MORSE.BAK");
      if (errors) {
        EXPECT_EQ(backup, appends ? bank : told) << sign;
      } else {
        EXPECT_EQ(result.err, told) << sign;
        EXPECT_TRUE(backup == (appends ? bank : "")) << sign;
      }
      EXPECT_TRUE(dir.Read("shared/MORSE.DAT") == bank) << sign;
    }
  }
  // Nor does a run that writes no bank (a check, a listing) append its
  // words to the keeper's backup.
  dir.Write("shared/MORSE.BAK", bank);
  for (const auto& [tool, args] :
       {std::pair<Tool, std::vector<std::string>>{Tool::kSonabind,
                                                  {"--check", "ONE.LST"}},
        {Tool::kSonadump, {"MORSE.DAT"}},
        {Tool::kSonadump, {"MORSE.DAT", "GAME.LST"}}}) {
    for (const bool errors : {false, true}) {
      ToolOptions into = in_shared;
      (errors ? into.stderr_into : into.stdout_into) = "MORSE.BAK";
      (errors ? into.stderr_appends : into.stdout_appends) = true;
      const ToolResult result = Run(tool, args, into);
      EXPECT_EQ(result.status, 3) << args[0] << errors << result.err;
      EXPECT_TRUE(dir.Read("shared/MORSE.BAK") == bank) << args[0] << errors;
    }
  }
}

// A run that waits says so after a second also where standard error is a
// log file: while it waits, and after a signal ended the wait.
TEST_F(RedTeam, AWaitIsToldIntoALogFile) {
  REQUIRE(Feature::kSignals);
  REQUIRE(Feature::kFifos);
  ASSERT_EQ(mkfifo((dir / "shared/SLOW.WAV").c_str(), 0644), 0);
  dir.Write("shared/SLOW.LST", "SLOW\r\n");
  const struct {
    const char* what;
    const char* list;
    bool lock_held;
    const char* told;
  } cases[] = {
      {"another run", "GAME.LST", true,
       "waiting for another run that writes in '.' to end"},
      {"a pipe's writer", "SLOW.LST", false,
       "waiting for a writer to open 'SLOW.WAV', a named pipe"},
  };
  for (const auto& c : cases) {
    const int folder =
        open((dir / "shared").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    if (c.lock_held) {
      ASSERT_EQ(flock(folder, LOCK_EX), 0);
    }
    std::string while_waiting;
    ToolOptions logged = in_shared;
    logged.stderr_into = "RUN.LOG";
    logged.meanwhile = [&](pid_t tool) {
      usleep(2500 * 1000);
      while_waiting = dir.Read("shared/RUN.LOG");
      kill(tool, SIGTERM);
      usleep(300 * 1000);
      close(folder);
    };
    const ToolResult result = Run(Tool::kSonabind, {c.list}, logged);
    EXPECT_EQ(result.signal, SIGTERM) << c.what;
    EXPECT_NE(while_waiting.find(c.told), std::string::npos)
        << c.what << ": the log held '" << while_waiting << "'";
    EXPECT_NE(dir.Read("shared/RUN.LOG").find(c.told), std::string::npos)
        << c.what << ": the log holds '" << dir.Read("shared/RUN.LOG") << "'";
  }
}

// The ids of the processes whose parent is parent.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::ifstream in("/proc/" + std::to_string(parent) + "/task/" +
                   std::to_string(parent) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; in >> child;) children.push_back(child);
  return children;
}

// The name of process's program, or "" once it is gone.
std::string ProgramOf(pid_t process) {
  std::ifstream in("/proc/" + std::to_string(process) + "/comm");
  std::string name;
  in >> name;
  return name;
}

// True while process runs (not yet ended, nor a zombie).
bool IsRunning(pid_t process) {
  std::ifstream in("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() &&
         line[close + 2] != 'Z';
}

// SIGTERM ends an extraction whose table goes into a pipe that no one
// reads (a pager left waiting, a stalled consumer): the deferred signal
// leaves no write waiting deaf.
TEST_F(RedTeam, ASignalEndsAnExtractionWhoseOutputNoOneReads) {
  REQUIRE(Feature::kSignals);
  if (ProgramOf(getpid()).empty()) GTEST_SKIP() << "no /proc to find the tool";
  std::string bank;
  for (unsigned i = 0; i < 3000; ++i) bank += RecordOf(Bytes(100, i));
  dir.Write("shared/MORSE.DAT", bank);
  ToolOptions stalled = in_shared;
  // The table goes into a pipe whose reader never reads.
  stalled.prefix = {"/bin/sh", "-c", "\"$@\" | sleep 30", "sh"};
  bool ended = false;
  stalled.meanwhile = [&](pid_t shell) {
    pid_t tool = 0, sleeper = 0;
    for (int tries = 0; tries < 10000 && (tool == 0 || sleeper == 0); ++tries) {
      for (const pid_t child : ChildrenOf(shell)) {
        (ProgramOf(child) == "sleep" ? sleeper : tool) = child;
      }
      usleep(1000);
    }
    ASSERT_NE(tool, 0);
    for (int tries = 0; tries < 2000; ++tries) {
      if (fs::exists(dir / "shared/out/MORSE.LST")) break;
      usleep(1000);
    }
    usleep(500 * 1000);  // its table now fills the pipe
    kill(tool, SIGTERM);
    for (int tries = 0; tries < 5000 && !ended; ++tries) {
      ended = !IsRunning(tool);
      usleep(1000);
    }
    if (!ended) kill(tool, SIGKILL);
    if (sleeper != 0) kill(sleeper, SIGKILL);
  };
  (void)Run(Tool::kSonadump, {"-x", "out", "MORSE.DAT"}, stalled);
  EXPECT_TRUE(ended) << "five seconds after SIGTERM the extraction still ran";
}

// A bank whose record a clip emptied since is kept, as the only copy of
// that clip's sound, also where MORSE.BAK holds an older, larger bank.
TEST_F(RedTeam, AClipEmptiedSinceKeepsItsBankBesideALargerBackup) {
  dir.Write("shared/OLD.LST", "DIT\r\nDAH\r\nDIT\r\n");
  ASSERT_EQ(Run(Tool::kSonabind, {"OLD.LST"}).status, 0);
  ASSERT_EQ(Run(Tool::kSonabind, {"ONE.LST"}).status, 0);  // MORSE.BAK: 3
  const std::string take_two = Bytes(1500, 9);
  dir.Write("shared/DAH.WAV", take_two);  // DAH re-recorded
  ASSERT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  ASSERT_TRUE(dir.Read("shared/MORSE.DAT") ==
              RecordOf(dit) + RecordOf(take_two));
  dir.Write("shared/DAH.WAV", "");  // and then emptied by a slip
  const ToolResult result = Run(Tool::kSonabind, {"GAME.LST"});
  const std::string kept = RecordOf(dit) + RecordOf(take_two);
  EXPECT_TRUE(dir.Read("shared/MORSE.DAT") == kept ||
              dir.Read("shared/MORSE.BAK") == kept)
      << "status " << result.status << ": " << result.err;
}

// The temporaries of runs gone are removed, and no file of a keeper's or
// of another user's whose name only looks like one: a hidden copy named
// ".MORSE.DAT.backup" is no run's temporary.
TEST_F(RedTeam, NoFileThatOnlyLooksLikeATemporaryIsRemoved) {
  REQUIRE(Feature::kOtherUsers);
  const std::vector<std::string> kept = {
      "shared/.MORSE.DAT.backup", "shared/.MORSE.BAK.before",
      "shared/out/.take1.wav.before", "shared/out/.MORSE.LST.orig01"};
  for (const std::string& name : kept) dir.Write(name, "the keeper's");
  dir.Write("shared/.MORSE.DAT.drafts", "another user's");
  Plant("shared/.MORSE.DAT.drafts");
  EXPECT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  EXPECT_EQ(Run(Tool::kSonadump, {"-x", "out", "MORSE.DAT", "GAME.LST"}).status,
            0);
  for (const std::string& name : kept) {
    EXPECT_EQ(dir.Read(name), "the keeper's") << name;
  }
  EXPECT_EQ(dir.Read("shared/.MORSE.DAT.drafts"), "another user's");
}

// What a run says of MORSE.DAT and MORSE.BAK is so: a MORSE.DAT that leads
// through MORSE.BAK to the bank holds the new bank after a run that says
// so; a planted MORSE.BAK link is told as a link to where it led.
TEST_F(RedTeam, WhatARunSaysOfItsBankIsSo) {
  REQUIRE(Feature::kSymbolicLinks);
  REQUIRE(Feature::kOtherUsers);
  ASSERT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  fs::rename(dir / "shared/MORSE.DAT", dir / "shared/REAL.DAT");
  fs::create_symlink("REAL.DAT", dir / "shared/MORSE.BAK");
  fs::create_symlink("MORSE.BAK", dir / "shared/MORSE.DAT");
  ToolResult result = Run(Tool::kSonabind, {"ONE.LST"});
  if (result.status == 0) {
    EXPECT_NE(result.err.find("MORSE.DAT now holds the 1 clip"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(dir.Read("shared/MORSE.DAT") == RecordOf(dit))
        << "MORSE.DAT holds " << dir.Read("shared/MORSE.DAT").size()
        << " bytes";
  } else {
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("leads to 'REAL.DAT' through 'MORSE.BAK'"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(dir.Read("shared/MORSE.DAT") == RecordOf(dit) + RecordOf(dah));
  }
  // Another user's link in MORSE.BAK's place.
  for (const char* name : {"MORSE.DAT", "MORSE.BAK", "REAL.DAT"}) {
    fs::remove(dir / (std::string("shared/") + name));
  }
  ASSERT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  dir.Write("elsewhere", "another file");
  fs::create_symlink(dir / "elsewhere", dir / "shared/MORSE.BAK");
  Plant("shared/MORSE.BAK");
  result = Run(Tool::kSonabind, {"ONE.LST"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err.find("a link to 'MORSE.BAK'"), std::string::npos)
      << result.err;
  EXPECT_EQ(dir.Read("elsewhere"), "another file");
}

// A file that another user plants as MORSE.DAT costs a run of root's no
// more than its bytes: a sparse file of a gigabyte is neither walked nor
// copied, zero by zero, in silence, into a gigabyte on root's disk.
TEST_F(RedTeam, APlantedSparseBankCostsNoMoreThanItsBytes) {
  REQUIRE(Feature::kOtherUsers);
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  if (!dir.WriteSparse("shared/MORSE.DAT", kGiB, {})) {
    GTEST_SKIP() << "no sparse files here";
  }
  Plant("shared/MORSE.DAT");
  ToolOptions patient = in_shared;
  patient.timeout_seconds = 120;
  const Clock::time_point began = Clock::now();
  const ToolResult result = Run(Tool::kSonabind, {"GAME.LST"}, patient);
  const auto took = Clock::now() - began;
  EXPECT_LT(took, std::chrono::seconds(5)) << result.err;
  struct stat backup {};
  if (lstat((dir / "shared/MORSE.BAK").c_str(), &backup) == 0) {
    EXPECT_LT(backup.st_blocks * 512, 1 << 20)
        << "MORSE.BAK takes " << backup.st_blocks * 512 << " bytes of disk";
  }
}

// Standard output into a file that the run replaces (MORSE.BAK that it
// keeps, the MORSE.LST that -x writes) is refused before anything is
// written, as one into the bank is: else the run's words go into the file
// it puts aside, and no one sees them.
TEST_F(RedTeam, StandardOutputIntoAFileTheRunReplacesIsNotLost) {
  REQUIRE(Feature::kOutputIdentity);
  ASSERT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  fs::create_directory(dir / "shared/out");
  const struct {
    Tool tool;
    std::vector<std::string> args;
    const char* into;
  } cases[] = {
      {Tool::kSonadump,
       {"-x", "out", "MORSE.DAT", "GAME.LST"},
       "out/MORSE.LST"},
      {Tool::kSonabind, {"ONE.LST"}, "MORSE.BAK"},
  };
  for (const auto& c : cases) {
    ToolOptions redirected = in_shared;
    redirected.stdout_into = c.into;
    const ToolResult result = Run(c.tool, c.args, redirected);
    const std::string output = dir.Read(std::string("shared/") + c.into);
    EXPECT_TRUE(result.status == 3 || output.find("Ok.") == 0 ||
                output.find("record") == 0)
        << c.into << ": status " << result.status << ", and it holds "
        << output.size() << " bytes of something else";
  }
}

// Inside a folder of another user's in a shared folder, that user may put
// any link, and make it look like anything: no run writes there or
// through there, in whatever way the path reaches it (the working folder,
// a name of the list, a folder to make, a link of root's own that leads
// through it, FITTED), and no run reads through a link of theirs there.
// Nothing is made there first, either.
TEST_F(RedTeam, AnotherUsersFolderAnywhereOnTheWayTakesNoWriteAndLendsNoLink) {
  REQUIRE(Feature::kFileModes);
  REQUIRE(Feature::kOtherUsers);
  REQUIRE(Feature::kSymbolicLinks);
  const std::string secret = "root's own, never to be written or packed";
  dir.Write("root/VICTIM", secret);
  ASSERT_EQ(chmod((dir / "root").c_str(), 0700), 0);
  ASSERT_EQ(chmod((dir / "root/VICTIM").c_str(), 0600), 0);
  WavShape shape;
  shape.sample_rate = 44100;
  dir.Write("shared/CD.WAV", WavFile(shape));
  // The planter's folder PROJ, open to all, holding a link of theirs to
  // root's file under every name a run may write or read there.
  const auto planted_folder = [&](const std::string& name) {
    fs::create_directory(dir / name);
    ASSERT_EQ(chmod((dir / name).c_str(), 0777), 0);
    Plant(name);
  };
  const auto planted_link = [&](const std::string& name) {
    fs::create_symlink(dir / "root/VICTIM", dir / name);
    Plant(name);
  };
  planted_folder("shared/PROJ");
  dir.Write("shared/PROJ/GAME.LST", "DIT\r\n");
  dir.Write("shared/PROJ/DIT.WAV", dit);
  planted_link("shared/PROJ/MORSE.DAT");
  planted_folder("shared/FITTED");
  planted_link("shared/FITTED/CD.WAV");
  planted_folder("shared/OUT");
  fs::create_symlink(dir / "root", dir / "shared/OUT/LNK");
  Plant("shared/OUT/LNK");
  planted_folder("shared/SOUNDS");
  planted_link("shared/SOUNDS/DIT.WAV");
  dir.Write("shared/SOUNDS.LST", "SOUNDS\\DIT\r\n");
  ASSERT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  ToolOptions in_project = in_shared;
  in_project.folder = "shared/PROJ";
  struct Case {
    const char* what;
    Tool tool;
    std::vector<std::string> args;
    const ToolOptions* options;
    const char* told;  // in the refusal
  };
  std::vector<Case> cases = {
      {"a bank in their folder, the working one",
       Tool::kSonabind,
       {"GAME.LST"},
       &in_project,
       "PROJ' is another user's folder"},
      {"-x through their link in their folder",
       Tool::kSonadump,
       {"-x", "OUT/LNK", "-f", "MORSE.DAT"},
       &in_shared,
       "'OUT/LNK' is another user's link"},
      {"-x into a folder to be made in theirs",
       Tool::kSonadump,
       {"-x", "OUT/NEW/DEEPER", "MORSE.DAT"},
       &in_shared,
       "'OUT' is another user's folder"},
      {"a fit into their FITTED",
       Tool::kSonafit,
       {"CD.WAV", "-r", "8000", "-b", "8", "-c", "1", "-f"},
       &in_shared,
       "'FITTED' is another user's folder"},
      {"a fit through their link",
       Tool::kSonafit,
       {"CD.WAV", "-r", "8000", "-b", "8", "-c", "1", "OUT/LNK/FIT.WAV"},
       &in_shared,
       "'OUT/LNK' is another user's link"},
  };
  // The kernel's links whose text is a path (the working folder's) are
  // followed by that text, under every rule.
  if (fs::exists("/proc/self/cwd")) {
    cases.push_back({"-x through the working folder's kernel link",
                     Tool::kSonadump,
                     {"-x", "/proc/self/cwd/OUT/LNK", "-f", "MORSE.DAT"},
                     &in_shared,
                     "'/proc/self/cwd/OUT/LNK' is another user's link"});
    cases.push_back({"a fit into their folder through the kernel's link",
                     Tool::kSonafit,
                     {"-f", "CD.WAV", "-r", "8000", "-b", "8", "-c", "1",
                      "/proc/self/cwd/FITTED/CD.WAV"},
                     &in_shared,
                     "is another user's folder"});
  }
  for (const auto& c : cases) {
    const ToolResult result = Run(c.tool, c.args, *c.options);
    EXPECT_EQ(result.status, 3) << c.what << ": " << result.err;
    EXPECT_NE(result.err.find(c.told), std::string::npos)
        << c.what << ": " << result.err;
    EXPECT_EQ(dir.Read("root/VICTIM"), secret) << c.what;
  }
  EXPECT_FALSE(fs::exists(dir / "shared/OUT/NEW"));
  // Root's own MORSE.DAT link that leads through theirs: no bank written.
  dir.Write("shared/MINE/GAME.LST", "DIT\r\n");
  dir.Write("shared/MINE/DIT.WAV", dit);
  fs::create_symlink("../OUT/LNK/MORSE.DAT", dir / "shared/MINE/MORSE.DAT");
  ToolOptions in_mine = in_shared;
  in_mine.folder = "shared/MINE";
  ToolResult result = Run(Tool::kSonabind, {"GAME.LST"}, in_mine);
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_NE(result.err.find("OUT/LNK' is another user's link"),
            std::string::npos)
      << result.err;
  // Their link in their folder, named by the list: not followed.
  result = Run(Tool::kSonabind, {"SOUNDS.LST"});
  EXPECT_EQ(result.out, "Couldn't find SOUNDS\\DIT.WAV!\nOk.\n");
  EXPECT_NE(result.err.find("'SOUNDS/DIT.WAV' is another user's link in a "
                            "shared folder, which no run follows"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(dir.Read("shared/MORSE.DAT").find(secret), std::string::npos);
  EXPECT_EQ(fs::directory_iterator(dir / "root")->path().filename(), "VICTIM");
}

}  // namespace

// What a Windows build meets that no other host shows: names that Windows
// keeps for its devices, temporaries that a killed run leaves beside the
// bank, a bank that is read-only or that another program holds open, and
// a console of its own. The names that -x writes are held to Windows'
// rules on every host.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"

namespace {

using std::chrono::milliseconds;

// Skips the rest of a test of what only a Windows build does, with why.
#define REQUIRE_WINDOWS(why) \
  if (!TestingWindowsBuild()) GTEST_SKIP() << why

// Waits up to ten seconds for found() to be true, trying every millisecond.
bool Await(const std::function<bool()>& found) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!found()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// The temporaries beside MORSE.DAT in folder, as a run names them.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename();
    if (name.rfind(".MORSE.DAT.", 0) == 0) found.push_back(name);
  }
  return found;
}

class Windows : public ::testing::Test {
 protected:
  // A list and a bank in the test's folder; no run hangs long.
  ToolResult Run(Tool tool, const std::vector<std::string>& args,
                 ToolOptions options = {}) const {
    options.timeout_seconds = 30;
    return RunTool(tool, dir, args, options);
  }

  TestDir dir;
};

// A list naming COM1 or AUX had a run hang on the serial port, and NUL
// packed an empty clip: a name that Windows keeps for a device, in any case
// and with any extension, finds no clip, and says why.
TEST_F(Windows, ANameThatIsADeviceFindsNoClip) {
  REQUIRE_WINDOWS("only Windows keeps names for its devices");
  dir.Write("DIT.WAV", "dit");
  const struct {
    const char* line;
    const char* device;
  } cases[] = {
      {"NUL", "NUL"},
      {"nul", "NUL"},
      {"Con", "CON"},
      {"AUX", "AUX"},
      {"prn.x", "PRN"},
      {"COM1", "COM1"},
      {"com9", "COM9"},
      {"LPT1", "LPT1"},
      {"lpt9.a.b", "LPT9"},
      {"COM0", "COM0"},
      {"LPT0", "LPT0"},
      {"COM1 .x", "COM1"},
      {"nul. .x", "NUL"},
      {"CONIN$", "CONIN$"},
      {"COM\xC2\xB9", "COM\xC2\xB9"},
      {"lpt\xC2\xB3", "LPT\xC2\xB3"},
  };
  for (const auto& c : cases) {
    dir.Write("GAME.LST", std::string("DIT\r\n") + c.line + "\r\nDIT\r\n");
    const std::string clip = std::string(c.line) + ".WAV";
    std::string told = "sonabind: line 2 of 'GAME.LST': cannot open '";
    told.append(clip).append("': '").append(clip);
    told.append("' names the device ").append(c.device);
    told.append(" on Windows, never a file: give the file another name\n");
    const ToolResult result = Run(Tool::kSonabind, {"GAME.LST"});
    EXPECT_EQ(result.out, "Couldn't find " + clip + "!\nOk.\n") << c.line;
    EXPECT_EQ(result.err, told);
    EXPECT_EQ(result.status, 1) << c.line;
    EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf("dit")) << c.line;
  }
  const ToolResult check = Run(Tool::kSonabind, {"--check", "GAME.LST"});
  EXPECT_NE(check.out.find("'lpt\xC2\xB3.WAV' names the device"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.status, 1);
}

// The list or the bank named as a device is refused before anything is
// read or written: no run reads the console or a serial port as a list.
TEST_F(Windows, ADeviceNamedAsTheListOrTheBankIsRefused) {
  REQUIRE_WINDOWS("only Windows keeps names for its devices");
  dir.Write("DIT.WAV", "dit");
  dir.Write("GAME.LST", "DIT\r\n");
  ASSERT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  const std::string told =
      " on Windows, never a file: give the file another name\n";
  const struct {
    Tool tool;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {Tool::kSonabind,
       {"NUL"},
       "sonabind: cannot open list file 'NUL': 'NUL' names the device NUL" +
           told},
      {Tool::kSonabind,
       {"com1.lst"},
       "sonabind: cannot open list file 'com1.lst': 'com1.lst' names the "
       "device COM1" +
           told},
      {Tool::kSonabind,
       {"--check", "CON"},
       "sonabind: cannot open list file 'CON': 'CON' names the device CON" +
           told},
      {Tool::kSonadump,
       {"aux.dat"},
       "sonadump: cannot open 'aux.dat': 'aux.dat' names the device AUX" +
           told},
      {Tool::kSonadump,
       {"MORSE.DAT", "NUL"},
       "sonadump: cannot open list file 'NUL': 'NUL' names the device NUL" +
           told},
  };
  for (const auto& c : cases) {
    const ToolResult result = Run(c.tool, c.args);
    EXPECT_EQ(result.out, "") << c.args.back();
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 3) << c.args.back();
    EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf("dit")) << c.args.back();
    EXPECT_EQ(dir.Read("MORSE.BAK"), "<missing>") << c.args.back();
  }
}

// Names of a list that Windows keeps for devices come out of -x with a '_'
// (COM0 and the superscripts of code pages 850 and 1252 too), and the list
// written beside them rebuilds the bank, on Windows as everywhere.
TEST(WindowsNames, ExtractedNamesAreNoDevicesAndRebuildTheBank) {
  const struct {
    std::string line;
    std::string file;
  } names[] = {
      {"COM0", "COM0_.WAV"},
      {"lpt0.x", "lpt0_.x.WAV"},
      {"COM\xFB", "COM\xC2\xB9_.WAV"},      // 850's superscript 1
      {"LPT\xFD.x", "LPT\xC2\xB2_.x.WAV"},  // and its 2
      {"con", "con_.WAV"},
      {"Nul. .txt", "Nul_. .txt.WAV"},
      {"com1 .x", "com1 _.x.WAV"},
      {"CONIN$", "CONIN$_.WAV"},
      {"COM10", "COM10.WAV"},
  };
  TestDir dir;
  std::string bank, list;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    bank += RecordOf(Bytes(10 + i, static_cast<unsigned>(i)));
    list += names[i].line + "\r\n";
  }
  dir.Write("MORSE.DAT", bank);
  dir.Write("GAME.LST", list);
  ToolOptions in_850;
  in_850.environment = {{"SONABIND_CODEPAGE", "850"}};
  in_850.timeout_seconds = 30;
  const ToolResult taken = RunTool(
      Tool::kSonadump, dir, {"-x", "out", "MORSE.DAT", "GAME.LST"}, in_850);
  EXPECT_NE(taken.err.find("sonadump: wrote 9 clips and MORSE.LST to out"),
            std::string::npos)
      << taken.err;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(dir.Read("out/" + names[i].file),
              Bytes(10 + i, static_cast<unsigned>(i)))
        << names[i].file;
  }
  in_850.folder = "out";
  const ToolResult rebuilt =
      RunTool(Tool::kSonabind, dir, {"MORSE.LST"}, in_850);
  EXPECT_EQ(rebuilt.out, "Ok.\n") << rebuilt.err;
  EXPECT_TRUE(dir.Read("out/MORSE.DAT") == bank);
}

// A thousand lines of clips of 50,000 bytes: a run that lasts a moment.
class KilledRuns : public Windows {
 protected:
  void SetUp() override {
    std::string list;
    for (unsigned i = 0; i < 1000; ++i) {
      const std::string clip = "C" + std::to_string(i % 10);
      if (i < 10) dir.Write(clip + ".WAV", Bytes(50000, i));
      list += clip + "\r\n";
      many_bank += RecordOf(Bytes(50000, i % 10));
    }
    dir.Write("MANY.LST", list);
    dir.Write("ONE.LST", "C1\r\n");
  }

  // Waits for the run's temporary beside MORSE.DAT, then does to_the_run
  // with its process.
  ToolOptions OnceItsTemporaryIsThere(
      const std::function<void(pid_t)>& to_the_run) {
    ToolOptions options;
    options.meanwhile = [this, to_the_run](pid_t run) {
      ASSERT_TRUE(Await([this] { return !Temporaries(dir.path()).empty(); }))
          << "the run made no temporary beside MORSE.DAT";
      to_the_run(run);
    };
    return options;
  }

  std::string many_bank;
};

// Windows has no unnamed files: a run killed mid-pack (TerminateProcess, or
// its process killed) leaves its temporary, and the next run, which the
// folder's lock does not hold up, removes it.
TEST_F(KilledRuns, TheNextRunRemovesATemporaryThatAKilledRunLeft) {
  REQUIRE_WINDOWS("elsewhere a temporary has no name until its commit");
  const ToolResult killed =
      Run(Tool::kSonabind, {"MANY.LST"},
          OnceItsTemporaryIsThere([](pid_t run) { kill(run, SIGKILL); }));
  EXPECT_EQ(killed.signal, SIGKILL);
  const std::vector<std::string> left = Temporaries(dir.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(dir.Read("MORSE.DAT"), "<missing>");

  const auto began = std::chrono::steady_clock::now();
  const ToolResult next = Run(Tool::kSonabind, {"ONE.LST"});
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_EQ(next.out, "Ok.\n");
  EXPECT_EQ(next.err, "");  // no wait for the killed run's lock
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>());
  EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf(Bytes(50000, 1)));
}

// A run still going holds the folder's lock: the next one waits for it,
// says so, and removes nothing of its, then does its own work.
TEST_F(KilledRuns, ATemporaryOfARunStillGoingIsNeverRemoved) {
  REQUIRE_WINDOWS("elsewhere a temporary has no name until its commit");
  std::string during;
  ToolResult waiting;
  const ToolResult first = Run(
      Tool::kSonabind, {"MANY.LST"}, OnceItsTemporaryIsThere([&](pid_t run) {
        // The first run stands still, its lock and its temporary held,
        // while the second waits two seconds for it.
        const std::vector<std::string> ours = Temporaries(dir.path());
        kill(run, SIGSTOP);
        ToolOptions meanwhile;
        meanwhile.meanwhile = [&, ours, run](pid_t) {
          std::this_thread::sleep_for(std::chrono::seconds(2));
          during = Temporaries(dir.path()) == ours ? "kept" : "removed";
          kill(run, SIGCONT);
        };
        waiting = Run(Tool::kSonabind, {"ONE.LST"}, meanwhile);
      }));
  EXPECT_EQ(during, "kept");
  EXPECT_EQ(first.out, "Ok.\n");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(waiting.out, "Ok.\n");
  EXPECT_EQ(waiting.err,
            "sonabind: waiting for another run that writes in '.' to end "
            "(Ctrl-C stops this one)\n"
            "sonabind: MORSE.DAT now holds the 1 clip of 'ONE.LST'; the "
            "previous bank (1000 clips) is kept as MORSE.BAK\n");
  EXPECT_EQ(waiting.status, 0);
  EXPECT_TRUE(dir.Read("MORSE.BAK") == many_bank);
  EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf(Bytes(50000, 1)));
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>());
}

// The read-only attribute and a program that holds the bank open were both
// "Permission denied": each says what it is and what mends it, before a
// run writes anything, in --check too.
TEST_F(Windows, AReadOnlyBankSaysHowToMakeItWritable) {
  REQUIRE_WINDOWS("the read-only attribute is Windows' own");
  dir.Write("DIT.WAV", "dit");
  dir.Write("GAME.LST", "DIT\r\n");
  dir.Write("MORSE.DAT", RecordOf("old"));
  // Wine keeps the read-only attribute as the file's write permissions.
  ASSERT_EQ(chmod((dir / "MORSE.DAT").c_str(), 0444), 0);
  const std::string told =
      "cannot replace 'MORSE.DAT': it is read-only: attrib -r MORSE.DAT "
      "makes it writable";
  const ToolResult run = Run(Tool::kSonabind, {"GAME.LST"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "sonabind: " + told + "\n");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf("old"));
  const ToolResult check = Run(Tool::kSonabind, {"--check", "GAME.LST"});
  EXPECT_NE(check.out.find("but no run here can write the bank: " + told),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.status, 1);

  ASSERT_EQ(chmod((dir / "MORSE.DAT").c_str(), 0644), 0);
  EXPECT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).out, "Ok.\n");
}

// The processes of this machine that hold path open, but Wine's server,
// which holds every file that its programs hold.
std::vector<pid_t> Holders(const std::string& path) {
  namespace fs = std::filesystem;
  std::vector<pid_t> holders;
  // Processes come and go meanwhile: an entry gone ends no listing.
  std::error_code error;
  for (fs::directory_iterator process("/proc", error), end;
       !error && process != end; process.increment(error)) {
    const std::string pid = process->path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string name;
    std::getline(std::ifstream(process->path() / "comm"), name);
    if (name.rfind("wineserver", 0) == 0) continue;
    std::error_code gone;
    for (fs::directory_iterator fd(process->path() / "fd", gone);
         !gone && fd != end; fd.increment(gone)) {
      if (fs::read_symlink(fd->path(), gone) == path) {
        holders.push_back(static_cast<pid_t>(std::stol(pid)));
        break;
      }
    }
  }
  return holders;
}

// The words before the program in the command that runs sonabind: Wine,
// which runs cmd.exe too.
std::vector<std::string> Runner() {
  const char* command = std::getenv("SONABIND_TEST_COMMAND");
  std::istringstream words(command != nullptr ? command : "");
  std::vector<std::string> runner;
  for (std::string word; words >> word;) runner.push_back(word);
  if (!runner.empty()) runner.pop_back();
  return runner;
}

TEST_F(Windows, ABankThatAnotherProgramHoldsOpenSaysSo) {
  REQUIRE_WINDOWS(
      "only Windows keeps a file that another program holds open from being "
      "replaced");
  dir.Write("DIT.WAV", "dit");
  dir.Write("GAME.LST", "DIT\r\n");
  dir.Write("MORSE.DAT", RecordOf("old"));
  // cmd.exe gives MORSE.DAT to ping as its input, open for as long as ping
  // runs, and shares it with no program that would replace it.
  std::vector<std::string> words = Runner();
  const char* const held[] = {"cmd", "/c",
                              "ping -n 20 127.0.0.1 < MORSE.DAT > NUL"};
  words.insert(words.end(), std::begin(held), std::end(held));
  std::vector<char*> argv(words.size() + 1, nullptr);
  std::transform(words.begin(), words.end(), argv.begin(),
                 [](std::string& word) { return word.data(); });
  const std::string here = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  pid_t holder = 0;
  const int spawned =
      posix_spawnp(&holder, argv[0], nullptr, nullptr, argv.data(), environ);
  ASSERT_EQ(chdir(here.c_str()), 0);
  ASSERT_EQ(spawned, 0);
  const std::string bank = dir / "MORSE.DAT";
  if (!Await([&bank] { return !Holders(bank).empty(); })) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "no program came to hold MORSE.DAT open (cmd /c ping)";
  }
  const std::string told =
      "cannot replace 'MORSE.DAT': another program has it open: close it "
      "there, then run again";
  const ToolResult run = Run(Tool::kSonabind, {"GAME.LST"});
  const ToolResult check = Run(Tool::kSonabind, {"--check", "GAME.LST"});
  for (const pid_t process : Holders(bank)) kill(process, SIGKILL);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "sonabind: " + told + "\n");
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(check.out.find("but no run here can write the bank: " + told),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf("old"));
  ASSERT_TRUE(Await([&bank] { return Holders(bank).empty(); }));
  EXPECT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).out, "Ok.\n");
}

// True when program is on the PATH.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    folder.append("/").append(program);
    if (access(folder.c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Wine gives a program started from a Unix terminal a console of its own,
// as Explorer does, but the terminal stays when it ends: the run works in
// the folder it was started in and asks for no key, as from any console.
TEST_F(Windows, AConsoleOfItsOwnInATerminalChangesNothing) {
  REQUIRE_WINDOWS("consoles of their own are Windows' own");
  if (!OnPath("python3")) {
    GTEST_SKIP() << "no python3 to give the run a terminal";
  }
  dir.Write("GAME/DIT.WAV", "dit");
  dir.Write("GAME/GAME.LST", "DIT\r\n");
  dir.Write("run/.keep", "");
  std::string list = "Z:" + (dir / "GAME/GAME.LST");
  std::replace(list.begin(), list.end(), '/', '\\');
  // All three standard streams on one terminal, which Python's pty gives.
  ToolOptions on_a_terminal;
  on_a_terminal.folder = "run";
  on_a_terminal.prefix = {"python3", "-c",
                          "import pty, sys\n"
                          "sys.exit(pty.spawn(sys.argv[1:]) >> 8)"};
  const ToolResult result = Run(Tool::kSonabind, {list}, on_a_terminal);
  EXPECT_EQ(result.status, 1) << result.out;  // DIT.WAV is not in run/
  EXPECT_EQ(result.out.find("press"), std::string::npos) << result.out;
  EXPECT_EQ(dir.Read("run/MORSE.DAT"), "");
  EXPECT_EQ(dir.Read("GAME/MORSE.DAT"), "<missing>");
}

}  // namespace

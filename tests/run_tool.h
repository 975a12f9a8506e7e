// Runs a built tool in a test's folder, as a user would, and captures what
// it prints and its exit status.
//
// The command run for each tool is the build's SONABIND_TEST_COMMAND,
// SONADUMP_TEST_COMMAND or SONAFIT_TEST_COMMAND, or the environment
// variable of that name when set;
// its words are split at spaces, so an emulator may stand before the
// program.
#ifndef SONABIND_TESTS_RUN_TOOL_H_
#define SONABIND_TESTS_RUN_TOOL_H_

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test_dir.h"

enum class Tool { kSonabind, kSonadump, kSonafit };

// True when the tests have a command to run as tool: sonafit is built only
// with libsoxr.
bool ToolIsBuilt(Tool tool);

struct ToolResult {
  int status = -1;  // exit status, or -1 if the tool did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

struct ToolOptions {
  rlim_t file_size_limit = RLIM_INFINITY;  // SIGXFSZ left as it is
  bool stdout_to_full_device = false;
  bool stdout_to_closed_pipe = false;  // a pipe whose reader is gone
  bool stdout_to_terminal = false;     // a pseudo-terminal, read back
  bool stderr_to_terminal = false;     // another one, read back
  // A file of the run's folder that standard output goes into, as a shell
  // redirects it: emptied first ("> FILE"), or appended to (">> FILE").
  std::string stdout_into;
  bool stdout_appends = false;
  // The same for standard error ("2> FILE", "2>> FILE").
  std::string stderr_into;
  bool stderr_appends = false;
  // A file of the run's folder that standard input reads ("< FILE"), or
  // whose bytes it reads from a pipe ("cat FILE |"); 64 KiB at most then.
  std::string stdin_from;
  bool stdin_piped = false;
  // A descriptor from which the tool's process reads one byte before it
  // becomes the tool: several runs started at once wait for it together.
  int start_after = -1;
  bool unprivileged = false;        // drop root, so that POSIX file modes bind
  std::string folder;               // run in this folder of dir instead of dir
  std::vector<std::string> prefix;  // words before the command (strace ...)
  // Variables set for the tool, beside the test's own environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // Called with the tool's process id while it runs.
  std::function<void(pid_t)> meanwhile;
  int timeout_seconds = 120;  // then the tool is killed: a hang fails
};

// True when the tools under test are Windows builds (a command whose program
// ends in ".exe", run under Wine, say). Their lines end in CR LF, which
// RunTool checks and turns into LF; options that rest on POSIX users and
// modes are not applied to them.
bool TestingWindowsBuild();

// What a test may need of the tools' host beyond what every host has.
enum class Feature {
  kFileModes,             // POSIX permission bits that the tools honour
  kSymbolicLinks,         // links that the tools see and follow
  kNamesDifferingInCase,  // "A" and "a" are two files
  kFileSizeLimit,         // RLIMIT_FSIZE fails a write that passes it
  kProcSelfMem,           // /proc/self/mem, whose reads fail
  kFifos,                 // named pipes
  kSignals,               // POSIX signals, which end a tool by that signal
  kLongNames,             // paths of 300 bytes and names of 255
  kControlBytesInNames,   // a file name may hold ESC
  kOtherUsers,            // root, who can run the tools as nobody
  kPlainTerminal,         // a terminal gets the tool's bytes and no more
  kOutputIdentity,        // a tool tells the file its standard output is
};

// Why the tools under test lack feature here, or "" when they have it: a
// Windows build has no POSIX modes, links or signals, and each feature of
// the machine itself is probed, so that another host skips with reasons.
std::string Lacks(Feature feature);

// Skips the rest of a test that needs feature.
#define REQUIRE(feature)                                      \
  if (const std::string lack = Lacks(feature); !lack.empty()) \
  GTEST_SKIP() << lack

// A fixture whose tools run as nobody, with options, so that POSIX file
// modes bind for root too; its tests are skipped where that can't be.
template <typename Fixture>
class AsNobody : public Fixture {
 protected:
  void SetUp() override {
    REQUIRE(Feature::kFileModes);
    REQUIRE(Feature::kOtherUsers);
    Fixture::SetUp();
    options.unprivileged = true;
  }
  ToolOptions options;
};

// The status of a run whose child could not become the tool.
constexpr int kCannotStart = 127;

// Runs the tool with args in dir, with umask 022.
ToolResult RunTool(Tool tool, const TestDir& dir,
                   const std::vector<std::string>& args,
                   const ToolOptions& options = {});

using Contents = std::set<std::string>;

#endif  // SONABIND_TESTS_RUN_TOOL_H_

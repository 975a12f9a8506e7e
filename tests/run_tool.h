// Runs a built tool in a test's folder, as a user would, and captures what
// it prints and its exit status.
//
// The command run for each tool is the build's SONABIND_TEST_COMMAND or
// SONADUMP_TEST_COMMAND, or the environment variable of that name when set;
// its words are split at spaces, so an emulator may stand before the
// program.
#ifndef SONABIND_TESTS_RUN_TOOL_H_
#define SONABIND_TESTS_RUN_TOOL_H_

#include <sys/resource.h>

#include <set>
#include <string>
#include <vector>

#include "test_dir.h"

enum class Tool { kSonabind, kSonadump };

struct Result {
  int status = -1;  // exit status, or -1 if the tool did not exit normally
  std::string out;
  std::string err;
};

struct Options {
  rlim_t file_size_limit = RLIM_INFINITY;  // with SIGXFSZ ignored
  bool stdout_to_full_device = false;
  bool unprivileged = false;  // drop root, so that POSIX file modes bind
};

// True when the tools under test are Windows builds (a command whose program
// ends in ".exe", run under Wine, say). Their lines end in CR LF, which
// RunTool checks and turns into LF; options that rest on POSIX users and
// modes are not applied to them.
bool TestingWindowsBuild();

// Skips the rest of a test that rests on something only POSIX hosts have.
#define SKIP_ON_WINDOWS_BUILD(reason) \
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows build: " << (reason)

// The status of a run whose child could not become the tool.
constexpr int kCannotStart = 127;

// Runs the tool with args in dir, with umask 022.
Result RunTool(Tool tool, const TestDir& dir,
               const std::vector<std::string>& args,
               const Options& options = {});

// The bank record of a clip: its 16-bit count, low byte first, and its bytes.
std::string Record(const std::string& clip);

using Contents = std::set<std::string>;

#endif  // SONABIND_TESTS_RUN_TOOL_H_

#include "run_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace {

std::vector<std::string> Command(Tool tool) {
  const char* variable = nullptr;
  const char* built = nullptr;
  switch (tool) {
    case Tool::kSonabind:
      variable = "SONABIND_TEST_COMMAND";
      built = SONABIND_TEST_COMMAND;
      break;
    case Tool::kSonadump:
      variable = "SONADUMP_TEST_COMMAND";
      built = SONADUMP_TEST_COMMAND;
      break;
    case Tool::kSonafit:
      variable = "SONAFIT_TEST_COMMAND";
      built = SONAFIT_TEST_COMMAND;
      break;
  }
  const char* setting = std::getenv(variable);
  if (setting == nullptr) setting = built;
  std::istringstream words(setting);
  std::vector<std::string> command;
  for (std::string word; words >> word;) command.push_back(word);
  return command;
}

std::string Slurp(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    text.append(chunk, n);
  }
  (void)std::fclose(file);  // only read
  return text;
}

bool EndsWithExe(std::string word) {
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return word.size() > 4 && word.compare(word.size() - 4, 4, ".exe") == 0;
}

// A Windows build's text with its CR LF line ends turned into LF; a bare LF
// fails the test.
std::string FromWindowsLines(const std::string& text, const char* stream) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      ADD_FAILURE() << stream << " has a line end without CR: " << text;
    }
    lines += text[i];
  }
  return lines;
}

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  _exit(kCannotStart);
}

}  // namespace

bool ToolIsBuilt(Tool tool) { return !Command(tool).empty(); }

bool TestingWindowsBuild() {
  static const bool windows = [] {
    const std::vector<std::string> words = Command(Tool::kSonabind);
    return std::any_of(words.begin(), words.end(), EndsWithExe);
  }();
  return windows;
}

std::string Lacks(Feature feature) {
  const bool windows = TestingWindowsBuild();
  TestDir probe;
  switch (feature) {
    case Feature::kFileModes:
      if (windows) return "a Windows build has no POSIX file modes";
      return "";
    case Feature::kSymbolicLinks: {
      if (windows) return "a Windows build does not follow symbolic links";
      std::error_code error;
      std::filesystem::create_symlink("target", probe / "link", error);
      return error ? "no symbolic links here: " + error.message() : "";
    }
    case Feature::kNamesDifferingInCase:
      if (windows) return "a Windows build's file system ignores case";
      probe.Write("a", "lower");
      probe.Write("A", "upper");
      return probe.Read("a") == "lower" ? "" : "this file system ignores case";
    case Feature::kFileSizeLimit:
      if (windows) return "a Windows build knows no RLIMIT_FSIZE";
      return "";
    case Feature::kProcSelfMem:
      if (windows) return "a Windows build has no /proc/self/mem";
      return access("/proc/self/mem", F_OK) == 0 ? "" : "no /proc/self/mem";
    case Feature::kFifos:
      if (windows) return "a Windows build has no named pipes of this kind";
      return mkfifo((probe / "fifo").c_str(), 0600) == 0 ? ""
                                                         : "no named pipes";
    case Feature::kSignals:
      if (windows) return "a Windows build is not ended by POSIX signals";
      return "";
    case Feature::kLongNames: {
      if (windows) return "a Windows build needs long paths enabled";
      const std::string folder = probe / std::string(200, 'f');
      std::error_code error;
      std::filesystem::create_directory(folder, error);
      std::ofstream file(folder + "/" + std::string(255, 'n'));
      return !error && file ? ""
                            : "this file system holds no names of 255 bytes";
    }
    case Feature::kControlBytesInNames: {
      if (windows) return "Windows names hold no control bytes";
      std::ofstream file(probe / "\x1b");
      return file ? "" : "this file system refuses control bytes in names";
    }
    case Feature::kPlainTerminal:
      if (windows) return "Wine draws a terminal with escapes of its own";
      return "";
    case Feature::kOutputIdentity:
      // GetFileInformationByHandle calls it an invalid handle there.
      if (windows) {
        return "Wine gives no file identity of a standard output that it "
               "inherits";
      }
      return "";
    case Feature::kOtherUsers: {
      if (windows) return "a Windows build has no POSIX users";
      if (geteuid() != 0) return "only root can run the tools as nobody";
      // A real answer, not only a start: an emulator starts as nobody and
      // may then be unable to read a tool in a folder closed to others.
      ToolOptions as_nobody;
      as_nobody.unprivileged = true;
      const ToolResult result =
          RunTool(Tool::kSonabind, probe, {"--version"}, as_nobody);
      return result.status == 0 && result.out.rfind("sonabind ", 0) == 0
                 ? ""
                 : "the tools can't be run as nobody from here (status " +
                       std::to_string(result.status) + "): " + result.err;
    }
  }
  return "";
}

namespace {

// What a run sets up before the tool starts: its command, its folder and
// where its output goes.
struct Launch {
  Launch() = default;
  Launch(const Launch&) = delete;  // argv points into words
  Launch& operator=(const Launch&) = delete;

  std::vector<std::string> words;
  std::vector<char*> argv;  // into words, ended by nullptr
  std::string folder;
  // Captured outside the folder, whose contents are checked.
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  int closed_pipe[2] = {-1, -1};
  int terminal = -1;      // the pseudo-terminal's controlling side
  int err_terminal = -1;  // standard error's
  bool drop_root = false;
};

// A pseudo-terminal's controlling side, or -1 with a failure.
int NewTerminal() {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
    ADD_FAILURE() << "cannot make a pseudo-terminal";
  }
  return terminal;
}

// All that the tool wrote to the terminal, which is then closed.
std::string ReadTerminal(int terminal) {
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(terminal, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(n));
  }
  close(terminal);
  return text;
}

// Fills *launch in place: argv points into its words.
void Prepare(Tool tool, const TestDir& dir,
             const std::vector<std::string>& args, const ToolOptions& options,
             Launch* out) {
  Launch& launch = *out;
  launch.words = options.prefix;
  const std::vector<std::string> command = Command(tool);
  launch.words.insert(launch.words.end(), command.begin(), command.end());
  launch.words.insert(launch.words.end(), args.begin(), args.end());
  std::transform(launch.words.begin(), launch.words.end(),
                 std::back_inserter(launch.argv),
                 [](std::string& word) { return word.data(); });
  launch.argv.push_back(nullptr);
  launch.folder = options.folder.empty() ? dir.path() : dir / options.folder;
  launch.out = std::tmpfile();
  launch.err = std::tmpfile();
  launch.drop_root =
      options.unprivileged && geteuid() == 0 && !TestingWindowsBuild();
  if (launch.drop_root && chmod(dir.path().c_str(), 0777) != 0) {
    ADD_FAILURE() << "cannot open " << dir.path() << " to all";
  }
  if (options.stdout_to_closed_pipe && pipe(launch.closed_pipe) != 0) {
    ADD_FAILURE() << "cannot make a pipe";
  }
  if (options.stdout_to_terminal) launch.terminal = NewTerminal();
  if (options.stderr_to_terminal) launch.err_terminal = NewTerminal();
}

// In the child: takes the folder, the output, the limits and the user
// that the options ask for, and becomes the tool.
[[noreturn]] void BecomeTheTool(const Launch& launch,
                                const ToolOptions& options) {
  if (chdir(launch.folder.c_str()) != 0) Die("chdir");
  int out_fd = fileno(launch.out);
  if (options.stdout_to_full_device) out_fd = open("/dev/full", O_WRONLY);
  if (options.stdout_to_closed_pipe) {
    close(launch.closed_pipe[0]);
    out_fd = launch.closed_pipe[1];
  }
  if (launch.terminal >= 0) {
    out_fd = open(ptsname(launch.terminal), O_WRONLY | O_NOCTTY);
  }
  if (!options.stdout_into.empty()) {
    out_fd =
        open(options.stdout_into.c_str(),
             O_WRONLY | O_CREAT | (options.stdout_appends ? O_APPEND : O_TRUNC),
             0666);
    if (out_fd < 0) Die("open");
  }
  int err_fd = fileno(launch.err);
  if (launch.err_terminal >= 0) {
    err_fd = open(ptsname(launch.err_terminal), O_WRONLY | O_NOCTTY);
  }
  if (!options.stderr_into.empty()) {
    err_fd =
        open(options.stderr_into.c_str(),
             O_WRONLY | O_CREAT | (options.stderr_appends ? O_APPEND : O_TRUNC),
             0666);
    if (err_fd < 0) Die("open");
  }
  if (!options.stdin_from.empty()) {
    int in_fd = open(options.stdin_from.c_str(), O_RDONLY);
    if (in_fd < 0) Die("open");
    if (options.stdin_piped) {
      // All of it in the pipe's buffer, its writer closed: the tool reads
      // it to the end, as from a "cat FILE |" that is done.
      int pipe_ends[2];
      char bytes[65536];
      const ssize_t got = read(in_fd, bytes, sizeof bytes);
      if (got < 0 || pipe(pipe_ends) != 0 ||
          write(pipe_ends[1], bytes, static_cast<std::size_t>(got)) != got) {
        Die("pipe");
      }
      close(pipe_ends[1]);
      close(in_fd);
      in_fd = pipe_ends[0];
    }
    if (dup2(in_fd, 0) < 0) Die("dup2");
  }
  if (dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) Die("dup2");
  umask(022);
  // A suite started under nohup or in a shell's background inherits
  // SIGHUP or SIGINT ignored, which the tools rightly keep: the tests that
  // send them mean the tool to take them, as from a terminal.
  for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
    (void)signal(signal_number, SIG_DFL);
  }
  for (const auto& [name, value] : options.environment) {
    if (setenv(name.c_str(), value.c_str(), 1) != 0) Die("setenv");
  }
  if (options.file_size_limit != RLIM_INFINITY) {
    const rlimit limit = {options.file_size_limit, options.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) Die("setrlimit");
  }
  if (launch.drop_root && (setgid(65534) != 0 || setuid(65534) != 0)) {
    Die("setuid");
  }
  if (options.start_after >= 0) {
    char go = 0;
    if (read(options.start_after, &go, 1) != 1) Die("read");
    close(options.start_after);
  }
  execvp(launch.argv[0], launch.argv.data());
  Die(launch.argv[0]);
}

// In the parent: waits for the tool (killing it if it hangs) and gathers
// what it printed.
ToolResult Collect(pid_t child, const Launch& launch,
                   const ToolOptions& options) {
  if (launch.closed_pipe[0] >= 0) {
    close(launch.closed_pipe[0]);  // the reader is gone before the tool writes
    close(launch.closed_pipe[1]);
  }
  if (options.meanwhile && child > 0) options.meanwhile(child);
  ToolResult result;
  int wait_status = 0;
  for (int waited = 0; child > 0; ++waited) {
    const pid_t done = waitpid(child, &wait_status, WNOHANG);
    if (done == child) {
      if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
      if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
      break;
    }
    if (done < 0) break;
    if (waited == options.timeout_seconds * 1000) {
      ADD_FAILURE() << "the tool hung: killed after " << options.timeout_seconds
                    << " s";
      kill(child, SIGKILL);
    }
    usleep(1000);
  }
  if (launch.terminal >= 0) result.out = ReadTerminal(launch.terminal);
  if (launch.err_terminal >= 0) result.err = ReadTerminal(launch.err_terminal);
  result.out += Slurp(launch.out);
  result.err += Slurp(launch.err);
  if (TestingWindowsBuild()) {
    result.out = FromWindowsLines(result.out, "standard output");
    result.err = FromWindowsLines(result.err, "standard error");
  }
  return result;
}

}  // namespace

ToolResult RunTool(Tool tool, const TestDir& dir,
                   const std::vector<std::string>& args,
                   const ToolOptions& options) {
  Launch launch;
  Prepare(tool, dir, args, options, &launch);
  const pid_t child = fork();
  if (child == 0) BecomeTheTool(launch, options);
  return Collect(child, launch, options);
}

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
  const char* variable = tool == Tool::kSonabind ? "SONABIND_TEST_COMMAND"
                                                 : "SONADUMP_TEST_COMMAND";
  const char* setting = std::getenv(variable);
  if (setting == nullptr) {
    setting =
        tool == Tool::kSonabind ? SONABIND_TEST_COMMAND : SONADUMP_TEST_COMMAND;
  }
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
    case Feature::kOtherUsers: {
      if (windows) return "a Windows build has no POSIX users";
      if (geteuid() != 0) return "only root can run the tools as nobody";
      ToolOptions as_nobody;
      as_nobody.unprivileged = true;
      const ToolResult result = RunTool(Tool::kSonabind, probe, {}, as_nobody);
      return result.status == kCannotStart
                 ? "the tools can't be run as nobody from here: " + result.err
                 : "";
    }
  }
  return "";
}

ToolResult RunTool(Tool tool, const TestDir& dir,
                   const std::vector<std::string>& args,
                   const ToolOptions& options) {
  std::vector<std::string> words = options.prefix;
  const std::vector<std::string> command = Command(tool);
  words.insert(words.end(), command.begin(), command.end());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  std::transform(words.begin(), words.end(), std::back_inserter(argv),
                 [](std::string& word) { return word.data(); });
  argv.push_back(nullptr);

  // Captured outside the folder, whose contents are checked.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const bool drop_root =
      options.unprivileged && geteuid() == 0 && !TestingWindowsBuild();
  if (drop_root && chmod(dir.path().c_str(), 0777) != 0) {
    ADD_FAILURE() << "cannot open " << dir.path() << " to all";
  }
  int closed_pipe[2] = {-1, -1};
  if (options.stdout_to_closed_pipe && pipe(closed_pipe) != 0) {
    ADD_FAILURE() << "cannot make a pipe";
  }
  int terminal = -1;
  if (options.stdout_to_terminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
      ADD_FAILURE() << "cannot make a pseudo-terminal";
    }
  }
  const std::string folder =
      options.folder.empty() ? dir.path() : dir / options.folder;
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) Die("chdir");
    int out_fd = fileno(out);
    if (options.stdout_to_full_device) out_fd = open("/dev/full", O_WRONLY);
    if (options.stdout_to_closed_pipe) {
      close(closed_pipe[0]);
      out_fd = closed_pipe[1];
    }
    if (terminal >= 0) out_fd = open(ptsname(terminal), O_WRONLY | O_NOCTTY);
    if (dup2(out_fd, 1) < 0 || dup2(fileno(err), 2) < 0) Die("dup2");
    umask(022);
    for (const auto& [name, value] : options.environment) {
      if (setenv(name.c_str(), value.c_str(), 1) != 0) Die("setenv");
    }
    if (options.file_size_limit != RLIM_INFINITY) {
      const rlimit limit = {options.file_size_limit, options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) Die("setrlimit");
    }
    if (drop_root && (setgid(65534) != 0 || setuid(65534) != 0)) {
      Die("setuid");
    }
    execvp(argv[0], argv.data());
    Die(argv[0]);
  }
  if (closed_pipe[0] >= 0) {
    close(closed_pipe[0]);  // the reader is gone before the tool writes
    close(closed_pipe[1]);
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
  if (terminal >= 0) {
    char chunk[4096];
    for (ssize_t n; (n = read(terminal, chunk, sizeof chunk)) > 0;) {
      result.out.append(chunk, static_cast<std::size_t>(n));
    }
    close(terminal);
  }
  result.out += Slurp(out);
  result.err = Slurp(err);
  if (TestingWindowsBuild()) {
    result.out = FromWindowsLines(result.out, "standard output");
    result.err = FromWindowsLines(result.err, "standard error");
  }
  return result;
}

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
#include <iterator>
#include <sstream>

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

Result RunTool(Tool tool, const TestDir& dir,
               const std::vector<std::string>& args, const Options& options) {
  std::vector<std::string> words = Command(tool);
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
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) Die("chdir");
    int out_fd = fileno(out);
    if (options.stdout_to_full_device) out_fd = open("/dev/full", O_WRONLY);
    if (dup2(out_fd, 1) < 0 || dup2(fileno(err), 2) < 0) Die("dup2");
    umask(022);
    if (options.file_size_limit != RLIM_INFINITY) {
      if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) Die("signal");
      const rlimit limit = {options.file_size_limit, options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) Die("setrlimit");
    }
    if (drop_root && (setgid(65534) != 0 || setuid(65534) != 0)) {
      Die("setuid");
    }
    execvp(argv[0], argv.data());
    Die(argv[0]);
  }
  Result result;
  int wait_status = 0;
  if (child > 0 && waitpid(child, &wait_status, 0) == child &&
      WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  }
  result.out = Slurp(out);
  result.err = Slurp(err);
  if (TestingWindowsBuild()) {
    result.out = FromWindowsLines(result.out, "standard output");
    result.err = FromWindowsLines(result.err, "standard error");
  }
  return result;
}

std::string Record(const std::string& clip) {
  std::string record;
  record += static_cast<char>(clip.size() & 0xFF);
  record += static_cast<char>(clip.size() >> 8);
  return record + clip;
}

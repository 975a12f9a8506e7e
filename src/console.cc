#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "aligned_block.h"
#include "escape.h"
#include "host.h"

Console::Console(const char* program)
    : program_(program), stdout_is_terminal_(StandardOutputIsTerminal()) {
  ShowOutputAsUtf8();  // names outside ASCII, as text on a Windows console
}

void Console::Print(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() &&
      stdout_error_ == 0) {
    stdout_error_ = errno;
  }
}

void Console::Warn(const std::string& message) {
  // Standard error is where failures are told; one of its own has no
  // place left to go.
  (void)std::fprintf(stderr, "%s: %s\n", program_, Escaped(message).c_str());
}

std::string Console::Shown(const std::string& name) const {
  return stdout_is_terminal_ ? Escaped(name) : name;
}

void Console::BufferStandardOutput() const {
  constexpr std::size_t kOutputBufferSize = std::size_t{256} * 1024;
  // Lives to the end of the process, as standard output does.
  static const AlignedBlock buffer = NewAlignedBlock(kOutputBufferSize);
  if (!stdout_is_terminal_) {
    // Unbuffered, standard output still works, only in smaller writes.
    (void)std::setvbuf(stdout, buffer.get(), _IOFBF, kOutputBufferSize);
  }
}

int Console::Finish(int status, int fatal_status) {
  int& error = stdout_error_;
  if (std::fflush(stdout) != 0 && error == 0) error = errno;
  if (std::fclose(stdout) != 0 && error == 0) error = errno;
  if (error != 0) {
    Warn(std::string("cannot write standard output: ") + std::strerror(error));
    return fatal_status;
  }
  return status;
}

void WarnUsage(const char* usage) {
  (void)std::fputs(usage, stderr);  // as Warn: nowhere else to tell
}

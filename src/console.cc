#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file.h"

std::string Escaped(const std::string& text) {
  static const char kHexDigits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHexDigits[byte >> 4];
      shown += kHexDigits[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string Shown(const Console& console, const std::string& name) {
  return console.stdout_is_terminal ? Escaped(name) : name;
}

void BufferStandardOutput(const Console& console) {
  constexpr std::size_t kOutputBufferSize = std::size_t{256} * 1024;
  // Lives to the end of the process, as standard output does.
  static const AlignedBlock buffer = NewAlignedBlock(kOutputBufferSize);
  if (!console.stdout_is_terminal) {
    // Unbuffered, standard output still works, only in smaller writes.
    (void)std::setvbuf(stdout, buffer.get(), _IOFBF, kOutputBufferSize);
  }
}

void Print(Console* console, const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() &&
      console->stdout_error == 0) {
    console->stdout_error = errno;
  }
}

void Warn(const Console& console, const std::string& message) {
  // Standard error is where failures are told; one of its own has no
  // place left to go.
  (void)std::fprintf(stderr, "%s: %s\n", console.program,
                     Escaped(message).c_str());
}

void WarnUsage(const char* usage) {
  (void)std::fputs(usage, stderr);  // as Warn: nowhere else to tell
}

int Finish(Console* console, int status, int fatal_status) {
  int& error = console->stdout_error;
  if (std::fflush(stdout) != 0 && error == 0) error = errno;
  if (std::fclose(stdout) != 0 && error == 0) error = errno;
  if (error != 0) {
    Warn(*console,
         std::string("cannot write standard output: ") + std::strerror(error));
    return fatal_status;
  }
  return status;
}

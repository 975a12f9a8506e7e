#include "explorer_start.h"

#include <cerrno>
#include <cstdio>

#include "core/error_text.h"
#include "core/host.h"

std::string GivenFileFolder(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) return "";
  // Explorer's paths are Windows paths, whatever the host splits.
  const std::string& file = arguments[1];
  const std::size_t separator = file.find_last_of("\\/");
  return separator == std::string::npos ? "" : file.substr(0, separator + 1);
}

ExplorerStart::ExplorerStart(const char* program,
                             const std::vector<std::string>& arguments,
                             bool own_window)
    : program_(program), own_window_(own_window) {
  if (!own_window_) return;
  // Explorer starts a program in a folder of its own choosing (the
  // program's, or the system's), where MORSE.DAT has no business.
  const std::string folder = GivenFileFolder(arguments);
  if (!folder.empty() && !ChangeFolder(folder)) {
    const std::string line = std::string(program_) + ": " +
                             SystemError("cannot work in", folder, errno) +
                             "\n";
    (void)std::fputs(line.c_str(), stderr);
  }
}

ExplorerStart::~ExplorerStart() {
  if (!own_window_) return;
  // The window closes with the program: its words stay until a key.
  const std::string line =
      std::string(program_) + ": press a key to close this window\n";
  (void)std::fputs(line.c_str(), stderr);
  (void)std::fflush(stderr);
  AwaitKey();
}

#include "file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#ifdef _MSC_VER
#define open _open
#define fdopen _fdopen
#define close _close
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

constexpr std::size_t kPageSize = 4096;

}  // namespace

FilePtr OpenForReading(const std::string& path) {
  FilePtr stream(std::fopen(path.c_str(), "rb"));
  if (!stream && errno == EACCES) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) errno = EISDIR;
  }
  return stream;
}

std::string OpenError(const std::string& what, const std::string& path,
                      int error_number) {
  std::string action = error_number == EISDIR ? "cannot read" : "cannot open";
  if (!what.empty()) action += " " + what;
  return SystemError(action, path, error_number);
}

std::FILE* CreateNewFile(const std::string& path) {
  const int descriptor =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
  if (descriptor < 0) return nullptr;
  std::FILE* stream = fdopen(descriptor, "wb");
  if (stream == nullptr) {
    const int error_number = errno;
    (void)close(descriptor);  // never written to
    errno = error_number;
  }
  return stream;
}

char* PageAlignedBlock(std::vector<char>* storage, std::size_t size) {
  storage->assign(size + kPageSize, 0);
  const auto address = reinterpret_cast<std::uintptr_t>(storage->data());
  return storage->data() + (kPageSize - address % kPageSize) % kPageSize;
}

std::string SystemError(const std::string& action, const std::string& path,
                        int error_number) {
  return action + " '" + path + "': " + std::strerror(error_number);
}

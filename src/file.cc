#include "file.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kPageSize = 4096;

}  // namespace

std::string OpenError(const std::string& what, const std::string& path,
                      int error_number) {
  std::string action = error_number == EISDIR ? "cannot read" : "cannot open";
  if (!what.empty()) action += " " + what;
  return SystemError(action, path, error_number);
}

void AlignedFree::operator()(char* block) const {
  ::operator delete[](block, std::align_val_t{kPageSize});
}

AlignedBlock NewAlignedBlock(std::size_t size) {
  return AlignedBlock(
      static_cast<char*>(::operator new[](size, std::align_val_t{kPageSize})));
}

std::string SystemError(const std::string& action, const std::string& path,
                        int error_number) {
  return action + " '" + path + "': " + std::strerror(error_number);
}

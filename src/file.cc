#include "file.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kPageSize = 4096;

}  // namespace

char* PageAlignedBlock(std::vector<char>* storage, std::size_t size) {
  storage->assign(size + kPageSize, 0);
  const auto address = reinterpret_cast<std::uintptr_t>(storage->data());
  return storage->data() + (kPageSize - address % kPageSize) % kPageSize;
}

std::string SystemError(const std::string& action, const std::string& path,
                        int error_number) {
  return action + " '" + path + "': " + std::strerror(error_number);
}

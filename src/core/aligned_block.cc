#include "aligned_block.h"

#include <new>

namespace {

constexpr std::size_t kPageSize = 4096;

}  // namespace

void AlignedFree::operator()(char* block) const {
  ::operator delete[](block, std::align_val_t{kPageSize});
}

AlignedBlock NewAlignedBlock(std::size_t size) {
  return AlignedBlock(
      static_cast<char*>(::operator new[](size, std::align_val_t{kPageSize})));
}

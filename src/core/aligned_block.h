// Page-aligned blocks, for buffers that the kernel reads into and writes
// from.
#ifndef SONABIND_CORE_ALIGNED_BLOCK_H_
#define SONABIND_CORE_ALIGNED_BLOCK_H_

#include <cstddef>
#include <memory>

// Frees a block from NewAlignedBlock.
struct AlignedFree {
  void operator()(char* block) const;
};
using AlignedBlock = std::unique_ptr<char[], AlignedFree>;

// A block of size bytes, left uninitialized, that starts on a page
// boundary: the kernel copies to and from such blocks several times faster,
// and pages that are never touched cost nothing.
AlignedBlock NewAlignedBlock(std::size_t size);

#endif  // SONABIND_CORE_ALIGNED_BLOCK_H_

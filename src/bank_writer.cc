#include "bank_writer.h"

#include <cassert>
#include <cstdint>

bool AppendClipRecord(ReplacementFile* bank, const unsigned char* clip,
                      std::size_t size, std::string* error) {
  assert(size <= kMaxClipSize);
  unsigned char count[kCountSize];
  EncodeClipCount(static_cast<std::uint16_t>(size), count);
  return WriteReplacement(bank, count, kCountSize, error) &&
         WriteReplacement(bank, clip, size, error);
}

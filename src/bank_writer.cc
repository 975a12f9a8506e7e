#include "bank_writer.h"

#include <cassert>

bool AppendClipRecord(ReplacementFile* bank, const unsigned char* clip,
                      std::size_t size, std::string* error) {
  assert(size <= kMaxClipSize);
  // Byte by byte, so the layout is the same on every host.
  const unsigned char count[kCountSize] = {
      static_cast<unsigned char>(size & 0xFF),
      static_cast<unsigned char>((size >> 8) & 0xFF)};
  return WriteReplacement(bank, count, kCountSize, error) &&
         WriteReplacement(bank, clip, size, error);
}

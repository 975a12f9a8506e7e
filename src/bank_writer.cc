#include "bank_writer.h"

#include <cassert>
#include <cstdint>

ReplaceOptions BankOptions() {
  ReplaceOptions options;
  // The first record's clip, behind its count, starts on a cache line:
  // the kernel copies a clip of 50,000 bytes there about a tenth faster
  // than two bytes into a page, as measured beside the minimal packer.
  constexpr std::size_t kCacheLine = 64;
  options.buffer_offset = kCacheLine - kCountSize;
  return options;
}

bool AppendClipRecord(ReplacementFile* bank, const unsigned char* clip,
                      std::size_t size, std::string* error) {
  assert(size <= kMaxClipSize);
  unsigned char count[kCountSize];
  EncodeClipCount(static_cast<std::uint16_t>(size), count);
  return WriteReplacement(bank, count, kCountSize, error) &&
         WriteReplacement(bank, clip, size, error);
}

unsigned char* ClipRoom(ReplacementFile* bank, std::string* error) {
  unsigned char* room =
      ReserveReplacement(bank, kCountSize + kMaxClipSize, error);
  return room == nullptr ? nullptr : room + kCountSize;
}

void AppendClipInRoom(ReplacementFile* bank, std::size_t size) {
  assert(size <= kMaxClipSize);
  std::string unused;  // no room is asked for, so nothing is written
  unsigned char* record = ReserveReplacement(bank, 0, &unused);
  EncodeClipCount(static_cast<std::uint16_t>(size), record);
  AppendReserved(bank, kCountSize + size);
}

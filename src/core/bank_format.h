// The layout of a clip bank, MORSE.DAT.
//
// A bank is a run of clip records from offset 0 to the end of the file, in
// the order of the list; there is no header, count, index, filler or
// trailer. A record is
//
//   offset 0  kCountSize bytes  N, unsigned, least significant byte first
//   offset 2  N bytes           the first N bytes of the WAV file, unchanged
//
// with N at most kMaxClipSize. A reader walks it from offset 0: two bytes
// give N, the next N bytes are one clip, and so on to the end of the file.
#ifndef SONABIND_CORE_BANK_FORMAT_H_
#define SONABIND_CORE_BANK_FORMAT_H_

#include <cstddef>
#include <cstdint>

#include "little_endian.h"

constexpr char kBankFileName[] = "MORSE.DAT";
// Where sonabind keeps a bank that a run replaced with one of fewer clips.
constexpr char kBackupFileName[] = "MORSE.BAK";
constexpr std::size_t kCountSize = 2;
constexpr std::size_t kMaxClipSize = 50000;
static_assert(kMaxClipSize <= UINT16_MAX, "a clip's count must fit 16 bits");
// The largest count that a record can hold, whoever wrote it.
constexpr std::size_t kMaxStoredCount = UINT16_MAX;

// A count is stored least significant byte first, on every host.
inline void EncodeClipCount(std::uint16_t count,
                            unsigned char out[kCountSize]) {
  StoreLittle16(count, out);
}

inline std::uint16_t DecodeClipCount(const unsigned char in[kCountSize]) {
  return LoadLittle16(in);
}

#endif  // SONABIND_CORE_BANK_FORMAT_H_

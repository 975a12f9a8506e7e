// The clip bank, MORSE.DAT, and how a clip record is appended to it.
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
#ifndef SONABIND_BANK_WRITER_H_
#define SONABIND_BANK_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "replacement_file.h"

constexpr char kBankFileName[] = "MORSE.DAT";
constexpr std::size_t kCountSize = 2;
constexpr std::size_t kMaxClipSize = 50000;
static_assert(kMaxClipSize <= UINT16_MAX, "a clip's count must fit 16 bits");

// Appends the record of clip[0, size), size at most kMaxClipSize.
bool AppendClipRecord(ReplacementFile* bank, const unsigned char* clip,
                      std::size_t size, std::string* error);

#endif  // SONABIND_BANK_WRITER_H_

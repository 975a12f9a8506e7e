// Numbers stored least significant byte first, as the bank's counts and
// RIFF's fields are, read and written byte by byte so that the layout is
// the same on every host.
#ifndef SONABIND_CORE_LITTLE_ENDIAN_H_
#define SONABIND_CORE_LITTLE_ENDIAN_H_

#include <cstdint>

inline std::uint16_t LoadLittle16(const unsigned char* in) {
  return static_cast<std::uint16_t>(in[0] | in[1] << 8);
}

inline std::uint32_t LoadLittle32(const unsigned char* in) {
  return static_cast<std::uint32_t>(in[0]) |
         static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 |
         static_cast<std::uint32_t>(in[3]) << 24;
}

inline void StoreLittle16(std::uint16_t value, unsigned char* out) {
  out[0] = static_cast<unsigned char>(value & 0xFF);
  out[1] = static_cast<unsigned char>(value >> 8);
}

#endif  // SONABIND_CORE_LITTLE_ENDIAN_H_

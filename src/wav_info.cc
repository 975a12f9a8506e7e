#include "wav_info.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kRiffHeaderSize = 12;  // "RIFF", size, "WAVE"
constexpr std::size_t kChunkHeaderSize = 8;  // id, size
constexpr std::size_t kFormatSize = 16;      // the PCM part of "fmt "

std::uint32_t Little32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) |
         static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Little16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool HasId(const unsigned char* p, const char* id) {
  return std::memcmp(p, id, 4) == 0;
}

std::string FormatTagName(std::uint16_t tag) {
  switch (tag) {
    case 0x0001:
      return "PCM";
    case 0x0002:
      return "MS ADPCM";
    case 0x0003:
      return "IEEE float";
    case 0x0006:
      return "A-law";
    case 0x0007:
      return "mu-law";
    case 0x0011:
      return "IMA ADPCM";
    case 0xFFFE:
      return "extensible";
  }
  static const char kHexDigits[] = "0123456789ABCDEF";
  std::string name = "format 0x";
  for (int shift = 12; shift >= 0; shift -= 4) {
    name += kHexDigits[(tag >> shift) & 0xF];
  }
  return name;
}

}  // namespace

ClipInfo DescribeClip(const unsigned char* clip, std::size_t size) {
  ClipInfo info;
  if (size < kRiffHeaderSize || !HasId(clip, "RIFF") ||
      !HasId(clip + 8, "WAVE")) {
    return info;
  }
  info.is_wave = true;
  info.cut = std::uint64_t{Little32(clip + 4)} + kChunkHeaderSize > size;
  // Offsets in 64 bits: a chunk size near 4 GiB must not wrap around onto
  // the chunk's own body on a 32-bit host.
  std::uint64_t at = kRiffHeaderSize;
  while (at + kChunkHeaderSize <= size) {
    const unsigned char* chunk = clip + static_cast<std::size_t>(at);
    const std::uint64_t chunk_size = Little32(chunk + 4);
    const std::size_t body = static_cast<std::size_t>(at) + kChunkHeaderSize;
    const auto present = static_cast<std::size_t>(
        std::min<std::uint64_t>(chunk_size, size - body));
    if (HasId(chunk, "fmt ") && present >= kFormatSize) {
      info.has_format = true;
      info.format_tag = Little16(clip + body);
      info.channels = Little16(clip + body + 2);
      info.sample_rate = Little32(clip + body + 4);
      info.byte_rate = Little32(clip + body + 8);
      info.bits_per_sample = Little16(clip + body + 14);
    } else if (HasId(chunk, "data")) {
      if (info.byte_rate > 0) {
        info.seconds = static_cast<double>(present) / info.byte_rate;
      }
      break;
    }
    // Chunks are padded to an even length.
    at = body + chunk_size + (chunk_size & 1);
  }
  return info;
}

std::string FormatName(const ClipInfo& info) {
  if (!info.is_wave) return "data";
  if (!info.has_format) return "WAVE";
  std::string name = FormatTagName(info.format_tag) + " " +
                     std::to_string(info.sample_rate) + " Hz " +
                     std::to_string(info.bits_per_sample) + "-bit ";
  if (info.channels == 1) return name + "mono";
  if (info.channels == 2) return name + "stereo";
  return name + std::to_string(info.channels) + " channels";
}

// The 44-byte header of a plain RIFF/WAVE file: a 16-byte "fmt " chunk and
// the head of its "data" chunk. Written by the example's clip maker and by
// the tests' clip fixtures alike.
#ifndef SONABIND_TOOLS_WAV_HEADER_H_
#define SONABIND_TOOLS_WAV_HEADER_H_

#include <cstdint>
#include <string>

struct WavFormat {
  std::uint16_t format_tag = 1;  // PCM
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 11025;
  std::uint16_t bits_per_sample = 8;
};

// The header of a file whose data chunk says it holds data_size bytes, and
// whose RIFF size says the file holds riff_extra bytes beyond them.
inline std::string WavHeader(const WavFormat& format, std::uint64_t data_size,
                             std::uint64_t riff_extra = 0) {
  const auto put = [](std::string* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
  };
  const std::uint32_t block = format.channels * format.bits_per_sample / 8u;
  std::string header = "RIFF";
  put(&header, 36 + data_size + riff_extra, 4);
  header += "WAVEfmt ";
  put(&header, 16, 4);  // the size of the format chunk
  put(&header, format.format_tag, 2);
  put(&header, format.channels, 2);
  put(&header, format.sample_rate, 4);
  put(&header, std::uint64_t{format.sample_rate} * block, 4);  // bytes a second
  put(&header, block, 2);                                      // bytes a frame
  put(&header, format.bits_per_sample, 2);
  header += "data";
  put(&header, data_size + riff_extra, 4);
  return header;
}

#endif  // SONABIND_TOOLS_WAV_HEADER_H_

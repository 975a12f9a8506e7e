// Small WAV files for tests.
#ifndef SONABIND_TESTS_WAV_FIXTURE_H_
#define SONABIND_TESTS_WAV_FIXTURE_H_

#include <cstdint>
#include <string>

struct WavShape {
  std::uint16_t format_tag = 1;  // PCM
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 11025;
  std::uint16_t bits_per_sample = 8;
  std::size_t data_size = 1000;
  std::size_t riff_extra = 0;  // bytes the RIFF size claims beyond the file
};

// A RIFF/WAVE file: a 16-byte "fmt " chunk, then "data" with data_size
// bytes of samples.
std::string WavFile(const WavShape& shape);

#endif  // SONABIND_TESTS_WAV_FIXTURE_H_

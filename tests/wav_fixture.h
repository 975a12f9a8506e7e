// Small WAV files for tests.
#ifndef SONABIND_TESTS_WAV_FIXTURE_H_
#define SONABIND_TESTS_WAV_FIXTURE_H_

#include <cstddef>
#include <string>

#include "wav_header.h"

struct WavShape : WavFormat {
  std::size_t data_size = 1000;
  std::size_t riff_extra = 0;  // bytes the RIFF size claims beyond the file
};

// A RIFF/WAVE file: a 16-byte "fmt " chunk, then "data" with data_size
// bytes of samples.
std::string WavFile(const WavShape& shape);

#endif  // SONABIND_TESTS_WAV_FIXTURE_H_

/*
 * Follows the header with data_size bytes that cycle from 128 to 134.
 */
#include "wav_fixture.h"

std::string WavFile(const WavShape& shape) {
  std::string wav = WavHeader(shape, shape.data_size, shape.riff_extra);
  for (std::size_t i = 0; i < shape.data_size; ++i) {
    wav.push_back(static_cast<char>(128 + (i % 7)));
  }
  return wav;
}

#include "wav_fixture.h"

namespace {

void Put(std::string* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

}  // namespace

std::string WavFile(const WavShape& shape) {
  const std::uint32_t block =
      static_cast<std::uint32_t>(shape.channels * shape.bits_per_sample / 8);
  std::string wav = "RIFF";
  Put(&wav, 36 + shape.data_size + shape.riff_extra, 4);
  wav += "WAVEfmt ";
  Put(&wav, 16, 4);
  Put(&wav, shape.format_tag, 2);
  Put(&wav, shape.channels, 2);
  Put(&wav, shape.sample_rate, 4);
  Put(&wav, std::uint64_t{shape.sample_rate} * block, 4);
  Put(&wav, block, 2);
  Put(&wav, shape.bits_per_sample, 2);
  wav += "data";
  Put(&wav, shape.data_size + shape.riff_extra, 4);
  for (std::size_t i = 0; i < shape.data_size; ++i) {
    wav.push_back(static_cast<char>(128 + (i % 7)));
  }
  return wav;
}

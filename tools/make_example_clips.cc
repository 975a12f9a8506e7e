// Writes the bundled example's clips: Morse tones as 8-bit mono WAV files.
//
// usage: make_example_clips FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "wav_header.h"

namespace {

constexpr unsigned kSampleRate = 8000;
constexpr double kToneHz = 750.0;
constexpr unsigned kUnitSamples = kSampleRate * 60 / 1000;  // 20 words a minute
constexpr unsigned kFadeSamples = kSampleRate * 5 / 1000;   // no clicks

void AppendTone(std::string* samples, unsigned units) {
  const unsigned count = units * kUnitSamples;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned edge = std::min(i, count - 1 - i);
    const double gain = edge < kFadeSamples ? double(edge) / kFadeSamples : 1;
    const double wave = std::sin(2 * M_PI * kToneHz * i / kSampleRate);
    samples->push_back(
        static_cast<char>(static_cast<unsigned char>(128 + 100 * gain * wave)));
  }
}

void AppendSilence(std::string* samples, unsigned units) {
  samples->append(std::size_t{units} * kUnitSamples, static_cast<char>(128));
}

// The clip of a Morse code such as ".-": its elements one unit apart, then
// the gap that closes it (one unit after a lone element, three after a
// letter).
std::string MorseClip(const std::string& code, unsigned closing_gap) {
  std::string samples;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i > 0) AppendSilence(&samples, 1);
    AppendTone(&samples, code[i] == '-' ? 3 : 1);
  }
  AppendSilence(&samples, closing_gap);
  return samples;
}

// 8-bit mono samples at kSampleRate as a WAV file.
std::string WavFile(const std::string& samples) {
  WavFormat format;
  format.sample_rate = kSampleRate;
  return WavHeader(format, samples.size()) + samples;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fputs("usage: make_example_clips FOLDER\n",
                     stderr);  // exits 2 anyway
    return 2;
  }
  struct Clip {
    const char* name;
    const char* code;
    unsigned closing_gap;
  };
  const Clip clips[] = {
      {"DIT", ".", 1}, {"DAH", "-", 1}, {"A", ".-", 3},  {"E", ".", 3},
      {"N", "-.", 3},  {"O", "---", 3}, {"S", "...", 3}, {"T", "-", 3},
  };
  for (const Clip& clip : clips) {
    const std::string path = std::string(argv[1]) + "/" + clip.name + ".WAV";
    const std::string bytes = WavFile(MorseClip(clip.code, clip.closing_gap));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written =
        file != nullptr &&
        std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file == nullptr || std::fclose(file) != 0 || !written) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}

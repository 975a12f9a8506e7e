#include "wav_samples.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/little_endian.h"
#include "core/wav_info.h"

namespace {

constexpr std::uint16_t kPcmTag = 0x0001;
constexpr std::uint16_t kMsAdpcmTag = 0x0002;
constexpr std::uint16_t kFloatTag = 0x0003;
constexpr std::uint16_t kALawTag = 0x0006;
constexpr std::uint16_t kMuLawTag = 0x0007;
constexpr std::uint16_t kImaAdpcmTag = 0x0011;
constexpr std::uint16_t kExtensibleTag = 0xFFFE;

// The 16-bit sample's value as a float.
constexpr float kSixteenBitScale = 1.0F / 32768;

std::int16_t Load16(const unsigned char* p) {
  return static_cast<std::int16_t>(LoadLittle16(p));
}

// The signed number of width bytes at p, least significant byte first.
std::int64_t LoadSigned(const unsigned char* p, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= std::uint64_t{p[i]} << (8 * i);
  }
  const std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
  return static_cast<std::int64_t>(value ^ sign) -
         static_cast<std::int64_t>(sign);
}

// Integer PCM in containers of width bytes (8-bit ones unsigned), its
// value at the top of each as WAVE stores narrower samples.
void DecodePcm(const unsigned char* data, std::size_t count, std::size_t width,
               std::vector<float>* out) {
  const double scale =
      1.0 / static_cast<double>(std::uint64_t{1} << (8 * width - 1));
  for (std::size_t i = 0; i < count; ++i, data += width) {
    std::int64_t value = std::int64_t{data[0]} - 128;
    if (width > 1) value = LoadSigned(data, width);
    out->push_back(static_cast<float>(static_cast<double>(value) * scale));
  }
}

void DecodeFloat(const unsigned char* data, std::size_t count,
                 std::size_t width, std::vector<float>* out) {
  for (std::size_t i = 0; i < count; ++i, data += width) {
    if (width == 4) {
      const std::uint32_t bits = LoadLittle32(data);
      float value = 0;
      std::memcpy(&value, &bits, sizeof value);
      out->push_back(value);
    } else {
      const std::uint64_t bits =
          LoadLittle32(data) | std::uint64_t{LoadLittle32(data + 4)} << 32;
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);
      out->push_back(static_cast<float>(value));
    }
  }
}

// G.711's expansions to 16 bits.
int MuLaw(unsigned char byte) {
  const int u = ~byte & 0xFF;
  const int magnitude = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  return (u & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84;
}

int ALaw(unsigned char byte) {
  const int a = byte ^ 0x55;
  int magnitude = (a & 0x0F) << 4;
  const int segment = (a & 0x70) >> 4;
  magnitude += segment == 0 ? 8 : 0x108;
  if (segment > 1) magnitude <<= segment - 1;
  return (a & 0x80) != 0 ? magnitude : -magnitude;
}

void DecodeCompanded(const unsigned char* data, std::size_t count, bool mu,
                     std::vector<float>* out) {
  for (std::size_t i = 0; i < count; ++i) {
    out->push_back(static_cast<float>(mu ? MuLaw(data[i]) : ALaw(data[i])) *
                   kSixteenBitScale);
  }
}

std::int16_t Clamp16(int value) {
  return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

// IMA ADPCM, as WAVE holds it: blocks that start with each channel's
// sample and step index, then four bytes of nibbles per channel in turn,
// the low nibble first.
constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,
    19,    21,    23,    25,    28,    31,    34,    37,    41,    45,
    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,
    337,   371,   408,   449,   494,   544,   598,   658,   724,   796,
    876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,
    5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899,
    15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct ImaChannel {
  int sample = 0;
  int index = 0;

  int Next(int nibble) {
    const int step = kImaSteps[index];
    int difference = step >> 3;
    if ((nibble & 1) != 0) difference += step >> 2;
    if ((nibble & 2) != 0) difference += step >> 1;
    if ((nibble & 4) != 0) difference += step;
    sample =
        Clamp16((nibble & 8) != 0 ? sample - difference : sample + difference);
    index = std::clamp(index + kImaIndexChange[nibble & 7], 0, 88);
    return sample;
  }
};

bool DecodeImaBlock(const unsigned char* block, std::size_t size,
                    std::size_t channels, std::vector<float>* out) {
  const std::size_t header = 4 * channels;
  if (size < header) return false;
  std::vector<ImaChannel> state(channels);
  for (std::size_t c = 0; c < channels; ++c) {
    state[c].sample = Load16(block + 4 * c);
    state[c].index = std::min<int>(block[4 * c + 2], 88);
    out->push_back(static_cast<float>(state[c].sample) * kSixteenBitScale);
  }
  // Each group: four bytes, eight samples, for every channel in turn.
  const std::size_t group = 4 * channels;
  std::vector<float> frames(8 * channels);
  for (std::size_t at = header; at + group <= size; at += group) {
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t i = 0; i < 8; ++i) {
        const unsigned char byte = block[at + 4 * c + i / 2];
        const int nibble = i % 2 == 0 ? byte & 0x0F : byte >> 4;
        frames[i * channels + c] =
            static_cast<float>(state[c].Next(nibble)) * kSixteenBitScale;
      }
    }
    out->insert(out->end(), frames.begin(), frames.end());
  }
  return true;
}

// Microsoft ADPCM: blocks that start with each channel's predictor, delta
// and first two samples (the second one first), then a nibble per sample,
// the high nibble first, channels in turn.
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                   768, 614, 512, 409, 307, 230, 230, 230};

// value / 256, rounded down, as the format's decoder shifts.
int Shifted8(int value) {
  return value >= 0 ? value / 256 : -((-value + 255) / 256);
}

struct MsChannel {
  int coefficient1 = 0;
  int coefficient2 = 0;
  int delta = 0;
  int sample1 = 0;
  int sample2 = 0;

  int Next(int nibble) {
    const int signed_nibble = nibble >= 8 ? nibble - 16 : nibble;
    const int predicted =
        Shifted8(sample1 * coefficient1 + sample2 * coefficient2);
    const int sample = Clamp16(predicted + signed_nibble * delta);
    sample2 = sample1;
    sample1 = sample;
    delta = std::max(16, Shifted8(kMsAdaptation[nibble] * delta));
    return sample;
  }
};

bool DecodeMsBlock(const unsigned char* block, std::size_t size,
                   std::size_t channels,
                   const std::vector<std::pair<int, int>>& coefficients,
                   std::vector<float>* out) {
  const std::size_t header = 7 * channels;
  if (size < header) return false;
  std::vector<MsChannel> state(channels);
  for (std::size_t c = 0; c < channels; ++c) {
    const std::size_t predictor = block[c];
    if (predictor >= coefficients.size()) return false;
    state[c].coefficient1 = coefficients[predictor].first;
    state[c].coefficient2 = coefficients[predictor].second;
    state[c].delta = Load16(block + channels + 2 * c);
    state[c].sample1 = Load16(block + 3 * channels + 2 * c);
    state[c].sample2 = Load16(block + 5 * channels + 2 * c);
  }
  for (const bool second : {true, false}) {
    std::transform(state.begin(), state.end(), std::back_inserter(*out),
                   [second](const MsChannel& channel) {
                     return static_cast<float>(second ? channel.sample2
                                                      : channel.sample1) *
                            kSixteenBitScale;
                   });
  }
  std::size_t channel = 0;
  for (std::size_t at = header; at < size; ++at) {
    for (const int nibble : {block[at] >> 4, block[at] & 0x0F}) {
      out->push_back(static_cast<float>(state[channel].Next(nibble)) *
                     kSixteenBitScale);
      channel = (channel + 1) % channels;
    }
  }
  return true;
}

// The Microsoft ADPCM predictors that the "fmt " chunk adds, or none.
std::vector<std::pair<int, int>> MsCoefficients(const unsigned char* clip,
                                                const ClipInfo& info) {
  std::vector<std::pair<int, int>> coefficients;
  constexpr std::size_t kCountAt = 20;  // after the size and frames a block
  if (info.format_present < kCountAt + 2) return coefficients;
  const unsigned char* format = clip + info.format_offset;
  const std::size_t count = LoadLittle16(format + kCountAt);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kCountAt + 2 + 4 * i;
    if (at + 4 > info.format_present) break;
    coefficients.emplace_back(Load16(format + at), Load16(format + at + 2));
  }
  return coefficients;
}

// Decodes the blocks of ADPCM data into sound, a short last one as far as
// it goes.
template <typename DecodeBlock>
bool DecodeBlocks(Sound* sound, const unsigned char* data, std::size_t size,
                  std::size_t block_align, DecodeBlock decode,
                  std::string* error) {
  for (std::size_t at = 0; at < size; at += block_align) {
    if (!decode(data + at, std::min(block_align, size - at))) {
      if (at + block_align <= size) {
        *error = "block " + std::to_string(at / block_align + 1) +
                 " of its ADPCM data is damaged";
        return false;
      }
      break;  // a last block too short for its header holds nothing
    }
  }
  // Whole frames only: a short last block may end inside one.
  sound->samples.resize(sound->frames() * sound->channels);
  return true;
}

std::string Unsupported(const ClipInfo& info) {
  return "its format, " + FormatName(info) + ", is not decoded here";
}

}  // namespace

bool DecodeSound(const unsigned char* clip, std::size_t size, Sound* sound,
                 std::string* error) {
  const ClipInfo info = DescribeClip(clip, size);
  if (!info.is_wave) {
    *error = "it is no WAVE file";
    return false;
  }
  if (!info.has_format || info.data_offset == 0) {
    *error = info.problem;
    return false;
  }
  const std::size_t channels = info.channels;
  const std::size_t align = info.block_align;
  if (channels == 0 || align == 0 || info.sample_rate == 0) {
    *error = "its format gives no channels, block size or rate";
    return false;
  }
  sound->sample_rate = info.sample_rate;
  sound->channels = channels;
  sound->samples.clear();
  const unsigned char* data = clip + info.data_offset;
  const std::size_t present = info.data_present;
  std::uint16_t tag = info.format_tag;
  if (tag == kExtensibleTag) tag = info.sub_format_tag;
  const std::size_t width = align / channels;
  const std::size_t count = present / align * channels;
  const bool whole_frames = width * channels == align;
  switch (tag) {
    case kPcmTag:
      if (!whole_frames || width > 8) break;
      sound->samples.reserve(count);
      DecodePcm(data, count, width, &sound->samples);
      return true;
    case kFloatTag:
      if (!whole_frames || (width != 4 && width != 8)) break;
      sound->samples.reserve(count);
      DecodeFloat(data, count, width, &sound->samples);
      return true;
    case kMuLawTag:
    case kALawTag:
      if (!whole_frames || width != 1) break;
      sound->samples.reserve(count);
      DecodeCompanded(data, count, tag == kMuLawTag, &sound->samples);
      return true;
    case kImaAdpcmTag:
      if (info.bits_per_sample != 4) break;
      return DecodeBlocks(
          sound, data, present, align,
          [&](const unsigned char* block, std::size_t block_size) {
            return DecodeImaBlock(block, block_size, channels, &sound->samples);
          },
          error);
    case kMsAdpcmTag: {
      const std::vector<std::pair<int, int>> coefficients =
          MsCoefficients(clip, info);
      if (info.bits_per_sample != 4 || coefficients.empty()) break;
      return DecodeBlocks(
          sound, data, present, align,
          [&](const unsigned char* block, std::size_t block_size) {
            return DecodeMsBlock(block, block_size, channels, coefficients,
                                 &sound->samples);
          },
          error);
    }
    default:
      break;
  }
  *error = Unsupported(info);
  return false;
}

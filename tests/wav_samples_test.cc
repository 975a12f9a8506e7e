/*
 * Feeds DecodeSound small WAVE files built in memory and compares the samples, or the reason for a
 * refusal, exactly. Put writes numbers low byte first; Wave uses it to assemble a file at 8000 Hz,
 * with Extensible or an ADPCM table as the extra bytes of the format chunk. Decoded wraps the
 * calls that must succeed; the refusals call DecodeSound directly and expect false.
 */
#include "sonafit/wav_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// 1000 in 2 bytes gives 0xE8 0x03; bits above the given bytes are dropped.
void Put(std::uint64_t value, int bytes, std::string* out) {
  for (int i = 0; i < bytes; ++i) {
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// A WAVE file: a "fmt " chunk of the given fields and extra bytes, then
// the data.
std::string Wave(std::uint16_t tag, std::uint16_t channels,
                 std::uint16_t block_align, std::uint16_t bits,
                 const std::string& extra, const std::string& data) {
  std::string format;
  Put(tag, 2, &format);
  Put(channels, 2, &format);
  Put(8000, 4, &format);
  Put(std::uint64_t{8000} * block_align, 4, &format);
  Put(block_align, 2, &format);
  Put(bits, 2, &format);
  format += extra;
  std::string wave = "WAVEfmt ";
  Put(format.size(), 4, &wave);
  wave += format + "data";
  Put(data.size(), 4, &wave);
  wave += data;
  std::string riff = "RIFF";
  // The size takes in "WAVE" but not the 8 bytes of "RIFF" and itself.
  Put(wave.size(), 4, &riff);
  return riff + wave;
}

// An extensible format's addition for a sub-format tag: its size, valid
// bits, channel mask and the standard GUID.
std::string Extensible(std::uint16_t valid_bits, std::uint16_t sub_format) {
  std::string extra;
  // 22 = 2 + 4 + 16 counts what follows: valid bits, mask and GUID.
  Put(22, 2, &extra);
  Put(valid_bits, 2, &extra);
  Put(0, 4, &extra);
  Put(sub_format, 2, &extra);
  // The tag above is the GUID's first 2 bytes and these are the other 14; the length is given
  // because the literal holds zero bytes.
  extra += std::string(
      "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return extra;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out(bytes.size(), '\0');
  std::transform(bytes.begin(), bytes.end(), out.begin(),
                 [](int byte) { return static_cast<char>(byte); });
  return out;
}

Sound Decoded(const std::string& clip, std::string* error) {
  Sound sound;
  // A caller may use one string for several clips, so an old message must not stay.
  error->clear();
  EXPECT_TRUE(DecodeSound(reinterpret_cast<const unsigned char*>(clip.data()),
                          clip.size(), &sound, error))
      << *error;
  return sound;
}

TEST(WavSamplesTest, EveryPlainFormatGivesItsValuesOnOneScale) {
  // An n-bit PCM value is divided by 2^(n-1): 8-bit 0xC0 gives (192 - 128) / 128 = 0.5, and 24-bit
  // 0xC00000 gives -4194304 / 8388608 = -0.5. The 12-bit clip is read as whole 16-bit words, so
  // 0x0010 is 16 of 32768.
  const struct {
    const char* what;
    std::string clip;
    std::vector<float> samples;
  } cases[] = {
      {"8-bit PCM is unsigned",
       Wave(1, 1, 1, 8, "", Bytes({0x00, 0x80, 0xC0, 0xFF})),
       {-1.0F, 0.0F, 0.5F, 127.0F / 128}},
      {"16-bit PCM, least significant byte first",
       Wave(1, 2, 4, 16, "",
            Bytes({0x00, 0x80, 0x00, 0x40, 0xFF, 0x7F, 0xFF, 0xFF})),
       {-1.0F, 0.5F, 32767.0F / 32768, -1.0F / 32768}},
      {"24-bit PCM",
       Wave(1, 1, 3, 24, "", Bytes({0x00, 0x00, 0xC0, 0x01, 0x00, 0x00})),
       {-0.5F, 1.0F / 8388608}},
      {"32-bit PCM",
       Wave(1, 1, 4, 32, "", Bytes({0x00, 0x00, 0x00, 0x40})),
       {0.5F}},
      {"12 bits in a 16-bit container, at its top",
       Wave(1, 1, 2, 12, "", Bytes({0x10, 0x00, 0xF0, 0xFF})),
       {16.0F / 32768, -16.0F / 32768}},
      {"32-bit float",
       Wave(3, 1, 4, 32, "", Bytes({0x00, 0x00, 0x00, 0xBF})),
       {-0.5F}},
      {"64-bit float",
       Wave(3, 1, 8, 64, "", Bytes({0, 0, 0, 0, 0, 0, 0xD0, 0x3F})),
       {0.25F}},
      {"extensible PCM",
       Wave(0xFFFE, 1, 2, 16, Extensible(16, 1), Bytes({0x00, 0xC0})),
       {-0.5F}},
      {"extensible float",
       Wave(0xFFFE, 1, 4, 32, Extensible(32, 3),
            Bytes({0x00, 0x00, 0x00, 0x3F})),
       {0.5F}},
      // G.711's extremes and its values nearest zero.
      {"mu-law",
       Wave(7, 1, 1, 8, "", Bytes({0x00, 0x80, 0xFF, 0x7F})),
       {-32124.0F / 32768, 32124.0F / 32768, 0.0F, 0.0F}},
      {"A-law",
       Wave(6, 1, 1, 8, "", Bytes({0x2A, 0xAA, 0x55, 0xD5})),
       {-32256.0F / 32768, 32256.0F / 32768, -8.0F / 32768, 8.0F / 32768}},
      {"a frame that the data cuts is left out",
       Wave(1, 2, 4, 16, "", Bytes({0x00, 0x40, 0x00, 0x40, 0x00})),
       {0.5F, 0.5F}},
  };
  for (const auto& c : cases) {
    std::string error;
    // Exact comparison works here because a float holds each expected value without rounding.
    EXPECT_EQ(Decoded(c.clip, &error).samples, c.samples) << c.what;
  }
}

// Blocks of ADPCM start with each channel's first samples as they are;
// the nibbles that follow only step from them (their values are checked
// against sox's decoding where CI has sox).
TEST(WavSamplesTest, AdpcmBlocksStartWithTheSamplesTheirHeadersHold) {
  std::string ima_extra;
  // The extra bytes' own count; the samples a block come next. A block's 4 header bytes leave 4
  // bytes, 8 nibbles.
  Put(2, 2, &ima_extra);
  Put(9, 2, &ima_extra);  // samples a block: 1 + 8 nibbles
  // Mono, a block of 8 bytes: sample 1000, index 0, then 8 zero nibbles,
  // each a step of 7 >> 3 = 0.
  const std::string ima =
      Wave(0x11, 1, 8, 4, ima_extra, Bytes({0xE8, 0x03, 0, 0, 0, 0, 0, 0}));
  std::string error;
  EXPECT_EQ(Decoded(ima, &error).samples,
            std::vector<float>(9, 1000.0F / 32768));
  std::string ms_extra;
  // 32 = 2 for the samples a block + 2 for the number of pairs + 7 * 4 for the pairs.
  Put(32, 2, &ms_extra);
  Put(4, 2, &ms_extra);  // samples a block: the two in the header, then 2
  Put(7, 2, &ms_extra);
  for (const int coefficient :
       {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}) {
    // A negative one is written as its two's complement: -256 becomes 0xFF00.
    Put(static_cast<std::uint16_t>(coefficient), 2, &ms_extra);
  }
  // Predictor 0 (sample1 again), delta 16, sample1 300, sample2 200, then
  // the nibbles 0 and 1: 300, then 300 + 16.
  const std::string ms = Wave(2, 1, 8, 4, ms_extra,
                              Bytes({0, 16, 0, 0x2C, 0x01, 0xC8, 0x00, 0x01}));
  // The older sample2 comes out first. The pair 256, 0 predicts (300 * 256 + 200 * 0) / 256 = 300;
  // the nibbles, high one first, add 0 * 16 and 1 * 16.
  EXPECT_EQ(Decoded(ms, &error).samples,
            (std::vector<float>{200.0F / 32768, 300.0F / 32768, 300.0F / 32768,
                                316.0F / 32768}));
}

TEST(WavSamplesTest, WhatCanNotBeDecodedSaysWhy) {
  std::string ms_extra;
  Put(4, 2, &ms_extra);
  Put(4, 2, &ms_extra);
  Put(1, 2, &ms_extra);  // one predictor
  Put(256, 2, &ms_extra);
  Put(0, 2, &ms_extra);
  // The stereo clip needs 2 * 2 = 4 bytes a frame but its header gives 3. The last clip's block
  // asks for predictor 5 where the table holds one; the message counts blocks from 1.
  const struct {
    const char* what;
    std::string clip;
    std::string error;
  } cases[] = {
      {"no WAVE file", "raw bytes", "it is no WAVE file"},
      {"a format not decoded here", Wave(0x31, 1, 65, 0, "", "x"),
       "its format, format 0x0031 8000 Hz 0-bit mono, is not decoded here"},
      {"PCM wider than a frame", Wave(1, 2, 3, 16, "", "xxx"),
       "its format, PCM 8000 Hz 16-bit stereo, is not decoded here"},
      {"a block's predictor past the table",
       Wave(2, 1, 8, 4, ms_extra, Bytes({5, 16, 0, 0, 0, 0, 0, 0})),
       "block 1 of its ADPCM data is damaged"},
  };
  for (const auto& c : cases) {
    Sound sound;
    std::string error;
    EXPECT_FALSE(
        DecodeSound(reinterpret_cast<const unsigned char*>(c.clip.data()),
                    c.clip.size(), &sound, &error))
        << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

}  // namespace

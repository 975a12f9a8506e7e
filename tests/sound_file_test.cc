#include "sonafit/sound_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/host.h"
#include "test_dir.h"

namespace {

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
  Put(wave.size(), 4, &riff);
  return riff + wave;
}

// An extensible format's addition for a sub-format tag: its size, valid
// bits, channel mask and the standard GUID.
std::string Extensible(std::uint16_t valid_bits, std::uint16_t sub_format) {
  std::string extra;
  Put(22, 2, &extra);
  Put(valid_bits, 2, &extra);
  Put(0, 4, &extra);
  Put(sub_format, 2, &extra);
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

// The clip's samples as SoundReader reads them from memory, and the same
// from the file; *format gets what it is.
std::vector<double> Read(const std::string& clip, SoundFormat* format,
                         std::string* error) {
  SoundReader reader;
  std::vector<double> samples;
  if (!reader.OpenBytes(reinterpret_cast<const unsigned char*>(clip.data()),
                        clip.size(), error)) {
    return samples;
  }
  *format = reader.format();
  std::vector<double> piece(3 * format->channels);  // a few frames at a time
  for (std::size_t got = 1; got > 0;) {
    EXPECT_TRUE(reader.Read(piece.data(), 3, &got, error)) << *error;
    samples.insert(
        samples.end(), piece.begin(),
        piece.begin() + static_cast<std::ptrdiff_t>(got * format->channels));
  }
  TestDir dir;
  dir.Write("CLIP", clip);
  const ReadDescriptor file = OpenForReading(dir / "CLIP");
  SoundReader from_file;
  EXPECT_TRUE(from_file.OpenFile(file.get(), clip.size(), error)) << *error;
  std::vector<double> again(samples.size() + 8);
  std::size_t got = 0;
  EXPECT_TRUE(from_file.Read(again.data(), again.size() / format->channels,
                             &got, error));
  again.resize(got * format->channels);
  EXPECT_EQ(again, samples) << "read from a file";
  return samples;
}

TEST(SoundFileTest, EveryPlainFormatGivesItsValuesOnOneScale) {
  const struct {
    const char* what;
    std::string clip;
    std::vector<double> samples;
    const char* name;
  } cases[] = {
      {"8-bit PCM is unsigned",
       Wave(1, 1, 1, 8, "", Bytes({0x00, 0x80, 0xC0, 0xFF})),
       {-1.0, 0.0, 0.5, 127.0 / 128},
       "WAVE 8000 Hz 8-bit mono"},
      {"16-bit PCM, least significant byte first",
       Wave(1, 2, 4, 16, "",
            Bytes({0x00, 0x80, 0x00, 0x40, 0xFF, 0x7F, 0xFF, 0xFF})),
       {-1.0, 0.5, 32767.0 / 32768, -1.0 / 32768},
       "WAVE 8000 Hz 16-bit stereo"},
      {"24-bit PCM",
       Wave(1, 1, 3, 24, "", Bytes({0x00, 0x00, 0xC0, 0x01, 0x00, 0x00})),
       {-0.5, 1.0 / 8388608},
       "WAVE 8000 Hz 24-bit mono"},
      {"32-bit PCM",
       Wave(1, 1, 4, 32, "", Bytes({0x00, 0x00, 0x00, 0x40})),
       {0.5},
       "WAVE 8000 Hz 32-bit mono"},
      {"12 bits in a 16-bit container, at its top",
       Wave(1, 1, 2, 12, "", Bytes({0x10, 0x00, 0xF0, 0xFF})),
       {16.0 / 32768, -16.0 / 32768},
       nullptr},
      {"32-bit float",
       Wave(3, 1, 4, 32, "", Bytes({0x00, 0x00, 0x00, 0xBF})),
       {-0.5},
       "WAVE 8000 Hz 32-bit float mono"},
      {"64-bit float",
       Wave(3, 1, 8, 64, "", Bytes({0, 0, 0, 0, 0, 0, 0xD0, 0x3F})),
       {0.25},
       "WAVE 8000 Hz 64-bit float mono"},
      {"extensible PCM",
       Wave(0xFFFE, 1, 2, 16, Extensible(16, 1), Bytes({0x00, 0xC0})),
       {-0.5},
       "WAVE 8000 Hz 16-bit mono"},
      {"extensible float",
       Wave(0xFFFE, 1, 4, 32, Extensible(32, 3),
            Bytes({0x00, 0x00, 0x00, 0x3F})),
       {0.5},
       nullptr},
      // G.711's extremes and its values nearest zero.
      {"mu-law",
       Wave(7, 1, 1, 8, "", Bytes({0x00, 0x80, 0xFF, 0x7F})),
       {-32124.0 / 32768, 32124.0 / 32768, 0.0, 0.0},
       "WAVE 8000 Hz mu-law mono"},
      {"A-law",
       Wave(6, 1, 1, 8, "", Bytes({0x2A, 0xAA, 0x55, 0xD5})),
       {-32256.0 / 32768, 32256.0 / 32768, -8.0 / 32768, 8.0 / 32768},
       "WAVE 8000 Hz A-law mono"},
      {"a frame that the data cuts is left out",
       Wave(1, 2, 4, 16, "", Bytes({0x00, 0x40, 0x00, 0x40, 0x00})),
       {0.5, 0.5},
       nullptr},
  };
  for (const auto& c : cases) {
    SoundFormat format;
    std::string error;
    EXPECT_EQ(Read(c.clip, &format, &error), c.samples) << c.what << error;
    EXPECT_EQ(format.sample_rate, 8000u) << c.what;
    if (c.name != nullptr) {
      EXPECT_EQ(format.name, c.name) << c.what;
    }
  }
}

// Blocks of ADPCM start with each channel's first samples as they are;
// the nibbles that follow only step from them (their values are checked
// against sox's decoding where CI has sox).
TEST(SoundFileTest, AdpcmBlocksStartWithTheSamplesTheirHeadersHold) {
  std::string ima_extra;
  Put(2, 2, &ima_extra);
  Put(9, 2, &ima_extra);  // samples a block: 1 + 8 nibbles
  // Mono, a block of 8 bytes: sample 1000, index 0, then 8 zero nibbles,
  // each a step of 7 >> 3 = 0.
  const std::string ima =
      Wave(0x11, 1, 8, 4, ima_extra, Bytes({0xE8, 0x03, 0, 0, 0, 0, 0, 0}));
  SoundFormat format;
  std::string error;
  EXPECT_EQ(Read(ima, &format, &error), std::vector<double>(9, 1000.0 / 32768))
      << error;
  EXPECT_EQ(format.name, "WAVE 8000 Hz IMA ADPCM mono");
  std::string ms_extra;
  Put(32, 2, &ms_extra);
  Put(500, 2, &ms_extra);  // samples a block: the two in the header, 498
  Put(7, 2, &ms_extra);
  for (const int coefficient :
       {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}) {
    Put(static_cast<std::uint16_t>(coefficient), 2, &ms_extra);
  }
  // Predictor 0 (sample1 again), delta 16, sample1 300, sample2 200, then
  // nibbles of 0, each keeping sample1: 200, then 300 on and on.
  const std::string ms =
      Wave(2, 1, 256, 4, ms_extra,
           Bytes({0, 16, 0, 0x2C, 0x01, 0xC8, 0x00}) + std::string(249, '\0'));
  std::vector<double> block(500, 300.0 / 32768);
  block[0] = 200.0 / 32768;
  EXPECT_EQ(Read(ms, &format, &error), block) << error;
  EXPECT_EQ(format.name, "WAVE 8000 Hz Microsoft ADPCM mono");
}

// Writes samples, one channel at rate, as format, with libsndfile itself;
// the file's bytes, or "" where this libsndfile writes no such file.
std::string Written(int format, int rate, const std::vector<double>& samples) {
  TestDir dir;
  const std::string path = dir / "CLIP";
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
  if (out == nullptr) return "";
  const auto frames = static_cast<sf_count_t>(samples.size());
  const bool written = sf_writef_double(out, samples.data(), frames) == frames;
  sf_close(out);
  return written ? dir.Read("CLIP") : "";
}

// The formats beyond WAVE, each written by libsndfile itself and read back:
// the lossless ones as a WAVE clip of the same samples, the lossy ones
// near enough.
TEST(SoundFileTest, ReadsAiffRifxFlacGsmOggAndMp3) {
  const struct {
    int format;
    const char* name;
    double within;  // of the tone's level; 0: lossless
  } cases[] = {
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "AIFF 48000 Hz 16-bit mono", 0},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG,
       "RIFX 48000 Hz 16-bit mono", 0},
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "FLAC 48000 Hz 16-bit mono", 0},
      {SF_FORMAT_WAV | SF_FORMAT_GSM610, "WAVE 48000 Hz GSM 6.10 mono", 0.05},
      {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis 48000 Hz mono", 0.02},
      {SF_FORMAT_OGG | SF_FORMAT_OPUS, "Ogg Opus 48000 Hz mono", 0.02},
      {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3 48000 Hz mono", 0.02},
  };
  constexpr int kRate = 48000;
  std::vector<double> tone(kRate);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.5 * std::sin(2 * 3.14159265358979 * 440 *
                             static_cast<double>(i) / kRate);
  }
  SoundFormat format;
  std::string error;
  const std::vector<double> pcm = Read(
      Written(SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, tone), &format, &error);
  ASSERT_EQ(pcm.size(), tone.size()) << error;
  for (const auto& c : cases) {
    const std::string clip = Written(c.format, kRate, tone);
    // A libsndfile built here from source writes none of the compressed
    // formats (their encoders are left out, as sonafit only reads): those
    // are read end to end against sox's reading of them, in tests/fit.
    const int type = c.format & SF_FORMAT_TYPEMASK;
    const bool encoder_left_out = type == SF_FORMAT_FLAC ||
                                  type == SF_FORMAT_OGG ||
                                  type == SF_FORMAT_MPEG;
    if (clip.empty() && encoder_left_out) continue;
    if (clip.empty()) {
      ADD_FAILURE() << c.name << ": this libsndfile writes none";
      continue;
    }
    const std::vector<double> back = Read(clip, &format, &error);
    EXPECT_EQ(format.name, c.name) << error;
    if (c.within == 0) {
      EXPECT_EQ(back, pcm) << c.name;
      continue;
    }
    // Lossy coders shift, pad and ring at the ends: the tone's power, in
    // the middle, stays.
    ASSERT_GE(back.size(), tone.size() / 2) << c.name;
    const std::size_t first = back.size() / 4, end = back.size() * 3 / 4;
    double power = 0;
    for (std::size_t i = first; i < end; ++i) power += back[i] * back[i];
    const double rms = std::sqrt(power / static_cast<double>(end - first));
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), c.within) << c.name;
  }
}

TEST(SoundFileTest, WhatCanNotBeReadSaysWhy) {
  const std::string none = "it is no sound that sonafit reads";
  const struct {
    const char* what;
    std::string clip;
    std::string error;
  } cases[] = {
      {"no sound", "raw bytes", none},
      {"a WAVE format no one reads", Wave(0x1234, 1, 4, 16, "", "xxxx"), none},
      {"no bits", Wave(1, 1, 2, 0, "", "xxxx"), none},
      {"more bits than a sample holds", Wave(1, 1, 4, 33, "", "xxxx"), none},
      // libsndfile would read these as bytes, twice as many as there are.
      {"7 bits in blocks of two bytes", Wave(1, 1, 2, 7, "", "xxxx"),
       "its header says 7-bit samples in blocks of 2 bytes for 1 channel: "
       "no sound that sonafit reads"},
      {"blocks too small for two channels", Wave(1, 2, 2, 16, "", "xxxx"),
       "its header says 16-bit samples in blocks of 2 bytes for 2 channels: "
       "no sound that sonafit reads"},
  };
  for (const auto& c : cases) {
    SoundReader reader;
    std::string error;
    EXPECT_FALSE(
        reader.OpenBytes(reinterpret_cast<const unsigned char*>(c.clip.data()),
                         c.clip.size(), &error))
        << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

}  // namespace

#include "wav_info.h"

#include <gtest/gtest.h>

#include <string>

#include "wav_fixture.h"

namespace {

ClipInfo Describe(const std::string& bytes) {
  return DescribeClip(reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size());
}

TEST(WavInfoTest, NamesFormatAndLength) {
  WavShape stereo;
  stereo.channels = 2;
  stereo.bits_per_sample = 16;
  stereo.sample_rate = 22050;
  stereo.data_size = std::size_t{22050} * 4;
  WavShape odd;
  odd.format_tag = 0x55;
  odd.channels = 6;
  const struct {
    const char* what;
    std::string bytes;
    std::string name;
    double seconds;
    bool cut;
  } cases[] = {
      {"PCM mono", WavFile({}), "PCM 11025 Hz 8-bit mono", 1000 / 11025.0,
       false},
      {"PCM stereo", WavFile(stereo), "PCM 22050 Hz 16-bit stereo", 1.0, false},
      {"unknown format", WavFile(odd),
       "format 0x0055 11025 Hz 8-bit 6 channels", 1000 / (11025 * 6.0), false},
      // A clip cut at 50,000 bytes: the RIFF and data sizes claim more.
      {"cut", WavFile({}).substr(0, 500), "PCM 11025 Hz 8-bit mono",
       (500 - 44) / 11025.0, true},
      {"header only", WavFile({}).substr(0, 20), "WAVE", 0, true},
      {"not RIFF", "RIFX" + WavFile({}).substr(4), "data", 0, false},
      {"empty", "", "data", 0, false},
  };
  for (const auto& c : cases) {
    const ClipInfo info = Describe(c.bytes);
    EXPECT_EQ(FormatName(info), c.name) << c.what;
    EXPECT_NEAR(info.seconds, c.seconds, 1e-9) << c.what;
    EXPECT_EQ(info.cut, c.cut) << c.what;
  }
}

TEST(WavInfoTest, SkipsOtherChunksAndSurvivesHostileSizes) {
  std::string wav = WavFile({});
  // A "LIST" chunk of odd length (padded) before "fmt ".
  const std::string list_chunk = std::string("LIST\x03\0\0\0abc\0", 12);
  std::string with_list = wav.substr(0, 12) + list_chunk + wav.substr(12);
  with_list[4] = static_cast<char>(with_list[4] + 12);  // the RIFF size
  EXPECT_EQ(FormatName(Describe(with_list)), "PCM 11025 Hz 8-bit mono");
  EXPECT_FALSE(Describe(with_list).cut);

  std::string huge = wav;
  huge[16] = huge[17] = huge[18] = huge[19] = '\xff';  // "fmt " size 4 GiB
  const ClipInfo info = Describe(huge);
  EXPECT_TRUE(info.is_wave);
  EXPECT_EQ(info.seconds, 0);
}

}  // namespace

#include "core/wav_info.h"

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
  WavShape longer;
  longer.data_size = 60000;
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
      {"cut", WavFile(longer).substr(0, 50000), "PCM 11025 Hz 8-bit mono",
       (50000 - 44) / 11025.0, true},
      // Shorter, it was damaged before it was packed: sonabind cuts
      // nowhere else.
      {"short of its header", WavFile({}).substr(0, 500),
       "PCM 11025 Hz 8-bit mono", (500 - 44) / 11025.0, false},
      {"header only", WavFile({}).substr(0, 20), "WAVE", 0, false},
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

// A WAVE file put together from chunks, with the RIFF size that they add
// up to plus riff_extra.
std::string Riff(const std::string& chunks, long riff_extra = 0) {
  const auto size = static_cast<std::uint32_t>(
      static_cast<long>(4 + chunks.size()) + riff_extra);
  std::string riff = "RIFF";
  for (int i = 0; i < 4; ++i)
    riff += static_cast<char>((size >> (8 * i)) & 0xFF);
  return riff + "WAVE" + chunks;
}

std::string Chunk(const std::string& id, const std::string& body,
                  std::uint32_t claimed = 0xFFFFFFFF) {
  const std::uint32_t size =
      claimed != 0xFFFFFFFF ? claimed : static_cast<std::uint32_t>(body.size());
  std::string chunk = id;
  for (int i = 0; i < 4; ++i)
    chunk += static_cast<char>((size >> (8 * i)) & 0xFF);
  chunk += body;
  if (body.size() % 2 == 1) chunk += '\0';  // the pad byte
  return chunk;
}

TEST(WavInfoTest, WalksChunksAsRiffLaysThemOut) {
  const std::string wav = WavFile({});
  WavShape longer;
  longer.data_size = 60000;
  const std::string format = wav.substr(20, 16);  // the PCM "fmt " body
  const std::string data(1000, '\x80');
  std::string extensible_format = format;
  extensible_format[0] = '\xfe';
  extensible_format[1] = '\xff';
  extensible_format += std::string("\x16\0\x08\0\x04\0\0\0", 8);
  extensible_format +=
      std::string("\x01\0\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71", 16);
  std::string nested_format = extensible_format;
  nested_format[24] = '\xfe';  // the sub-format: extensible again
  nested_format[25] = '\xff';
  const struct {
    const char* what;
    std::string bytes;
    std::string name;
    std::string problem;
    bool cut;
  } cases[] = {
      {"chunks before and after, odd ones padded",
       Riff(Chunk("bext", "abc") + Chunk("fmt ", format) + Chunk("fact", "x") +
            Chunk("cue ", "") + Chunk("data", data) + Chunk("LIST", "tail")),
       "PCM 11025 Hz 8-bit mono", "", false},
      {"extensible PCM",
       Riff(Chunk("fmt ", extensible_format) + Chunk("data", data)),
       "extensible PCM 11025 Hz 8-bit mono", "", false},
      {"extensible, said to hold extensible",
       Riff(Chunk("fmt ", nested_format) + Chunk("data", data)),
       "extensible format 0xFFFE 11025 Hz 8-bit mono", "", false},
      {"data promises more than the clip holds",
       Riff(Chunk("fmt ", format) + Chunk("data", data, 2000), -1000),
       "PCM 11025 Hz 8-bit mono",
       "its data chunk promises 2000 bytes, the clip holds 1000", false},
      {"data before fmt", Riff(Chunk("data", data) + Chunk("fmt ", format)),
       "PCM 11025 Hz 8-bit mono",
       "its data chunk comes before its 'fmt ' chunk", false},
      {"a chunk past the RIFF size",
       Riff(Chunk("fmt ", format) + Chunk("data", data), -10),
       "PCM 11025 Hz 8-bit mono", "its 'data' chunk runs past the RIFF size",
       false},
      {"no data", Riff(Chunk("fmt ", format)), "PCM 11025 Hz 8-bit mono",
       "it has no data chunk", false},
      {"a short fmt", Riff(Chunk("fmt ", "abcd") + Chunk("data", data)), "WAVE",
       "its 'fmt ' chunk holds 4 bytes, too few for a format", false},
      // Cut at 50,000 bytes, a clip ends early by design: no problem.
      {"cut", WavFile(longer).substr(0, 50000), "PCM 11025 Hz 8-bit mono", "",
       true},
      // A shorter clip that ends early was damaged before it was packed.
      {"short of its header", wav.substr(0, 500), "PCM 11025 Hz 8-bit mono",
       "its header promises 1044 bytes, the clip holds 500", false},
      {"a byte short of 50,000", WavFile(longer).substr(0, 49999),
       "PCM 11025 Hz 8-bit mono",
       "its header promises 60044 bytes, the clip holds 49999", false},
  };
  for (const auto& c : cases) {
    const ClipInfo info = Describe(c.bytes);
    EXPECT_EQ(FormatName(info), c.name) << c.what;
    EXPECT_EQ(info.problem, c.problem) << c.what;
    EXPECT_EQ(info.cut, c.cut) << c.what;
  }
  const ClipInfo padded = Describe(cases[0].bytes);
  EXPECT_EQ(padded.data_present, 1000u);
  EXPECT_NEAR(padded.seconds, 1000 / 11025.0, 1e-9);
}

TEST(FormatNamesTest, NamesEachClipAsFormatNameDoes) {
  ClipInfo pcm;
  pcm.is_wave = pcm.has_format = true;
  pcm.format_tag = 1;
  pcm.channels = 1;
  pcm.sample_rate = 8000;
  pcm.bits_per_sample = 8;
  ClipInfo stereo = pcm;
  stereo.channels = 2;
  ClipInfo faster = pcm;
  faster.sample_rate = 11025;
  ClipInfo data;
  ClipInfo wave;
  wave.is_wave = true;
  FormatNames names;
  for (const ClipInfo* info :
       {&pcm, &pcm, &stereo, &pcm, &faster, &data, &data, &wave, &pcm}) {
    EXPECT_EQ(names.Of(*info), FormatName(*info));
  }
}

}  // namespace

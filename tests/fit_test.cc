#include "sonafit/fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/fitted_name.h"
#include "core/wav_info.h"
#include "sonafit/sound_file.h"
#include "wav_header.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A sound: every channel's samples, frame by frame.
struct Sound {
  std::uint32_t sample_rate = 0;
  std::size_t channels = 0;
  std::vector<double> samples;
  std::size_t frames() const { return samples.size() / channels; }
};

// A sound of seconds at rate, each channel made by its function of time.
Sound Made(std::uint32_t rate, double seconds,
           const std::vector<double (*)(double)>& channels) {
  Sound sound;
  sound.sample_rate = rate;
  sound.channels = channels.size();
  const auto frames = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < frames; ++i) {
    for (const auto channel : channels) {
      sound.samples.push_back(channel(static_cast<double>(i) / rate));
    }
  }
  return sound;
}

// The sound as a WAVE clip: its samples as they are in 64-bit floats, or
// as PCM of bits (whole steps, which the sound must hold).
std::string Wave(const Sound& sound, std::uint16_t bits = 64) {
  WavFormat format;
  format.format_tag = bits == 64 ? 3 : 1;
  format.channels = static_cast<std::uint16_t>(sound.channels);
  format.sample_rate = sound.sample_rate;
  format.bits_per_sample = bits;
  std::string data;
  for (const double sample : sound.samples) {
    if (bits == 64) {
      char bytes[8];
      std::memcpy(bytes, &sample, 8);  // the hosts tested are little-endian
      data.append(bytes, 8);
    } else {
      const auto step = static_cast<std::int64_t>(
          std::lround(sample * std::ldexp(1.0, bits - 1)));
      for (int b = 0; b < bits / 8; ++b) {
        const std::int64_t value = bits == 8 ? step + 128 : step;
        data.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
      }
    }
  }
  return WavHeader(format, data.size()) + data;
}

struct Fit {
  FitStatus status = FitStatus::kFailed;
  std::string wav;
  Fitted fitted;
  std::string from;  // what the clip was
  std::string error;
};

Fit FitWave(const std::string& clip, const PcmFormat& format) {
  Fit fit;
  fit.status =
      FitClip(reinterpret_cast<const unsigned char*>(clip.data()), clip.size(),
              format, &fit.wav, &fit.fitted, &fit.from, &fit.error);
  return fit;
}

Fit Fitting(const Sound& sound, const PcmFormat& format) {
  Fit fit = FitWave(Wave(sound), format);
  EXPECT_EQ(fit.status, FitStatus::kFitted) << fit.error;
  return fit;
}

// The fitted file read back: its format and its sound.
Sound ReadBack(const Fit& fit, ClipInfo* info) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(fit.wav.data());
  *info = DescribeClip(bytes, fit.wav.size());
  SoundReader reader;
  std::string error;
  Sound sound;
  EXPECT_TRUE(reader.OpenBytes(bytes, fit.wav.size(), &error)) << error;
  sound.sample_rate = reader.format().sample_rate;
  sound.channels = reader.format().channels;
  sound.samples.resize(reader.format().frames * sound.channels);
  std::size_t got = 0;
  EXPECT_TRUE(
      reader.Read(sound.samples.data(), reader.format().frames, &got, &error));
  sound.samples.resize(got * sound.channels);
  return sound;
}

double Peak(const Sound& sound) {
  double peak = 0;
  for (const double sample : sound.samples) {
    peak = std::max(peak, std::fabs(sample));
  }
  return peak;
}

double Tone(double t) { return 0.5 * std::sin(2 * kPi * 440 * t); }
double OtherTone(double t) { return 0.5 * std::sin(2 * kPi * 1234 * t); }
double Inverted(double t) { return -Tone(t); }
double Silence(double) { return 0; }
// A square wave at full scale: filtering it overshoots.
double Square(double t) { return std::sin(2 * kPi * 300 * t) >= 0 ? 1 : -1; }
// A tone for a tenth of a second in every fifth: Morse's dots and gaps.
double Dots(double t) {
  return std::fmod(t, 0.5) < 0.1 ? 0.5 * std::sin(2 * kPi * 600 * t) : 0;
}

const PcmFormat kBankFormat = {8000, 8, 1};

TEST(FitTest, GivesAPlainClipOfTheFormatAtTheRate) {
  const Fit fit = Fitting(Made(44100, 1.0, {Tone, OtherTone}), kBankFormat);
  ClipInfo info;
  const Sound back = ReadBack(fit, &info);
  EXPECT_EQ(FormatName(info), "PCM 8000 Hz 8-bit mono");
  EXPECT_EQ(info.problem, "");
  EXPECT_NEAR(static_cast<double>(back.frames()), 8000, 2);
  // The header and the sound, with a pad byte after an odd size, and no
  // byte more, which a DOS player would play.
  EXPECT_EQ(info.data_size, back.frames());
  EXPECT_EQ(fit.wav.size(), 44 + back.frames() + (back.frames() & 1));
  EXPECT_EQ(fit.fitted.frames, back.frames());
  // The same clip fits to the same bytes: the dither has a fixed seed.
  EXPECT_EQ(Fitting(Made(44100, 1.0, {Tone, OtherTone}), kBankFormat).wav,
            fit.wav);
}

// The mix keeps the loudest channel's peak: a plain average would halve a
// tone that only one channel holds, and a plain sum would clip two that
// are alike.
TEST(FitTest, MixingDownKeepsThePeakOfTheLoudestChannel) {
  const double step = 1.0 / 128;
  const struct {
    const char* what;
    std::vector<double (*)(double)> channels;
    double peak;
  } cases[] = {
      {"the same tone in both", {Tone, Tone}, 0.5},
      {"a tone beside silence", {Tone, Silence}, 0.5},
      {"two tones", {Tone, OtherTone}, 0.5},
      // Nothing to keep: the sum of a tone and its inverse is silence.
      {"a tone against its inverse", {Tone, Inverted}, 0},
  };
  for (const auto& c : cases) {
    ClipInfo info;
    const Sound back =
        ReadBack(Fitting(Made(11025, 0.5, c.channels), {11025, 8, 1}), &info);
    EXPECT_NEAR(Peak(back), c.peak, 2.5 * step) << c.what;
  }
}

TEST(FitTest, NoSampleIsClippedEvenWhereTheFilterOvershoots) {
  for (const int bits : {8, 16}) {
    const Fit fit = Fitting(Made(44100, 0.5, {Square}),
                            {8000, static_cast<std::uint16_t>(bits), 1});
    ClipInfo info;
    const Sound back = ReadBack(fit, &info);
    // Clipping would put samples at the bottom step, -1, which the
    // headroom for the dither never reaches.
    EXPECT_LT(Peak(back), 1.0) << bits;
    EXPECT_LT(fit.fitted.gain, 1.0) << bits;
    EXPECT_GT(Peak(back), 0.97) << bits;  // turned down no more than that
  }
}

TEST(FitTest, AMonoClipFillsBothChannelsAndStereoStaysApart) {
  ClipInfo info;
  const Sound doubled =
      ReadBack(Fitting(Made(8000, 0.1, {Tone}), {8000, 16, 2}), &info);
  ASSERT_EQ(doubled.channels, 2u);
  for (std::size_t i = 0; i < doubled.frames(); ++i) {
    ASSERT_EQ(doubled.samples[2 * i], doubled.samples[2 * i + 1]) << i;
  }
  const Sound apart =
      ReadBack(Fitting(Made(8000, 0.1, {Tone, Silence}), {8000, 16, 2}), &info);
  EXPECT_NEAR(Peak(apart), 0.5, 0.001);
  for (std::size_t i = 0; i < apart.frames(); ++i) {
    ASSERT_EQ(apart.samples[2 * i + 1], 0.0) << i;  // silence stays silent
  }
}

// Where nothing is lost, nothing is added: a clip already in the format
// comes back sample for sample, two channels alike mix to that channel
// exactly, and a wider clip's samples that the format holds stay as they
// are.
TEST(FitTest, AClipThatTheFormatHoldsComesBackExactly) {
  const Sound tone = Made(8000, 0.2, {Tone});
  for (const std::uint16_t bits : {std::uint16_t{8}, std::uint16_t{16},
                                   std::uint16_t{24}, std::uint16_t{32}}) {
    const std::string clip = Wave(tone, bits);
    const Fit same = FitWave(clip, {8000, bits, 1});
    EXPECT_EQ(same.status, FitStatus::kFitted) << same.error;
    EXPECT_TRUE(same.wav == clip) << bits << "-bit";
  }
  const Sound twice = Made(8000, 0.2, {Tone, Tone});
  const std::string mono = Wave(tone, 16);
  EXPECT_TRUE(FitWave(Wave(twice, 16), {8000, 16, 1}).wav == mono);
  // 8-bit steps in a 16-bit clip: fitted to 8 bits, as they are.
  const Sound coarse = Made(
      8000, 0.2, {[](double t) { return std::round(Tone(t) * 128) / 128; }});
  EXPECT_TRUE(FitWave(Wave(coarse, 16), {8000, 8, 1}).wav == Wave(coarse, 8));
}

// Digital silence is not dithered into a hiss: its stretches are silent
// once resampled, the filter's own tails at their edges aside.
TEST(FitTest, DigitalSilenceStaysSilent) {
  ClipInfo info;
  const Sound silence =
      ReadBack(Fitting(Made(44100, 0.5, {Silence}), kBankFormat), &info);
  EXPECT_EQ(Peak(silence), 0.0);
  const Sound dots =
      ReadBack(Fitting(Made(44100, 2.0, {Dots}), kBankFormat), &info);
  // In each gap, from 20 ms after the dot to the next one, every sample
  // is silence.
  for (std::size_t i = 0; i < dots.frames(); ++i) {
    const double t = std::fmod(static_cast<double>(i) / 8000, 0.5);
    if (t > 0.12 && t < 0.49) {
      ASSERT_EQ(dots.samples[i], 0.0) << "at " << static_cast<double>(i) / 8000;
    }
  }
  EXPECT_NEAR(Peak(dots), 0.5, 2.0 / 128);
}

// What holds no sound to fit is refused, with a reason.
TEST(FitTest, ASoundThatIsNoneToFitIsRefused) {
  Sound one = Made(48000, 0.0, {Tone});
  one.samples = {0.25};
  Sound not_a_number = Made(8000, 0.01, {Tone});
  not_a_number.samples[40] = std::nan("");
  Sound slow = Made(8000, 0.01, {Tone});
  slow.sample_rate = 1;
  // Numbers, but two channels of them add up past the largest one.
  Sound huge = Made(8000, 0.01, {Tone, Tone});
  std::transform(huge.samples.begin(), huge.samples.end(), huge.samples.begin(),
                 [](double sample) { return sample * 1.7e308; });
  const struct {
    const char* what;
    std::string clip;
    std::string error;
  } cases[] = {
      {"no samples", Wave(Made(8000, 0, {Tone})), "it holds no sound"},
      {"too few to give one", Wave(one),
       "its 1 samples at 48000 Hz give none at 8000 Hz"},
      {"a sample that is no number", Wave(not_a_number),
       "its sample 41 is no number"},
      {"a rate no sound card plays", Wave(slow),
       "its rate, 1 Hz, is none that a sound card plays"},
      {"samples past any sound", Wave(huge),
       "its samples are too large to be sound"},
  };
  for (const auto& c : cases) {
    const Fit fit = FitWave(c.clip, kBankFormat);
    EXPECT_EQ(fit.status, FitStatus::kRefused) << c.what;
    EXPECT_EQ(fit.error, c.error) << c.what;
  }
}

TEST(FitTest, OnlyPlainFormatsOfOneOrTwoChannelsAreFittedTo) {
  const struct {
    PcmFormat format;
    std::string error;
  } cases[] = {
      {{8000, 8, 1}, ""},
      {{384000, 32, 2}, ""},
      {{8000, 12, 1}, "a clip is fitted to 8, 16, 24 or 32 bits, not 12"},
      {{8000, 8, 3}, "a clip is fitted to one channel or two, not 3"},
      {{999, 8, 1}, "a clip is fitted to 1000 to 384000 Hz, not 999"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(IsFittable(c.format, &error), c.error.empty());
    EXPECT_EQ(error, c.error);
  }
}

// A fitted copy's name is a DOS 8.3 name, in capitals, decided by the
// names of its source's folder alone: the name itself where it is one,
// else shortened as DOS does with "~N"; a clip's copy is a .WAV file,
// whatever its sound; where two copies' names meet, a .WAV file, then
// another sound, then any other file chooses first, each in the order of
// its bytes, and names that need no shortening before the rest.
TEST(FitTest, NamesEachFittedCopyAsDosDoes) {
  const std::vector<std::string> folder = {"SPEECH.WAV",
                                           "Speech and song.wav",
                                           "SPEECHES1.WAV",
                                           "cd.wav",
                                           "CD.WAV",
                                           "TUNE.MP3",
                                           "TUNE.WAV",
                                           "my.song.flac",
                                           "\xC3\x89t\xC3\xA9.wav",
                                           "a+b.wav",
                                           "GAME.LST",
                                           "game list.lst",
                                           "RAW",
                                           "NOTE.TXT",
                                           "CD~1.WAV",
                                           ".wav",
                                           "LONGEST1.FLAC",
                                           "LONGEST1.WAV"};
  const struct {
    const char* name;
    FittedKind kind;
    const char* fitted;
  } cases[] = {
      {"SPEECH.WAV", FittedKind::kClip, "SPEECH.WAV"},
      {"SPEECHES1.WAV", FittedKind::kClip, "SPEECH~1.WAV"},
      {"Speech and song.wav", FittedKind::kClip, "SPEECH~2.WAV"},
      {"CD.WAV", FittedKind::kClip, "CD.WAV"},
      {"CD~1.WAV", FittedKind::kClip, "CD~1.WAV"},
      {"cd.wav", FittedKind::kClip, "CD~2.WAV"},
      {"TUNE.WAV", FittedKind::kClip, "TUNE.WAV"},
      {"TUNE.MP3", FittedKind::kClip, "TUNE~1.WAV"},
      {"my.song.flac", FittedKind::kClip, "MYSONG~1.WAV"},
      {"\xC3\x89t\xC3\xA9.wav", FittedKind::kClip, "_T_~1.WAV"},
      {"a+b.wav", FittedKind::kClip, "A_B~1.WAV"},
      {"RAW", FittedKind::kClip, "RAW.WAV"},
      {".wav", FittedKind::kClip, "WAV~1.WAV"},
      {"LONGEST1.WAV", FittedKind::kClip, "LONGEST1.WAV"},
      {"LONGEST1.FLAC", FittedKind::kClip, "LONGES~1.WAV"},
      {"GAME.LST", FittedKind::kList, "GAME.LST"},
      {"game list.lst", FittedKind::kList, "GAMELI~1.LST"},
      {"NOTE.TXT", FittedKind::kList, "NOTE.TXT"},
      {"RAW", FittedKind::kList, "RAW"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FittedFileName(c.name, c.kind, folder), c.fitted) << c.name;
  }
  // A name on its own is named alone.
  EXPECT_EQ(FittedFileName("Intro.Wave", FittedKind::kClip, {}), "INTRO.WAV");
}
}  // namespace

#include "sonafit/fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/wav_info.h"
#include "sonafit/wav_samples.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A sound of seconds at rate, each channel made by its function of time.
Sound Made(std::uint32_t rate, double seconds,
           const std::vector<double (*)(double)>& channels) {
  Sound sound;
  sound.sample_rate = rate;
  sound.channels = channels.size();
  const auto frames = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < frames; ++i) {
    for (const auto channel : channels) {
      sound.samples.push_back(
          static_cast<float>(channel(static_cast<double>(i) / rate)));
    }
  }
  return sound;
}

double Tone(double t) { return 0.5 * std::sin(2 * kPi * 440 * t); }
double OtherTone(double t) { return 0.5 * std::sin(2 * kPi * 1234 * t); }
double Inverted(double t) { return -Tone(t); }
double Silence(double) { return 0; }
// A square wave at full scale: filtering it overshoots.
double Square(double t) { return std::sin(2 * kPi * 300 * t) >= 0 ? 1 : -1; }

Fitted Fit(const Sound& sound, const PcmFormat& format) {
  Fitted fitted;
  std::string error;
  EXPECT_TRUE(FitSound(sound, format, &fitted, &error)) << error;
  return fitted;
}

// The fitted file read back: its format and its sound.
Sound ReadBack(const Fitted& fitted, ClipInfo* info) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(fitted.wav.data());
  *info = DescribeClip(bytes, fitted.wav.size());
  Sound sound;
  std::string error;
  EXPECT_TRUE(DecodeSound(bytes, fitted.wav.size(), &sound, &error)) << error;
  return sound;
}

double Peak(const Sound& sound) {
  double peak = 0;
  for (const float sample : sound.samples) {
    peak = std::max(peak, static_cast<double>(std::fabs(sample)));
  }
  return peak;
}

const PcmFormat kBankFormat = {8000, 8, 1};

TEST(FitTest, GivesAPlainClipOfTheFormatAtTheRate) {
  const Fitted fitted = Fit(Made(44100, 1.0, {Tone, OtherTone}), kBankFormat);
  ClipInfo info;
  const Sound back = ReadBack(fitted, &info);
  EXPECT_EQ(FormatName(info), "PCM 8000 Hz 8-bit mono");
  EXPECT_EQ(info.problem, "");
  EXPECT_NEAR(static_cast<double>(back.frames()), 8000, 2);
  EXPECT_EQ(fitted.wav.size(), 44 + back.frames());
  // The same clip fits to the same bytes: the dither has a fixed seed.
  EXPECT_EQ(Fit(Made(44100, 1.0, {Tone, OtherTone}), kBankFormat).wav,
            fitted.wav);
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
        ReadBack(Fit(Made(11025, 0.5, c.channels), {11025, 8, 1}), &info);
    EXPECT_NEAR(Peak(back), c.peak, 2.5 * step) << c.what;
  }
}

TEST(FitTest, NoSampleIsClippedEvenWhereTheFilterOvershoots) {
  for (const int bits : {8, 16}) {
    const Fitted fitted = Fit(Made(44100, 0.5, {Square}),
                              {8000, static_cast<std::uint16_t>(bits), 1});
    ClipInfo info;
    const Sound back = ReadBack(fitted, &info);
    // Clipping would put samples at the bottom step, -1, which the
    // headroom for the dither never reaches.
    EXPECT_LT(Peak(back), 1.0) << bits;
    EXPECT_LT(fitted.gain, 1.0) << bits;
    EXPECT_GT(Peak(back), 0.97) << bits;  // turned down no more than that
  }
}

TEST(FitTest, AMonoClipFillsBothChannelsAndStereoStaysApart) {
  ClipInfo info;
  const Sound doubled =
      ReadBack(Fit(Made(8000, 0.1, {Tone}), {8000, 16, 2}), &info);
  ASSERT_EQ(doubled.channels, 2u);
  for (std::size_t i = 0; i < doubled.frames(); ++i) {
    ASSERT_EQ(doubled.samples[2 * i], doubled.samples[2 * i + 1]) << i;
  }
  const Sound apart =
      ReadBack(Fit(Made(8000, 0.1, {Tone, Silence}), {8000, 16, 2}), &info);
  EXPECT_NEAR(Peak(apart), 0.5, 0.001);
  for (std::size_t i = 0; i < apart.frames(); ++i) {
    ASSERT_LE(std::fabs(apart.samples[2 * i + 1]), 1.0 / 32768) << i;
  }
}

// At its own rate and depth a clip comes back as it was, but for the
// dither's step.
TEST(FitTest, AClipOfTheFormatAlreadyChangesByNoMoreThanTheDither) {
  const Sound sound = Made(8000, 0.2, {Tone});
  ClipInfo info;
  const Sound back = ReadBack(Fit(sound, {8000, 16, 1}), &info);
  ASSERT_EQ(back.samples.size(), sound.samples.size());
  for (std::size_t i = 0; i < sound.samples.size(); ++i) {
    ASSERT_NEAR(back.samples[i], sound.samples[i], 1.5 / 32768) << i;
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

}  // namespace

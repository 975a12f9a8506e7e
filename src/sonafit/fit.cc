#include "fit.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/little_endian.h"

namespace {

constexpr std::uint32_t kLowestRate = 1000;
constexpr std::uint32_t kHighestRate = 384000;

// Stands for every channel of a sound at once, mixed down.
constexpr std::size_t kMixed = static_cast<std::size_t>(-1);

// The samples of channel c of sound, or of every channel mixed down where
// c is kMixed: summed, at the gain that gives the mix the peak of the
// loudest channel, between a plain average and a plain sum, so that the
// mix never clips where the channels don't.
std::vector<float> Channel(const Sound& sound, std::size_t c, double peak) {
  const std::size_t frames = sound.frames();
  const std::size_t channels = sound.channels;
  std::vector<float> out(frames);
  if (c < channels) {
    for (std::size_t i = 0; i < frames; ++i) {
      out[i] = sound.samples[i * channels + c];
    }
    return out;
  }
  std::vector<double> sum(frames);
  double sum_peak = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    double value = 0;
    for (std::size_t k = 0; k < channels; ++k) {
      value += sound.samples[i * channels + k];
    }
    sum[i] = value;
    sum_peak = std::max(sum_peak, std::fabs(value));
  }
  const double average = 1.0 / static_cast<double>(channels);
  const double gain =
      sum_peak > 0 ? std::clamp(peak / sum_peak, average, 1.0) : average;
  for (std::size_t i = 0; i < frames; ++i) {
    out[i] = static_cast<float>(sum[i] * gain);
  }
  return out;
}

// Resamples samples from one rate to another with libsoxr's very high
// quality (28 bits, in double precision): at 16 bits it keeps 15 to 25 dB
// more of the sound than sox's rate effect does by default.
bool Resample(const std::vector<float>& in, double from, double to,
              std::vector<float>* out, std::string* error) {
  if (from == to) {
    *out = in;
    return true;
  }
#ifdef SONAFIT_SYSTEM_SOXR
  // The system's libsoxr picks SIMD code where the processor has it, which
  // rounds otherwise than the plain code that every other build has (the
  // page's among them): the plain code, for the same bytes.
  (void)setenv("SOXR_USE_SIMD", "0", 1);
#endif
  out->resize(static_cast<std::size_t>(
                  std::ceil(static_cast<double>(in.size()) * to / from)) +
              1);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  std::size_t used = 0, made = 0;
  const soxr_error_t failed =
      soxr_oneshot(from, to, 1, in.data(), in.size(), &used, out->data(),
                   out->size(), &made, &io, &quality, &runtime);
  if (failed != nullptr) {
    *error = std::string("the resampler failed: ") + failed;
    return false;
  }
  out->resize(made);
  return true;
}

// Random numbers from a fixed seed (xorshift64*), for the dither: the same
// on every host.
class Dither {
 public:
  // Triangular noise of one step's width either side of zero.
  double Next() { return Uniform() - Uniform(); }

 private:
  double Uniform() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const std::uint64_t value = state_ * 0x2545F4914F6CDD1DULL;
    return static_cast<double>(value >> 11) * 0x1.0p-53;
  }
  std::uint64_t state_ = 0x736F6E6166697421ULL;  // "sonafit!"
};

void Append32(std::uint32_t value, std::string* out) {
  for (int shift = 0; shift < 32; shift += 8) {
    out->push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

void Append16(std::uint16_t value, std::string* out) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

// A plain 44-byte WAVE header for data_size bytes of format.
std::string WaveHeader(const PcmFormat& format, std::uint32_t data_size) {
  const std::uint16_t block =
      static_cast<std::uint16_t>(format.channels * format.bits_per_sample / 8);
  std::string header = "RIFF";
  Append32(36 + data_size + (data_size & 1), &header);
  header += "WAVEfmt ";
  Append32(16, &header);
  Append16(1, &header);  // PCM
  Append16(format.channels, &header);
  Append32(format.sample_rate, &header);
  Append32(format.sample_rate * block, &header);
  Append16(block, &header);
  Append16(format.bits_per_sample, &header);
  header += "data";
  Append32(data_size, &header);
  return header;
}

}  // namespace

bool IsFittable(const PcmFormat& format, std::string* error) {
  const std::uint16_t bits = format.bits_per_sample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    *error =
        "a clip is fitted to 8, 16, 24 or 32 bits, not " + std::to_string(bits);
  } else if (format.channels != 1 && format.channels != 2) {
    *error = "a clip is fitted to one channel or two, not " +
             std::to_string(format.channels);
  } else if (format.sample_rate < kLowestRate ||
             format.sample_rate > kHighestRate) {
    *error = "a clip is fitted to 1000 to 384000 Hz, not " +
             std::to_string(format.sample_rate);
  } else {
    return true;
  }
  return false;
}

bool PcmFormatOf(const ClipInfo& info, PcmFormat* format) {
  if (!IsPcm(info)) return false;
  format->sample_rate = info.sample_rate;
  format->bits_per_sample = info.bits_per_sample;
  format->channels = info.channels;
  std::string unused;
  return IsFittable(*format, &unused);
}

std::string PcmFormatName(const PcmFormat& format) {
  return "PCM " + std::to_string(format.sample_rate) + " Hz " +
         std::to_string(format.bits_per_sample) + "-bit " +
         (format.channels == 1 ? "mono" : "stereo");
}

bool FitSound(const Sound& sound, const PcmFormat& format, Fitted* fitted,
              std::string* error) {
  double peak = 0;
  for (const float sample : sound.samples) {
    peak = std::max(peak, static_cast<double>(std::fabs(sample)));
  }
  // The channels made: one mixed down, both of a stereo clip, or the one
  // of a mono clip twice.
  const bool keeps_stereo = format.channels == 2 && sound.channels == 2;
  const std::size_t made = keeps_stereo ? 2 : 1;
  std::vector<std::vector<float>> channels(made);
  for (std::size_t c = 0; c < made; ++c) {
    const std::size_t which = keeps_stereo || sound.channels == 1 ? c : kMixed;
    if (!Resample(Channel(sound, which, peak), sound.sample_rate,
                  format.sample_rate, &channels[c], error)) {
      return false;
    }
  }
  // Filtering may overshoot the clip's peak: what would reach full scale,
  // with the dither's step, is turned down to stay just below it.
  const double steps = std::ldexp(1.0, format.bits_per_sample - 1);
  const double highest = (steps - 1.5) / steps;
  double filtered_peak = 0;
  for (const std::vector<float>& channel : channels) {
    for (const float sample : channel) {
      filtered_peak =
          std::max(filtered_peak, static_cast<double>(std::fabs(sample)));
    }
  }
  const double gain = filtered_peak > highest ? highest / filtered_peak : 1.0;
  const std::size_t frames = channels[0].size();
  const std::size_t width = format.bits_per_sample / 8;
  const std::size_t data_size = frames * format.channels * width;
  std::string data;
  data.reserve(data_size + 1);
  Dither dither;
  std::vector<std::int64_t> steps_made(made);
  for (std::size_t i = 0; i < frames; ++i) {
    // Each channel made is quantized once: a mono clip's two channels are
    // the same bytes.
    for (std::size_t c = 0; c < made; ++c) {
      const double value =
          static_cast<double>(channels[c][i]) * gain * steps + dither.Next();
      steps_made[c] = static_cast<std::int64_t>(
          std::clamp(std::floor(value + 0.5), -steps, steps - 1));
    }
    for (std::size_t c = 0; c < format.channels; ++c) {
      const std::int64_t step = steps_made[c < made ? c : 0];
      if (width == 1) {  // 8-bit samples are unsigned
        data.push_back(
            static_cast<char>(static_cast<unsigned char>(step + 128)));
        continue;
      }
      for (std::size_t b = 0; b < width; ++b) {
        data.push_back(static_cast<char>(
            (static_cast<std::uint64_t>(step) >> (8 * b)) & 0xFF));
      }
    }
  }
  if ((data.size() & 1) != 0) data.push_back('\0');  // RIFF's pad byte
  fitted->wav =
      WaveHeader(format, static_cast<std::uint32_t>(data_size)) + data;
  fitted->frames = frames;
  fitted->peak = peak;
  fitted->gain = gain;
  return true;
}

bool FitClip(const unsigned char* clip, std::size_t size,
             const PcmFormat& format, Fitted* fitted, std::string* error) {
  Sound sound;
  return DecodeSound(clip, size, &sound, error) &&
         FitSound(sound, format, fitted, error);
}

#include "fit.h"

#include <soxr.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kLowestRate = 1000;
constexpr std::uint32_t kHighestRate = 384000;
// A clip's own rate: no sound card plays fewer samples a second, nor more.
constexpr std::uint32_t kLowestClipRate = 1000;
constexpr std::uint32_t kHighestClipRate = 768000;
// The frames read and resampled at once.
constexpr std::size_t kFramesAtOnce = 16384;
// The most bytes of data that a WAVE file's 32-bit sizes hold, with its
// header and a pad byte.
constexpr std::uint64_t kMostWaveData = 0xFFFFFFFFull - 36 - 1;
// The most samples that room is made for ahead, as a header foretells
// them: 32 MiB of floats, three minutes of a mono CD's sound.
constexpr std::size_t kMostSamplesForetold = std::size_t{1} << 23;
// A sample nearer zero than this, in steps of the new format, is what a
// filter's tail leaves in digital silence: it stays silent, undithered.
constexpr double kBelowAStep = 1.0 / 1024;

// The samples made at the new rate, a frame of every channel made at a
// time: as floats where the format has 16 bits or fewer (a float holds
// such a sample to a 256th of its step, and every sample of a 16-bit clip
// exactly), and as doubles else, so that memory holds 4 or 8 bytes a
// sample.
class Samples {
 public:
  explicit Samples(bool wide) : wide_(wide) {}
  void Reserve(std::size_t count) {
    if (wide_) {
      doubles_.reserve(count);
    } else {
      floats_.reserve(count);
    }
  }
  void Append(const double* values, std::size_t count) {
    if (wide_) {
      doubles_.insert(doubles_.end(), values, values + count);
    } else {
      const std::size_t at = floats_.size();
      floats_.resize(at + count);
      float* into = floats_.data() + at;
      for (std::size_t i = 0; i < count; ++i) {
        into[i] = static_cast<float>(values[i]);
      }
    }
  }
  std::size_t size() const { return wide_ ? doubles_.size() : floats_.size(); }
  // The largest magnitude held.
  double Peak() const { return wide_ ? PeakOf(doubles_) : PeakOf(floats_); }
  // Writes them as WriteWave does.
  bool Write(std::size_t made, double gain, const PcmFormat& format,
             std::uint64_t data_size, const FittedBytes& write,
             std::string* error) const;

 private:
  // The largest magnitude, or no number where a sample is none (a filter
  // given samples past the largest number makes them): std::max would pass
  // over it.
  template <typename Number>
  static double PeakOf(const std::vector<Number>& values) {
    Number peak = 0;
    bool numbers = true;
    for (const Number value : values) {
      const Number magnitude = std::fabs(value);
      numbers &= magnitude == magnitude;
      peak = std::max(peak, magnitude);
    }
    return numbers ? static_cast<double>(peak)
                   : std::numeric_limits<double>::quiet_NaN();
  }

  bool wide_;
  std::vector<float> floats_;
  std::vector<double> doubles_;
};

// libsoxr at its very high quality (28 bits, in double precision), with
// no roll-off: the passband is flat to its end, where the default's small
// roll-off takes some 0.006 dB off its top. Against scipy's float64
// polyphase resampling with a long Kaiser window (tests/fit/quality.py) it
// is 148 to 160 dB clean in-band on noise and sweeps, where sox's default
// rate is 101 to 149 dB.
class Resampler {
 public:
  ~Resampler() {
    if (soxr_ != nullptr) soxr_delete(soxr_);
  }
  bool Start(double from, double to, std::size_t channels, std::string* error) {
#ifdef SONAFIT_SYSTEM_SOXR
    // The system's libsoxr picks SIMD code where the processor has it,
    // which rounds otherwise than the plain code that every other build
    // has (the page's among them): the plain code, for the same bytes.
    (void)setenv("SOXR_USE_SIMD", "0", 1);
#endif
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality =
        soxr_quality_spec(SOXR_VHQ, SOXR_ROLLOFF_NONE);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t failed = nullptr;
    soxr_ = soxr_create(from, to, static_cast<unsigned>(channels), &failed, &io,
                        &quality, &runtime);
    channels_ = channels;
    out_.resize(channels * (kFramesAtOnce * 2 +
                            static_cast<std::size_t>(
                                std::ceil(kFramesAtOnce * to / from))));
    return Failed(failed, error);
  }
  // Resamples frames frames of in (nullptr: the end) into made.
  bool Take(const double* in, std::size_t frames, Samples* made,
            std::string* error) {
    const std::size_t room = out_.size() / channels_;
    for (;;) {
      std::size_t used = 0;
      std::size_t done = 0;
      if (!Failed(
              soxr_process(soxr_, in, frames, &used, out_.data(), room, &done),
              error)) {
        return false;
      }
      made->Append(out_.data(), done * channels_);
      if (in != nullptr) {
        in += used * channels_;
        frames -= used;
        if (frames == 0 && done < room) return true;
      } else if (done == 0) {
        return true;
      }
    }
  }

 private:
  static bool Failed(soxr_error_t failed, std::string* error) {
    if (failed == nullptr) return true;
    *error = std::string("the resampler failed: ") + failed;
    return false;
  }
  soxr_t soxr_ = nullptr;
  std::size_t channels_ = 1;
  std::vector<double> out_;
};

// Random numbers from a fixed seed (xorshift64*), for the dither: the same
// on every host.
class Dither {
 public:
  // Triangular noise of one step's width either side of zero: the
  // difference of two uniform numbers, the two halves of one draw.
  double Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const std::uint64_t value = state_ * 0x2545F4914F6CDD1DULL;
    const auto high = static_cast<std::int64_t>(value >> 32);
    const auto low = static_cast<std::int64_t>(value & 0xFFFFFFFFu);
    return static_cast<double>(high - low) * 0x1.0p-32;
  }

 private:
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
  Append16(static_cast<std::uint16_t>(format.channels), &header);
  Append32(format.sample_rate, &header);
  Append32(format.sample_rate * block, &header);
  Append16(block, &header);
  Append16(static_cast<std::uint16_t>(format.bits_per_sample), &header);
  header += "data";
  Append32(data_size, &header);
  return header;
}

// What reading the clip has found so far: each channel's peak, and the
// peak of their sum, which the mix is scaled by.
struct Peaks {
  double channel = 0;
  double sum = 0;
};

// The largest magnitude of the count values, in four lanes, so that no
// sample waits on the last one's comparison; false where one is no number.
bool PeakOf(const double* values, std::size_t count, double* peak) {
  double lanes[4] = {*peak, 0, 0, 0};
  bool finite = true;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    for (std::size_t k = 0; k < 4; ++k) {
      const double size = std::fabs(values[i + k]);
      finite &= size <= std::numeric_limits<double>::max();
      lanes[k] = size > lanes[k] ? size : lanes[k];
    }
  }
  for (; i < count; ++i) {
    const double size = std::fabs(values[i]);
    finite &= size <= std::numeric_limits<double>::max();
    lanes[0] = size > lanes[0] ? size : lanes[0];
  }
  *peak = std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
  return finite;
}

// The samples of the channels made from the frames read: every channel
// summed where one is made of several (scaled at the end), else as read.
// False, with *error set, at a sample that is no number.
bool Make(const double* read, std::size_t frames, std::size_t channels,
          std::size_t made, std::uint64_t frames_before, Peaks* peaks,
          std::vector<double>* out, std::string* error) {
  if (!PeakOf(read, frames * channels, &peaks->channel)) {
    const double* bad =
        std::find_if(read, read + frames * channels,
                     [](double v) { return !std::isfinite(v); });
    *error =
        "its sample " +
        std::to_string(frames_before +
                       static_cast<std::uint64_t>(bad - read) / channels + 1) +
        " is no number";
    return false;
  }
  if (made == channels) {
    out->assign(read, read + frames * channels);
    return true;
  }
  out->resize(frames);
  double* into = out->data();
  for (std::size_t i = 0; i < frames; ++i) {
    const double* frame = read + i * channels;
    double sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += frame[c];
    into[i] = sum;
  }
  PeakOf(into, frames, &peaks->sum);
  return true;
}

// The step a sample of value comes to, of steps either side of zero: as it
// stands where it is one already, silent where it is next to nothing,
// dithered else. A value is within a little of the steps (its gain keeps
// it there), so its whole part is exact in 64 bits, and is found by
// truncating: the processor's floor is no instruction everywhere.
inline std::int64_t Step(double value, double steps, Dither* dither) {
  auto step = static_cast<std::int64_t>(value);
  if (static_cast<double>(step) != value) {
    if (std::fabs(value) < kBelowAStep) {
      step = 0;
    } else {
      const double dithered = value + dither->Next() + 0.5;
      step = static_cast<std::int64_t>(dithered);
      if (dithered < static_cast<double>(step)) --step;  // its floor
    }
  }
  const auto most = static_cast<std::int64_t>(steps);
  return std::clamp(step, -most, most - 1);
}

// Packs count steps of channels made, each quantized once, as the frames
// of format at *at (a mono clip's step goes into both channels of a stereo
// one, as the same bytes); returns the end of what it packed.
char* Pack(const std::int64_t* steps, std::size_t count, std::size_t made,
           const PcmFormat& format, char* at) {
  const std::size_t width = format.bits_per_sample / 8;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t c = 0; c < format.channels; ++c) {
      const std::int64_t step = steps[i * made + (c < made ? c : 0)];
      if (width == 1) {  // 8-bit samples are unsigned
        *at++ = static_cast<char>(static_cast<unsigned char>(step + 128));
        continue;
      }
      for (std::size_t b = 0; b < width; ++b) {
        *at++ = static_cast<char>(
            (static_cast<std::uint64_t>(step) >> (8 * b)) & 0xFF);
      }
    }
  }
  return at;
}

// Writes the samples made, at gain, as the data of format, after its
// header, a piece at a time.
template <typename Number>
bool WriteWave(const std::vector<Number>& samples, std::size_t made,
               double gain, const PcmFormat& format, std::uint64_t data_size,
               const FittedBytes& write, std::string* error) {
  const std::string header =
      WaveHeader(format, static_cast<std::uint32_t>(data_size));
  if (!write(header.data(), header.size(), error)) return false;
  const double steps =
      std::ldexp(1.0, static_cast<int>(format.bits_per_sample) - 1);
  const double scale = gain * steps;
  const std::size_t frame_bytes =
      format.bits_per_sample / 8 * std::size_t{format.channels};
  const std::size_t frames = samples.size() / made;
  constexpr std::size_t kFramesAPiece = 8192;
  std::vector<std::int64_t> quantized(kFramesAPiece * made);
  std::vector<char> piece(kFramesAPiece * frame_bytes + 1);
  Dither dither;
  for (std::size_t first = 0; first < frames; first += kFramesAPiece) {
    const std::size_t count = std::min(kFramesAPiece, frames - first);
    const Number* from = samples.data() + first * made;
    for (std::size_t i = 0; i < count * made; ++i) {
      quantized[i] = Step(static_cast<double>(from[i]) * scale, steps, &dither);
    }
    char* at = Pack(quantized.data(), count, made, format, piece.data());
    if (first + count == frames && (data_size & 1) != 0) {
      *at++ = '\0';  // RIFF's pad byte
    }
    if (!write(piece.data(), static_cast<std::size_t>(at - piece.data()),
               error)) {
      return false;
    }
  }
  return true;
}

bool Samples::Write(std::size_t made, double gain, const PcmFormat& format,
                    std::uint64_t data_size, const FittedBytes& write,
                    std::string* error) const {
  return wide_
             ? WriteWave(doubles_, made, gain, format, data_size, write, error)
             : WriteWave(floats_, made, gain, format, data_size, write, error);
}

}  // namespace

bool IsFittable(const PcmFormat& format, std::string* error) {
  const std::uint32_t bits = format.bits_per_sample;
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

FitStatus FitSound(SoundReader* reader, const PcmFormat& format,
                   const FittedBytes& write, Fitted* fitted,
                   std::string* error) {
  const SoundFormat& in = reader->format();
  if (in.sample_rate < kLowestClipRate || in.sample_rate > kHighestClipRate) {
    *error = "its rate, " + std::to_string(in.sample_rate) +
             " Hz, is none that a sound card plays";
    return FitStatus::kRefused;
  }
  if (in.channels == 0) {
    *error = "it holds no channel of sound";
    return FitStatus::kRefused;
  }
  // The channels made: one mixed down, both of a stereo clip, or the one
  // of a mono clip, which goes into both of a stereo one.
  const std::size_t made = format.channels == 2 && in.channels == 2 ? 2 : 1;
  const bool resampled = in.sample_rate != format.sample_rate;
  Samples samples(format.bits_per_sample > 16);
  // Room for the samples that the header foretells, but no more than a
  // long clip's: a header may lie, and the samples that do come make their
  // own room.
  const double foretold = std::ceil(static_cast<double>(in.frames) *
                                    format.sample_rate / in.sample_rate) *
                          static_cast<double>(made);
  samples.Reserve(static_cast<std::size_t>(
      std::min(foretold, static_cast<double>(kMostSamplesForetold))));
  const std::uint64_t frame_bytes =
      std::uint64_t{format.channels} * (format.bits_per_sample / 8);
  const auto too_long = [&] {
    *error = "fitted, it would pass the 4 GiB that a WAVE file holds";
    return FitStatus::kRefused;
  };
  Resampler resampler;
  if (resampled &&
      !resampler.Start(in.sample_rate, format.sample_rate, made, error)) {
    return FitStatus::kFailed;
  }
  std::vector<double> read(kFramesAtOnce * in.channels);
  std::vector<double> mixed;
  Peaks peaks;
  std::uint64_t frames_read = 0;
  for (;;) {
    std::size_t got = 0;
    if (!reader->Read(read.data(), kFramesAtOnce, &got, error)) {
      return errno != 0 ? FitStatus::kFailed : FitStatus::kRefused;
    }
    if (got == 0) break;
    if (!Make(read.data(), got, in.channels, made, frames_read, &peaks, &mixed,
              error)) {
      return FitStatus::kRefused;
    }
    frames_read += got;
    if (!resampled) {
      samples.Append(mixed.data(), mixed.size());
    } else if (!resampler.Take(mixed.data(), got, &samples, error)) {
      return FitStatus::kFailed;
    }
    // Refused as soon as it is too long, before memory fills.
    if (samples.size() / made * frame_bytes > kMostWaveData) return too_long();
  }
  if (resampled && !resampler.Take(nullptr, 0, &samples, error)) {
    return FitStatus::kFailed;
  }
  const std::uint64_t frames = samples.size() / made;
  if (frames == 0) {
    *error = frames_read == 0
                 ? "it holds no sound"
                 : "its " + std::to_string(frames_read) + " samples at " +
                       std::to_string(in.sample_rate) + " Hz give none at " +
                       std::to_string(format.sample_rate) + " Hz";
    return FitStatus::kRefused;
  }
  const std::uint64_t data_size = frames * frame_bytes;
  if (data_size > kMostWaveData) return too_long();
  // The mix's gain gives it the peak of the loudest channel, between a
  // plain average and a plain sum, so that it never clips where the
  // channels don't (and two channels alike mix to the one).
  const double average = 1.0 / static_cast<double>(in.channels);
  double gain = 1;
  if (made != in.channels) {
    gain = peaks.sum > 0 ? std::clamp(peaks.channel / peaks.sum, average, 1.0)
                         : average;
  }
  // Filtering may overshoot the clip's peak: what would reach full scale,
  // with the dither's step, is turned down to stay just below it.
  const double steps =
      std::ldexp(1.0, static_cast<int>(format.bits_per_sample) - 1);
  const double highest = (steps - 1.5) / steps;
  const double filtered_peak = samples.Peak() * gain;
  // Samples that are numbers, but so large that their mix or their filter
  // passes the largest one (a float clip of 1e300), are no sound either.
  if (!std::isfinite(filtered_peak)) {
    *error = "its samples are too large to be sound";
    return FitStatus::kRefused;
  }
  const double overshoot =
      filtered_peak > highest ? highest / filtered_peak : 1.0;
  fitted->frames = frames;
  fitted->peak = peaks.channel;
  fitted->gain = overshoot;
  return samples.Write(made, gain * overshoot, format, data_size, write, error)
             ? FitStatus::kFitted
             : FitStatus::kFailed;
}

FitStatus FitClip(const unsigned char* clip, std::size_t size,
                  const PcmFormat& format, std::string* wav, Fitted* fitted,
                  std::string* from, std::string* error) {
  SoundReader reader;
  if (!reader.OpenBytes(clip, size, error)) return FitStatus::kRefused;
  *from = ClipDescription(clip, size, reader.format());
  wav->clear();
  return FitSound(
      &reader, format,
      [wav](const char* data, std::size_t bytes, std::string* /*error*/) {
        wav->append(data, bytes);
        return true;
      },
      fitted, error);
}

std::string ClipDescription(const unsigned char* first, std::size_t size,
                            const SoundFormat& sound) {
  const ClipInfo info = DescribeClip(first, size);
  // Any other WAVE format (GSM 6.10, whose header says 0 bits) is named as
  // libsndfile reads it.
  if (!info.has_format) return sound.name;
  std::string name = FormatName(info);
  return name.rfind("format 0x", 0) == 0 ? sound.name : name;
}

void TellFitted(const std::string& input, const std::string& output,
                const std::string& from, const PcmFormat& format,
                const Fitted& fitted, MessageSink* messages) {
  if (fitted.gain < 1) {
    char turned[96];
    (void)std::snprintf(turned, sizeof turned,
                        "turned down %.2f dB, so that no sample is clipped",
                        -20 * std::log10(fitted.gain));
    messages->Warn("'" + input + "': " + turned);
  }
  char seconds[32];
  (void)std::snprintf(seconds, sizeof seconds, "%.3f s",
                      static_cast<double>(fitted.frames) / format.sample_rate);
  messages->Print(messages->Shown(output) + ": " + PcmFormatName(format) +
                  ", " + seconds + ", from " + from + "\n");
}

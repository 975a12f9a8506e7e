// Fitting a clip to the others of a bank: any WAVE clip that wav_samples.h
// decodes, made plain PCM of the bank's format. Several channels are mixed
// down at the gain that keeps the loudest one's peak, libsoxr resamples
// (its very high quality), and the bits are reduced with
// triangular dither from a fixed seed, so that a clip fits to the same
// bytes wherever libsoxr is built alike. No sample is clipped: a clip whose
// peak would reach full scale is turned down to just below it.
#ifndef SONABIND_SONAFIT_FIT_H_
#define SONABIND_SONAFIT_FIT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/wav_info.h"
#include "wav_samples.h"

struct PcmFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t channels = 0;
};

// True when a clip can be fitted to format: PCM of 8, 16, 24 or 32 bits,
// one or two channels, 1,000 to 384,000 Hz. Else false, with *error
// saying what is out of range.
bool IsFittable(const PcmFormat& format, std::string* error);

// The PCM format of a clip, for fitting others to it; false for one that
// is not plain PCM.
bool PcmFormatOf(const ClipInfo& info, PcmFormat* format);

// "PCM 8000 Hz 8-bit mono", as FormatName names the clip it gives.
std::string PcmFormatName(const PcmFormat& format);

// What a fit made, and how.
struct Fitted {
  std::string wav;         // a whole WAVE file
  std::size_t frames = 0;  // of sound in it
  double peak = 0;         // the clip's own, 1 for full scale
  double gain = 1;         // given to it beyond the mixing down
};

// Fits sound, a format's fittable one (IsFittable), into *fitted. False
// with *error set where the resampler fails.
bool FitSound(const Sound& sound, const PcmFormat& format, Fitted* fitted,
              std::string* error);

// Decodes the WAVE clip and fits it; *error tells a clip that can't be
// decoded as DecodeSound does.
bool FitClip(const unsigned char* clip, std::size_t size,
             const PcmFormat& format, Fitted* fitted, std::string* error);

#endif  // SONABIND_SONAFIT_FIT_H_

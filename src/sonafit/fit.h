// Fitting a clip to the others of a bank: any sound that sound_file.h
// reads, made plain PCM of the bank's format, as its sound comes, so that
// memory holds the fitted samples and no more of the clip. Several
// channels are mixed down at the gain that keeps the loudest one's peak
// (two channels that are the same are that channel, exactly), libsoxr
// resamples at its very high quality in double precision with a flat
// passband, and the bits are reduced with triangular dither from a fixed
// seed, so that a clip fits to the same bytes wherever libsoxr and
// libsndfile are built alike. A sample that the format holds exactly
// (every sample of a clip already in the format, digital silence) gets no
// dither, and comes out as it went in. No sample is clipped: a clip whose
// peak would reach full scale is turned down to just below it.
#ifndef SONABIND_SONAFIT_FIT_H_
#define SONABIND_SONAFIT_FIT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/message_sink.h"
#include "core/wav_info.h"
#include "sound_file.h"

// A plain PCM format; bits and channels as wide as the rate, so that one
// out of range is told as it was asked for.
struct PcmFormat {
  std::uint32_t sample_rate = 0;
  std::uint32_t bits_per_sample = 0;
  std::uint32_t channels = 0;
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
  std::uint64_t frames = 0;  // of sound in it
  double peak = 0;           // the clip's own, 1 for full scale
  double gain = 1;           // given to it beyond the mixing down
};

// True where a and b are one format.
inline bool operator==(const PcmFormat& a, const PcmFormat& b) {
  return a.sample_rate == b.sample_rate &&
         a.bits_per_sample == b.bits_per_sample && a.channels == b.channels;
}

// Takes the fitted WAVE file a piece at a time, its header first; false
// with *error set where it can't be written.
using FittedBytes =
    std::function<bool(const char* data, std::size_t size, std::string* error)>;

enum class FitStatus {
  kFitted,
  kRefused,  // the sound is none to fit: *error says why, in a clause
  kFailed,   // reading the clip or writing the new one failed
};

// Fits the sound that reader reads to format, a fittable one
// (IsFittable), handing the new WAVE file to write: a plain 44-byte header
// and the sound (with RIFF's pad byte after an odd size), nothing after it,
// since a DOS player plays all that follows the header; *fitted tells how.
// Refused, with *error set in a clause, for a sound of a rate that no
// sound card plays, one with no sound or too little to give a sample at
// the new rate, one with a sample that is no number, or one whose new file
// would pass the 4 GiB that a WAVE file holds.
FitStatus FitSound(SoundReader* reader, const PcmFormat& format,
                   const FittedBytes& write, Fitted* fitted,
                   std::string* error);

// Reads the clip of size bytes at clip and fits it into *wav, whole; *from
// gets what the clip was (ClipDescription).
FitStatus FitClip(const unsigned char* clip, std::size_t size,
                  const PcmFormat& format, std::string* wav, Fitted* fitted,
                  std::string* from, std::string* error);

// What a clip is, from its first size bytes and its sound as read:
// "PCM 44100 Hz 16-bit stereo" for a WAVE format that sonadump names, as
// it names it, else as libsndfile reads it ("FLAC 44100 Hz 16-bit stereo").
std::string ClipDescription(const unsigned char* first, std::size_t size,
                            const SoundFormat& sound);

// Tells messages what a fit of input wrote into output, as sonafit tells
// it: where the clip was turned down, a warning saying how far, then
// "CD-fit.WAV: PCM 11025 Hz 8-bit mono, 2.500 s, from PCM 44100 Hz 16-bit
// stereo".
void TellFitted(const std::string& input, const std::string& output,
                const std::string& from, const PcmFormat& format,
                const Fitted& fitted, MessageSink* messages);

#endif  // SONABIND_SONAFIT_FIT_H_

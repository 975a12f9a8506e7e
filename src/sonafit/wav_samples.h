// The sound of a WAVE clip as numbers: every channel's samples as floats
// from -1 up to 1, decoded from PCM of any width, IEEE float, mu-law and
// A-law, plain or extensible, and IMA and Microsoft ADPCM.
#ifndef SONABIND_SONAFIT_WAV_SAMPLES_H_
#define SONABIND_SONAFIT_WAV_SAMPLES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Sound {
  std::uint32_t sample_rate = 0;
  std::size_t channels = 0;
  // Frame by frame, each frame a sample of every channel in turn.
  std::vector<float> samples;

  std::size_t frames() const {
    return channels == 0 ? 0 : samples.size() / channels;
  }
};

// Decodes the whole frames of sound that the clip's data chunk holds into
// *sound. False with *error set, in a clause ("it is no WAVE file", "its
// format, GSM 6.10, is not decoded here"), for a clip that can't be.
bool DecodeSound(const unsigned char* clip, std::size_t size, Sound* sound,
                 std::string* error);

#endif  // SONABIND_SONAFIT_WAV_SAMPLES_H_

// Fuzzes decoding and fitting: any bytes in, read as a clip of any format
// that libsndfile knows and fitted to a format that their size picks. The
// fit must be refused with a reason, or give a WAVE file whose header is
// plain PCM of that format and tells the file's own length; and the same
// bytes must fit to the same file again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/little_endian.h"
#include "sonafit/fit.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    (void)std::fprintf(stderr, "property broken: %s\n", what);  // aborts next
    std::abort();
  }
}

// One of the formats of DOS games and of CDs, by n.
PcmFormat FormatFor(std::size_t n) {
  constexpr std::uint32_t kRates[] = {8000, 11025, 22050, 44100};
  constexpr std::uint32_t kBits[] = {8, 16, 24, 32};
  PcmFormat format;
  format.sample_rate = kRates[n % 4];
  format.bits_per_sample = kBits[(n / 4) % 4];
  format.channels = 1 + static_cast<std::uint32_t>((n / 16) % 2);
  return format;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const PcmFormat format = FormatFor(size);
  std::string wav, from, error;
  Fitted fitted;
  const FitStatus status =
      FitClip(data, size, format, &wav, &fitted, &from, &error);
  if (status != FitStatus::kFitted) {
    Check(!error.empty(), "a refusal says why");
    return 0;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(wav.data());
  Check(wav.size() >= 44 && wav.compare(0, 4, "RIFF") == 0 &&
            wav.compare(8, 8, "WAVEfmt ") == 0 &&
            wav.compare(36, 4, "data") == 0,
        "a plain WAVE header");
  Check(LoadLittle32(bytes + 4) + 8 == wav.size(), "the RIFF size is its own");
  Check(LoadLittle16(bytes + 20) == 1 &&
            LoadLittle16(bytes + 22) == format.channels &&
            LoadLittle32(bytes + 24) == format.sample_rate &&
            LoadLittle16(bytes + 34) == format.bits_per_sample,
        "the format asked for");
  const std::uint64_t data_size = LoadLittle32(bytes + 40);
  Check(fitted.frames > 0 && data_size == fitted.frames * format.channels *
                                              (format.bits_per_sample / 8),
        "the data holds every frame made");
  Check(44 + data_size + (data_size & 1) == wav.size(), "no byte past them");
  Check(fitted.gain > 0 && fitted.gain <= 1, "turned down, if at all");
  std::string again;
  Check(FitClip(data, size, format, &again, &fitted, &from, &error) ==
                FitStatus::kFitted &&
            again == wav,
        "the same clip fits to the same bytes");
  return 0;
}

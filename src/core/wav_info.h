// What a clip is, read from its own bytes: a RIFF/WAVE file's format,
// length and soundness, or plain data. Only the bytes given are looked at.
#ifndef SONABIND_CORE_WAV_INFO_H_
#define SONABIND_CORE_WAV_INFO_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The WAVE format tags that the tools tell apart by name.
constexpr std::uint16_t kPcmTag = 0x0001;
constexpr std::uint16_t kMsAdpcmTag = 0x0002;
constexpr std::uint16_t kFloatTag = 0x0003;
constexpr std::uint16_t kALawTag = 0x0006;
constexpr std::uint16_t kMuLawTag = 0x0007;
constexpr std::uint16_t kImaAdpcmTag = 0x0011;
constexpr std::uint16_t kExtensibleTag = 0xFFFE;

struct ClipInfo {
  bool is_wave = false;     // starts with a RIFF/WAVE header
  bool has_format = false;  // its "fmt " chunk is within the clip
  std::uint16_t format_tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t byte_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  // For WAVE_FORMAT_EXTENSIBLE: the tag that its sub-format GUID carries,
  // or 0 when the GUID is not one of the standard ones.
  std::uint16_t sub_format_tag = 0;
  // Where the "fmt " chunk's bytes begin, and how many the clip holds, for
  // the fields that some formats add (a decoder's tables).
  std::size_t format_offset = 0;
  std::size_t format_present = 0;
  std::size_t data_offset = 0;   // where the first "data" chunk's bytes begin
  std::size_t data_present = 0;  // how many of them the clip holds
  std::uint64_t data_size = 0;   // as the data chunk's header gives it
  double seconds = 0;            // of the sound data that the clip holds
  // The clip holds the 50,000 bytes that sonabind keeps, and the RIFF size
  // says the file was longer.
  bool cut = false;
  std::uint64_t source_bytes = 0;  // the whole file's, as the RIFF size says
  double source_seconds = 0;       // of the whole file's sound data
  // Why a clip that was not cut will not play as its header says, or
  // empty: one short sentence.
  std::string problem;
};

ClipInfo DescribeClip(const unsigned char* clip, std::size_t size);

// True for plain PCM samples: format tag 1, or an extensible clip whose
// sub-format is PCM.
bool IsPcm(const ClipInfo& info);

// "PCM 11025 Hz 8-bit mono", "extensible PCM 48000 Hz 24-bit stereo",
// "WAVE" when the format is not in the clip, or "data" for a clip that is
// no WAVE file.
std::string FormatName(const ClipInfo& info);

// FormatName for a walk of many clips, most of them of one format: the name
// is made again only where a clip's format is not the last one's.
class FormatNames {
 public:
  const std::string& Of(const ClipInfo& info);

 private:
  bool named_ = false;
  ClipInfo last_;  // its format's fields alone
  std::string name_;
};

#endif  // SONABIND_CORE_WAV_INFO_H_

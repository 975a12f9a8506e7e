#include "wav_info.h"

#include <algorithm>
#include <cstring>

#include "bank_format.h"
#include "escape.h"
#include "little_endian.h"

namespace {

constexpr std::size_t kRiffHeaderSize = 12;  // "RIFF", size, "WAVE"
constexpr std::size_t kChunkHeaderSize = 8;  // id, size
constexpr std::size_t kFormatSize = 16;      // the PCM part of "fmt "
// WAVE_FORMAT_EXTENSIBLE's "fmt " adds a size, valid bits, a channel mask
// and a 16-byte sub-format GUID after the PCM part.
constexpr std::size_t kSubFormatAt = kFormatSize + 8;
constexpr std::size_t kExtensibleSize = kSubFormatAt + 16;
// The standard sub-formats are a format tag in the GUID's first two bytes,
// then these fourteen: XXXXXXXX-0000-0010-8000-00AA00389B71 as stored.
constexpr unsigned char kSubFormatBase[] = {0x00, 0x00, 0x00, 0x00, 0x10,
                                            0x00, 0x80, 0x00, 0x00, 0xAA,
                                            0x00, 0x38, 0x9B, 0x71};

bool HasId(const unsigned char* p, const char* id) {
  return std::memcmp(p, id, 4) == 0;
}

// A chunk's id as text, for a problem's sentence.
std::string IdText(const unsigned char* p) {
  std::string id(reinterpret_cast<const char*>(p), 4);
  std::replace_if(
      id.begin(), id.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '?');
  return "'" + id + "'";
}

void ReadFormat(const unsigned char* body, std::size_t present,
                ClipInfo* info) {
  info->has_format = true;
  info->format_tag = LoadLittle16(body);
  info->channels = LoadLittle16(body + 2);
  info->sample_rate = LoadLittle32(body + 4);
  info->byte_rate = LoadLittle32(body + 8);
  info->block_align = LoadLittle16(body + 12);
  info->bits_per_sample = LoadLittle16(body + 14);
  if (info->format_tag == kExtensibleTag && present >= kExtensibleSize &&
      std::memcmp(body + kSubFormatAt + 2, kSubFormatBase,
                  sizeof kSubFormatBase) == 0) {
    info->sub_format_tag = LoadLittle16(body + kSubFormatAt);
  }
}

// "format 0x1234": a tag by its number.
std::string TagNumber(std::uint16_t tag) {
  std::string name = "format 0x";
  AppendHex(tag, 4, &name, /*upper=*/true);
  return name;
}

std::string FormatTagName(std::uint16_t tag) {
  switch (tag) {
    case kPcmTag:
      return "PCM";
    case kMsAdpcmTag:
      return "MS ADPCM";
    case kFloatTag:
      return "IEEE float";
    case kALawTag:
      return "A-law";
    case kMuLawTag:
      return "mu-law";
    case kImaAdpcmTag:
      return "IMA ADPCM";
    case kExtensibleTag:
      return "extensible";
  }
  return TagNumber(tag);
}

}  // namespace

ClipInfo DescribeClip(const unsigned char* clip, std::size_t size) {
  ClipInfo info;
  if (size < kRiffHeaderSize || !HasId(clip, "RIFF") ||
      !HasId(clip + 8, "WAVE")) {
    return info;
  }
  info.is_wave = true;
  // Offsets in 64 bits: a chunk size near 4 GiB must not wrap around onto
  // the chunk's own body on a 32-bit host.
  const std::uint64_t riff_end =
      std::uint64_t{LoadLittle32(clip + 4)} + kChunkHeaderSize;
  // sonabind cuts a file at kMaxClipSize bytes and nowhere else: a
  // shorter clip whose header promises more was damaged before it was
  // packed.
  info.cut = riff_end > size && size == kMaxClipSize;
  const std::uint64_t end = std::min<std::uint64_t>(riff_end, size);
  // Only the first problem is told; a cut clip is expected to end early.
  const auto found = [&info](std::string sentence) {
    if (info.problem.empty() && !info.cut) info.problem = std::move(sentence);
  };
  if (riff_end > size) {
    found("its header promises " + std::to_string(riff_end) +
          " bytes, the clip holds " + std::to_string(size));
  }
  bool has_data = false;
  std::uint64_t at = kRiffHeaderSize;
  while (at + kChunkHeaderSize <= end) {
    const unsigned char* chunk = clip + static_cast<std::size_t>(at);
    const std::uint64_t chunk_size = LoadLittle32(chunk + 4);
    const std::size_t body = static_cast<std::size_t>(at) + kChunkHeaderSize;
    const auto present = static_cast<std::size_t>(
        std::min<std::uint64_t>(chunk_size, size - body));
    if (HasId(chunk, "data") && !has_data) {
      has_data = true;
      info.data_offset = body;
      info.data_present = present;
      info.data_size = chunk_size;
      if (present < chunk_size) {
        found("its data chunk promises " + std::to_string(chunk_size) +
              " bytes, the clip holds " + std::to_string(present));
      }
    } else if (HasId(chunk, "fmt ") && !info.has_format) {
      if (has_data) found("its data chunk comes before its 'fmt ' chunk");
      if (present >= kFormatSize) {
        ReadFormat(clip + body, present, &info);
        info.format_offset = body;
        info.format_present = present;
      } else {
        found("its 'fmt ' chunk holds " + std::to_string(chunk_size) +
              " bytes, too few for a format");
      }
    }
    if (body + chunk_size > riff_end) {
      found("its " + IdText(chunk) + " chunk runs past the RIFF size");
    }
    // A chunk of odd size is followed by a pad byte.
    at = body + chunk_size + (chunk_size & 1);
  }
  if (!info.has_format) found("it has no 'fmt ' chunk");
  if (!has_data) found("it has no data chunk");
  info.source_bytes = riff_end;
  if (info.byte_rate > 0) {
    info.seconds = static_cast<double>(info.data_present) / info.byte_rate;
    info.source_seconds = static_cast<double>(info.data_size) / info.byte_rate;
  }
  return info;
}

bool IsPcm(const ClipInfo& info) {
  return info.has_format &&
         (info.format_tag == kPcmTag || (info.format_tag == kExtensibleTag &&
                                         info.sub_format_tag == kPcmTag));
}

std::string FormatName(const ClipInfo& info) {
  if (!info.is_wave) return "data";
  if (!info.has_format) return "WAVE";
  std::string name = FormatTagName(info.format_tag);
  if (info.format_tag == kExtensibleTag) {
    // A sub-format says what the extensible format holds, which is never
    // the extensible format again: that one is told by its number.
    const std::uint16_t held = info.sub_format_tag;
    name += held == 0                ? " (unknown sub-format)"
            : held == kExtensibleTag ? " " + TagNumber(held)
                                     : " " + FormatTagName(held);
  }
  name += " " + std::to_string(info.sample_rate) + " Hz " +
          std::to_string(info.bits_per_sample) + "-bit ";
  if (info.channels == 1) return name + "mono";
  if (info.channels == 2) return name + "stereo";
  return name + std::to_string(info.channels) + " channels";
}

const std::string& FormatNames::Of(const ClipInfo& info) {
  const bool same = named_ && info.is_wave == last_.is_wave &&
                    info.has_format == last_.has_format &&
                    info.format_tag == last_.format_tag &&
                    info.sub_format_tag == last_.sub_format_tag &&
                    info.sample_rate == last_.sample_rate &&
                    info.bits_per_sample == last_.bits_per_sample &&
                    info.channels == last_.channels;
  if (!same) {
    name_ = FormatName(info);
    named_ = true;
    last_.is_wave = info.is_wave;
    last_.has_format = info.has_format;
    last_.format_tag = info.format_tag;
    last_.sub_format_tag = info.sub_format_tag;
    last_.sample_rate = info.sample_rate;
    last_.bits_per_sample = info.bits_per_sample;
    last_.channels = info.channels;
  }
  return name_;
}

#include "sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/host.h"
#include "core/wav_info.h"

// Where libsndfile's reads come from: bytes in memory, or a file read at
// the offset it asks for. A failed read of the file is kept, for the
// reader to tell from a sound that can't be decoded.
struct SoundReader::Source {
  const unsigned char* data = nullptr;  // the bytes, or
  int fd = -1;                          // the file
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  int read_error = 0;  // errno of a failed read of the file
};

namespace {

using Source = SoundReader::Source;

Source* Of(void* user_data) { return static_cast<Source*>(user_data); }

sf_count_t Length(void* user_data) {
  return static_cast<sf_count_t>(Of(user_data)->size);
}

sf_count_t Seek(sf_count_t offset, int whence, void* user_data) {
  Source* source = Of(user_data);
  const auto from = whence == SEEK_SET ? 0
                    : whence == SEEK_CUR
                        ? static_cast<sf_count_t>(source->offset)
                        : static_cast<sf_count_t>(source->size);
  const sf_count_t to = from + offset;
  if (to < 0) return -1;
  source->offset = static_cast<std::uint64_t>(to);
  return to;
}

sf_count_t Read(void* ptr, sf_count_t count, void* user_data) {
  Source* source = Of(user_data);
  if (count <= 0 || source->offset >= source->size) return 0;
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(count), source->size - source->offset));
  std::size_t got = size;
  if (source->data != nullptr) {
    std::memcpy(ptr, source->data + source->offset, size);
  } else if (!ReadFullyAt(source->fd, source->offset, ptr, size, &got)) {
    source->read_error = errno;
    return 0;
  }
  source->offset += got;
  return static_cast<sf_count_t>(got);
}

sf_count_t Write(const void* /*ptr*/, sf_count_t /*count*/,
                 void* /*user_data*/) {
  return 0;  // a clip is only read
}

sf_count_t Tell(void* user_data) {
  return static_cast<sf_count_t>(Of(user_data)->offset);
}

// "16-bit", "mu-law", "Vorbis": what an encoding is, or "" where the kind
// of file says it all.
std::string Encoding(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return "8-bit";
    case SF_FORMAT_PCM_16:
      return "16-bit";
    case SF_FORMAT_PCM_24:
      return "24-bit";
    case SF_FORMAT_PCM_32:
      return "32-bit";
    case SF_FORMAT_FLOAT:
      return "32-bit float";
    case SF_FORMAT_DOUBLE:
      return "64-bit float";
    case SF_FORMAT_ULAW:
      return "mu-law";
    case SF_FORMAT_ALAW:
      return "A-law";
    case SF_FORMAT_IMA_ADPCM:
      return "IMA ADPCM";
    case SF_FORMAT_MS_ADPCM:
      return "Microsoft ADPCM";
    case SF_FORMAT_GSM610:
      return "GSM 6.10";
    case SF_FORMAT_VORBIS:
      return "Vorbis";
    case SF_FORMAT_OPUS:
      return "Opus";
    default:
      break;
  }
  SF_FORMAT_INFO info{};
  info.format = subtype;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 ||
      info.name == nullptr) {
    return "";
  }
  return info.name;
}

// What a WAVE file's header says of its sound, where sonafit checks
// libsndfile's reading of it.
struct WaveFields {
  bool pcm = false;  // plain or extensible PCM, its "fmt " chunk read
  std::uint16_t channels = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits = 0;
  std::uint64_t fact_frames = 0;  // as its "fact" chunk counts them, or 0
};

// The fields of a RIFF or RIFX WAVE file's chunks before its sound; all
// zero for any other file. Bytes past the source's are zeros.
WaveFields ReadWaveFields(const Source& source) {
  const auto peek = [&](std::uint64_t at, unsigned char* bytes,
                        std::size_t size) {
    std::memset(bytes, 0, size);
    if (at >= source.size) return;
    size = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, source.size - at));
    std::size_t got = 0;
    if (source.data != nullptr) {
      std::memcpy(bytes, source.data + at, size);
    } else {
      (void)ReadFullyAt(source.fd, at, bytes, size, &got);
    }
  };
  WaveFields fields;
  unsigned char header[12];
  peek(0, header, sizeof header);
  const bool big = std::memcmp(header, "RIFX", 4) == 0;
  if ((!big && std::memcmp(header, "RIFF", 4) != 0) ||
      std::memcmp(header + 8, "WAVE", 4) != 0) {
    return fields;
  }
  const auto number = [big](const unsigned char* bytes, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
      value |= std::uint32_t{bytes[big ? width - 1 - i : i]} << (8 * i);
    }
    return value;
  };
  std::uint64_t at = sizeof header;
  for (int chunks = 0; chunks < 64 && at + 8 <= source.size; ++chunks) {
    unsigned char chunk[24];
    peek(at, chunk, sizeof chunk);
    if (std::memcmp(chunk, "data", 4) == 0) break;
    const std::uint32_t size = number(chunk + 4, 4);
    if (std::memcmp(chunk, "fact", 4) == 0 && size >= 4) {
      fields.fact_frames = number(chunk + 8, 4);
    } else if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      const std::uint32_t tag = number(chunk + 8, 2);
      fields.pcm = tag == kPcmTag || tag == kExtensibleTag;
      fields.channels = static_cast<std::uint16_t>(number(chunk + 10, 2));
      fields.block_align = static_cast<std::uint16_t>(number(chunk + 20, 2));
      fields.bits = static_cast<std::uint16_t>(number(chunk + 22, 2));
    }
    at += 8 + std::uint64_t{size} + (size & 1);
  }
  return fields;
}

// "FLAC 44100 Hz 16-bit stereo", "MP3 44100 Hz stereo": what the sound is,
// as sonadump names a WAVE clip.
std::string Describe(const SF_INFO& info) {
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  std::string kind;
  std::string encoding = Encoding(subtype);
  switch (major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
      kind =
          (info.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG ? "RIFX" : "WAVE";
      break;
    case SF_FORMAT_MPEG:
      kind = subtype == SF_FORMAT_MPEG_LAYER_III ? "MP3" : "MPEG";
      if (subtype == SF_FORMAT_MPEG_LAYER_III) encoding.clear();
      break;
    case SF_FORMAT_OGG:
      kind = "Ogg " + encoding;  // Vorbis or Opus, as a name
      encoding.clear();
      break;
    default: {
      SF_FORMAT_INFO named{};
      named.format = major;
      const bool got =
          sf_command(nullptr, SFC_GET_FORMAT_INFO, &named, sizeof named) == 0 &&
          named.extension != nullptr;
      kind = got ? named.extension : "sound";
      std::transform(kind.begin(), kind.end(), kind.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      });
      if (kind == "AIFF" || kind == "AIF") kind = "AIFF";
    }
  }
  const std::string channels =
      info.channels == 1   ? "mono"
      : info.channels == 2 ? "stereo"
                           : std::to_string(info.channels) + " channels";
  return kind + " " + std::to_string(info.samplerate) + " Hz " +
         (encoding.empty() ? "" : encoding + " ") + channels;
}

}  // namespace

SoundReader::SoundReader() = default;

SoundReader::~SoundReader() { Close(); }

void SoundReader::Close() {
  if (file_ != nullptr) (void)sf_close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
  source_.reset();
}

bool SoundReader::OpenBytes(const unsigned char* data, std::size_t size,
                            std::string* error) {
  source_ = std::make_unique<Source>();
  source_->data = data;
  source_->size = size;
  return Open(error);
}

bool SoundReader::OpenFile(int fd, std::uint64_t size, std::string* error) {
  source_ = std::make_unique<Source>();
  source_->fd = fd;
  source_->size = size;
  return Open(error);
}

bool SoundReader::Open(std::string* error) {
  static SF_VIRTUAL_IO io = {Length, Seek, ::Read, Write, Tell};
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, source_.get());
  if (file == nullptr) {
    errno = source_->read_error;
    *error = source_->read_error != 0 ? std::string("it can't be read: ") +
                                            std::strerror(source_->read_error)
                                      : "it is no sound that sonafit reads";
    return false;
  }
  file_ = file;
  // libsndfile takes PCM's width from the bits alone: 7-bit samples in
  // blocks of two bytes would be read as bytes, twice as many as there are.
  const WaveFields wave = ReadWaveFields(*source_);
  if (wave.pcm && (wave.bits + 7) / 8 * wave.channels != wave.block_align) {
    *error = "its header says " + std::to_string(wave.bits) +
             "-bit samples in blocks of " + std::to_string(wave.block_align) +
             " bytes for " + std::to_string(wave.channels) +
             (wave.channels == 1 ? " channel" : " channels") +
             ": no sound that sonafit reads";
    errno = 0;
    return false;
  }
  format_.sample_rate =
      info.samplerate > 0
          ? static_cast<std::uint32_t>(std::min<long long>(
                info.samplerate, std::numeric_limits<std::uint32_t>::max()))
          : 0;
  format_.channels =
      info.channels > 0 ? static_cast<std::size_t>(info.channels) : 0;
  format_.frames =
      info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
  // libsndfile reads a GSM 6.10 WAVE's last block whole, up to 319 frames
  // of padding past the sound that the file's "fact" chunk counts.
  frames_left_ = std::numeric_limits<std::uint64_t>::max();
  if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_GSM610 &&
      wave.fact_frames > 0 && wave.fact_frames < format_.frames) {
    format_.frames = frames_left_ = wave.fact_frames;
  }
  format_.name = Describe(info);
  return true;
}

bool SoundReader::Read(double* samples, std::size_t frames, std::size_t* got,
                       std::string* error) {
  frames =
      static_cast<std::size_t>(std::min<std::uint64_t>(frames, frames_left_));
  const sf_count_t read =
      frames == 0 ? 0
                  : sf_readf_double(static_cast<SNDFILE*>(file_), samples,
                                    static_cast<sf_count_t>(frames));
  *got = read > 0 ? static_cast<std::size_t>(read) : 0;
  frames_left_ -= *got;
  if (source_->read_error != 0) {
    errno = source_->read_error;
    *error =
        std::string("it can't be read: ") + std::strerror(source_->read_error);
    return false;
  }
  const int failed = sf_error(static_cast<SNDFILE*>(file_));
  if (read <= 0 && failed != SF_ERR_NO_ERROR) {
    errno = 0;
    *error =
        std::string("its sound can't be decoded: ") + sf_error_number(failed);
    return false;
  }
  return true;
}

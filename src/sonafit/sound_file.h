// A clip's sound as numbers, as libsndfile reads it from any format it
// knows (WAVE in every encoding, AIFF, AU, W64, RIFX, FLAC, Ogg Vorbis and
// Opus, MP3 where it is built with them): every channel's samples as
// doubles from -1 up to 1, read a piece at a time, from bytes in memory or
// from a file as it goes.
#ifndef SONABIND_SONAFIT_SOUND_FILE_H_
#define SONABIND_SONAFIT_SOUND_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct SoundFormat {
  std::uint32_t sample_rate = 0;
  std::size_t channels = 0;
  std::uint64_t frames = 0;  // as the file tells them, which may be short
  std::string name;          // "FLAC 16-bit", "MP3", "WAVE IMA ADPCM"
};

class SoundReader {
 public:
  SoundReader();
  ~SoundReader();
  SoundReader(const SoundReader&) = delete;
  SoundReader& operator=(const SoundReader&) = delete;

  // Opens the sound in the size bytes at data, which must outlive the
  // reader. False with *error set, in a clause ("it is no sound that
  // sonafit reads"), where it can't.
  bool OpenBytes(const unsigned char* data, std::size_t size,
                 std::string* error);
  // Opens the sound in the regular file fd, of size bytes, read as it goes.
  bool OpenFile(int fd, std::uint64_t size, std::string* error);

  // Lets go of the sound; its file's descriptor stays the caller's.
  void Close();

  const SoundFormat& format() const { return format_; }

  // Reads up to frames frames, each a sample of every channel in turn,
  // into samples; *got gets the frames read, 0 at the end. False with
  // *error set where the file can't be read (errno then set), or its sound
  // can't be decoded (errno 0).
  bool Read(double* samples, std::size_t frames, std::size_t* got,
            std::string* error);

  // Where libsndfile's reads come from (sound_file.cc).
  struct Source;

 private:
  bool Open(std::string* error);

  std::unique_ptr<Source> source_;
  void* file_ = nullptr;  // libsndfile's SNDFILE
  SoundFormat format_;
  std::uint64_t frames_left_ = 0;  // that the file's own count allows
};

#endif  // SONABIND_SONAFIT_SOUND_FILE_H_

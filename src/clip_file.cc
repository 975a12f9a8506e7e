#include "clip_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "file.h"

namespace {

// The file's stream, unbuffered: the clip is read straight into the clip
// buffer, so one open, two reads and one close serve a short file.
FilePtr OpenUnbuffered(const std::string& path) {
  FilePtr stream = OpenForReading(path);
  // A stream that kept its buffer would still read correctly.
  if (stream) (void)std::setvbuf(stream.get(), nullptr, _IONBF, 0);
  return stream;
}

FilePtr OpenClip(NameMatcher* matcher, const std::string& file_name,
                 std::string* note) {
  // The exact name always wins; only a name that doesn't open is matched.
  FilePtr stream = OpenUnbuffered(file_name);
  if (stream) return stream;
  int open_error = errno;
  std::string path;
  std::vector<std::string> candidates;
  switch (MatchDosName(matcher, file_name, &path, &candidates)) {
    case MatchStatus::kFound:
      if (path == file_name) break;
      stream = OpenUnbuffered(path);
      if (stream) return stream;
      open_error = errno;
      break;
    case MatchStatus::kAmbiguous:
      *note = "'" + file_name + "' matches more than one file:";
      for (const std::string& candidate : candidates) {
        *note += " '" + candidate + "'";
      }
      return nullptr;
    case MatchStatus::kNotFound:
      break;
  }
  // A file that is there but won't open deserves its reason; a folder is
  // as missing as on DOS.
  if (open_error != ENOENT && open_error != ENOTDIR && open_error != EISDIR) {
    *note = SystemError("cannot open", file_name, open_error);
  }
  return nullptr;
}

}  // namespace

ClipStatus ReadClip(NameMatcher* matcher, const std::string& file_name,
                    std::vector<unsigned char>* clip, ClipRead* read) {
  *read = ClipRead();
  FilePtr stream = OpenClip(matcher, file_name, &read->note);
  if (!stream) return ClipStatus::kNotFound;
  errno = 0;
  read->size = std::fread(clip->data(), 1, clip->size(), stream.get());
  if (std::ferror(stream.get()) != 0) {
    // Opening a folder succeeds on POSIX hosts; it is as missing as on DOS.
    if (errno == EISDIR) return ClipStatus::kNotFound;
    read->note = SystemError("cannot read", file_name, errno);
    return ClipStatus::kUnreadable;
  }
  read->file_size = read->size;
  struct stat status;
  if (read->size == clip->size() && fstat(fileno(stream.get()), &status) == 0 &&
      (status.st_mode & S_IFMT) == S_IFREG) {
    read->file_size = static_cast<std::uint64_t>(status.st_size);
  }
  return ClipStatus::kRead;
}

#include "clip_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "file.h"

ClipStatus ReadClip(NameMatcher* matcher, const std::string& file_name,
                    std::vector<unsigned char>* clip, ClipRead* read) {
  *read = ClipRead();
  int open_error = 0;
  FilePtr stream = OpenDosName(matcher, file_name, &open_error, &read->note);
  if (!stream) {
    // A file that is there but won't open deserves its reason; a folder is
    // as missing as on DOS.
    if (read->note.empty() && open_error != ENOENT && open_error != ENOTDIR &&
        open_error != EISDIR) {
      read->note = SystemError("cannot open", file_name, open_error);
    }
    return ClipStatus::kNotFound;
  }
  errno = 0;
  read->size = std::fread(clip->data(), 1, clip->size(), stream.get());
  if (std::ferror(stream.get()) != 0) {
    // Opening a folder succeeds on POSIX hosts; it is as missing as on DOS.
    const int error_number = StreamErrno();
    if (error_number == EISDIR) return ClipStatus::kNotFound;
    read->note = SystemError("cannot read", file_name, error_number);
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

#include "clip_file.h"

#include <cerrno>

#include "error_text.h"
#include "host.h"

ClipStatus ReadClip(NameMatcher* matcher, const std::string& file_name,
                    unsigned char* clip, std::size_t capacity,
                    ClipFileReport* read) {
  read->Clear();
  int open_error = 0;
  const ReadDescriptor file =
      OpenDosName(matcher, file_name, &open_error, &read->note, &read->path);
  if (!file) {
    // A file that is there but won't open deserves its reason; a folder is
    // as missing as on DOS.
    if (read->note.empty() && open_error != ENOENT && open_error != ENOTDIR &&
        open_error != EISDIR) {
      read->note = SystemError("cannot open", file_name, open_error);
    }
    return ClipStatus::kNotFound;
  }
  if (!ReadFully(file.get(), clip, capacity, &read->size)) {
    // Opening a folder succeeds on POSIX hosts; it is as missing as on DOS.
    if (errno == EISDIR) return ClipStatus::kNotFound;
    read->note = SystemError("cannot read", file_name, errno);
    return ClipStatus::kUnreadable;
  }
  // Only a clip that fills the buffer may have been cut.
  read->file_size = read->size;
  if (read->size == capacity)
    (void)RegularFileSize(file.get(), &read->file_size);
  return ClipStatus::kRead;
}

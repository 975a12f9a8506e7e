#include "clip_file.h"

#include <algorithm>
#include <cerrno>

#include "error_text.h"
#include "host.h"

ClipStatus ReadClip(NameMatcher* matcher, const std::string& file_name,
                    unsigned char* clip, std::size_t capacity,
                    ClipFileReport* read) {
  read->Clear();
  int open_error = 0;
  OpenedFile opened;
  Refusal refusal;
  const ReadDescriptor file =
      OpenDosName(matcher, file_name, &open_error, &read->note, &read->path,
                  OpenForReading, &opened, &refusal);
  if (!file) {
    // A file that is there but won't open deserves its reason; a folder is
    // as missing as on DOS.
    if (refusal.why != Refused::kNot) {
      read->note = RefusalError("cannot open", file_name, refusal);
    } else if (read->note.empty() && open_error != ENOENT &&
               open_error != ENOTDIR && open_error != EISDIR) {
      read->note = SystemError("cannot open", file_name, open_error);
    }
    return ClipStatus::kNotFound;
  }
  read->identity = opened.identity;
  read->identified = opened.identified;
  // A regular file's size says where it ends, which saves the read that
  // would find that end; a file that shrank meanwhile ends at that read.
  const std::size_t wanted =
      opened.regular && opened.size > 0 && opened.size < capacity
          ? static_cast<std::size_t>(opened.size)
          : capacity;
  if (!ReadFully(file.get(), clip, wanted, &read->size)) {
    // Opening a folder succeeds on POSIX hosts; it is as missing as on DOS.
    if (errno == EISDIR) return ClipStatus::kNotFound;
    read->note = SystemError("cannot read", file_name, errno);
    return ClipStatus::kUnreadable;
  }
  // Only a clip that fills the buffer may have been cut.
  read->file_size = read->size;
  if (read->size == capacity && opened.regular) {
    read->file_size = std::max<std::uint64_t>(opened.size, read->size);
  }
  return ClipStatus::kRead;
}

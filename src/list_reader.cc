#include "list_reader.h"

#include <cerrno>
#include <utility>

namespace {

constexpr std::size_t kListBufferSize = std::size_t{64} * 1024;
constexpr char kCtrlZ = 26;

// Refills the buffer; false at the end of the file or on a read error.
bool Refill(ListReader* list) {
  list->position = 0;
  list->filled =
      std::fread(list->buffer.get(), 1, kListBufferSize, list->stream.get());
  return list->filled > 0;
}

}  // namespace

bool OpenList(const std::string& path, ListReader* list, std::string* error) {
  // Binary mode: the DOS translation below is ours, the same on every host.
  FilePtr stream = OpenForReading(path);
  if (!stream) {
    *error = OpenError("list file", path, errno);
    return false;
  }
  StartList(std::move(stream), path, list);
  return true;
}

void StartList(FilePtr stream, const std::string& path, ListReader* list) {
  list->stream = std::move(stream);
  // Our own buffer is the only one needed; a stream that kept its own
  // would still read correctly.
  (void)std::setvbuf(list->stream.get(), nullptr, _IONBF, 0);
  list->path = path;
  list->buffer = NewAlignedBlock(kListBufferSize);
  list->position = list->filled = 0;
  list->ended = false;
}

ListStatus ReadClipName(ListReader* list, std::string* name,
                        std::string* error) {
  name->clear();
  bool started = false;   // a byte of this line, other than CR, was read
  bool name_cut = false;  // a NUL ended the name; skip to the line feed
  while (true) {
    if (list->position == list->filled) {
      if (list->ended) break;
      errno = 0;
      if (!Refill(list)) {
        if (std::ferror(list->stream.get()) != 0) {
          *error = SystemError("cannot read list file", list->path, errno);
          return ListStatus::kError;
        }
        list->ended = true;
        break;
      }
    }
    const char byte = list->buffer[list->position++];
    switch (byte) {
      case '\r':
        continue;
      case '\n':
        return ListStatus::kName;
      case kCtrlZ:
        list->ended = true;
        list->position = list->filled;
        continue;
      case '\0':
        name_cut = true;
        break;
      default:
        if (!name_cut) name->push_back(byte);
        break;
    }
    started = true;
  }
  return started ? ListStatus::kName : ListStatus::kEnd;
}

std::string WavFileName(const std::string& clip_name) {
  return clip_name + kWavSuffix;
}

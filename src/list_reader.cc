#include "list_reader.h"

#include <cerrno>
#include <utility>

#include "error_text.h"

namespace {

constexpr std::size_t kListBufferSize = std::size_t{64} * 1024;
constexpr char kCtrlZ = 26;

enum class Fill { kData, kEnd, kError };

// Refills the buffer with what one read gives, so that a list on a pipe or
// a terminal is read as it comes.
Fill Refill(ListReader* list) {
  list->position = 0;
  if (!list->source->Read(list->buffer.get(), kListBufferSize, &list->filled)) {
    list->filled = 0;
    return Fill::kError;
  }
  return list->filled > 0 ? Fill::kData : Fill::kEnd;
}

}  // namespace

bool OpenList(NameMatcher* matcher, const std::string& path, ListReader* list,
              std::string* note, std::string* error) {
  // Binary mode: the DOS translation below is ours, the same on every host.
  int error_number = 0;
  ReadDescriptor file = OpenDosName(matcher, path, &error_number, note);
  if (!file) {
    *error = OpenError("list file", path, error_number);
    return false;
  }
  StartList(std::make_unique<FileSource>(std::move(file)), path, list);
  return true;
}

void StartList(std::unique_ptr<ByteSource> source, const std::string& path,
               ListReader* list) {
  list->source = std::move(source);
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
      const Fill fill = Refill(list);
      if (fill == Fill::kError) {
        *error = SystemError("cannot read list file", list->path, errno);
        return ListStatus::kError;
      }
      if (fill == Fill::kEnd) {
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

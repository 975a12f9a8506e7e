#include "list_reader.h"

#include <cerrno>
#include <utility>

#include "error_text.h"

namespace {

constexpr std::size_t kListBufferSize = std::size_t{64} * 1024;
constexpr char kCtrlZ = 26;

enum class Fill { kData, kEnd, kError };

// What the first bytes read say about how the list was saved.
void Inspect(ListReader* list) {
  const auto* bytes =
      reinterpret_cast<const unsigned char*>(list->buffer.get());
  const std::size_t size = list->filled;
  list->starts_with_bom =
      size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
  const bool utf16_mark =
      size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                    (bytes[0] == 0xFE && bytes[1] == 0xFF));
  const bool nul_between = size >= 4 && bytes[0] != 0 && bytes[1] == 0 &&
                           bytes[2] != 0 && bytes[3] == 0;
  list->looks_utf16 = utf16_mark || nul_between;
}

// Refills the buffer with what one read gives, so that a list on a pipe or
// a terminal is read as it comes.
Fill Refill(ListReader* list) {
  const bool first = !list->inspected;
  list->position = 0;
  if (!list->source->Read(list->buffer.get(), kListBufferSize, &list->filled)) {
    list->filled = 0;
    return Fill::kError;
  }
  if (first) {
    Inspect(list);
    list->inspected = true;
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
  list->line = 0;
  list->inspected = list->starts_with_bom = list->looks_utf16 = false;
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
        ++list->line;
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
  if (!started) return ListStatus::kEnd;
  ++list->line;
  return ListStatus::kName;
}

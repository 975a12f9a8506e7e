#include "list_reader.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "code_page.h"
#include "error_text.h"

namespace {

constexpr std::size_t kListBufferSize = std::size_t{64} * 1024;
constexpr char kCtrlZ = 26;
// The first bytes of a file that tell whether it is plainly no list.
constexpr std::size_t kBytesLookedAt = 512;

// True for the bytes that DOS text does not take as part of a name: CR,
// which is dropped, LF, which ends the line, Ctrl-Z, which ends the file,
// and NUL, which ends the name.
bool IsSpecialInText(char byte) {
  return byte == '\r' || byte == '\n' || byte == kCtrlZ || byte == '\0';
}

// True for the bytes below 0x20 that a DOS text holds as text: CR, LF, tab
// and Ctrl-Z.
bool IsTextControl(unsigned char byte) {
  return byte == '\r' || byte == '\n' || byte == '\t' || byte == kCtrlZ;
}

// The control bytes of bytes, those that no text holds.
std::size_t StrayControlBytes(std::string_view bytes) {
  return static_cast<std::size_t>(
      std::count_if(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && !IsTextControl(byte);
      }));
}

// The bytes that DOS reads of a file's first ones: up to a Ctrl-Z.
std::string_view BeforeCtrlZ(std::string_view bytes) {
  return bytes.substr(0, std::min(bytes.find(kCtrlZ), bytes.size()));
}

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
              std::string* note, std::string* error, std::string* opened) {
  // Binary mode: the DOS translation below is ours, the same on every host.
  int error_number = 0;
  Refusal refusal;
  OpenedFile what;
  ReadDescriptor file = OpenDosName(matcher, path, &error_number, note, opened,
                                    OpenForReading, &what, &refusal);
  if (!file) {
    *error = refusal.why != Refused::kNot
                 ? RefusalError("cannot open list file", path, refusal)
                 : OpenError("list file", path, error_number);
    return false;
  }
  StartList(std::make_unique<FileSource>(std::move(file), what), path, list);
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

bool ReadListStart(ListReader* list, std::string* error) {
  if (list->inspected || list->ended) return true;
  const Fill fill = Refill(list);
  if (fill == Fill::kError) {
    *error = SystemError("cannot read list file", list->path, errno);
    return false;
  }
  if (fill == Fill::kEnd) list->ended = true;
  return true;
}

bool ReadWholeList(ListReader* list, std::string* bytes, std::string* error) {
  if (!ReadListStart(list, error)) return false;
  bytes->assign(list->buffer.get(), list->filled);
  while (!list->ended) {
    std::size_t got = 0;
    if (!list->source->Read(list->buffer.get(), kListBufferSize, &got)) {
      *error = SystemError("cannot read list file", list->path, errno);
      return false;
    }
    if (got == 0) break;
    bytes->append(list->buffer.get(), got);
  }
  return true;
}

FileKind NoListKind(const ListReader& list) {
  if (list.looks_utf16) return FileKind::kMaybeList;  // told by its own hint
  return NoListKind(std::string_view(list.buffer.get(), list.filled));
}

FileKind NoListKind(std::string_view first_bytes) {
  const std::string_view bytes = first_bytes.substr(0, kBytesLookedAt);
  const auto starts = [bytes](std::string_view signature, std::size_t at = 0) {
    return bytes.size() >= at + signature.size() &&
           bytes.substr(at, signature.size()) == signature;
  };
  if (starts("RIFF") && starts("WAVE", 8)) return FileKind::kWav;
  // A RIFF file's size, after its id, is binary; "RIFFLE" is a name.
  if (starts("RIFF") && StrayControlBytes(bytes.substr(4, 4)) > 0) {
    return FileKind::kRiff;
  }
  if (starts("RIFF", 2) && starts("WAVE", 10)) return FileKind::kClipBank;
  if (starts(std::string_view("PK\x03\x04", 4)) ||
      starts(std::string_view("PK\x05\x06", 4))) {
    return FileKind::kZip;
  }
  if (starts("\x7f"
             "ELF") ||
      (starts("MZ") && bytes.find('\0') != std::string_view::npos)) {
    return FileKind::kProgram;
  }
  const std::string_view read = BeforeCtrlZ(bytes);
  if (StrayControlBytes(read) * 4 > read.size()) return FileKind::kBinaryData;
  return FileKind::kMaybeList;
}

std::vector<ListLine> ListLines(std::string_view bytes) {
  std::vector<ListLine> lines;
  ListLine line;
  bool started = false;   // as in ReadClipName
  bool name_cut = false;  // a NUL ended the name
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char byte = bytes[at];
    if (byte == kCtrlZ) break;
    if (byte == '\r') continue;
    if (byte == '\n') {
      lines.push_back(std::move(line));
      line = ListLine();
      line.name_end = at + 1;
      started = name_cut = false;
      continue;
    }
    started = true;
    if (byte == '\0') {
      name_cut = true;
    } else if (!name_cut) {
      line.name += byte;
      line.name_end = at + 1;
    }
  }
  if (started) lines.push_back(std::move(line));
  return lines;
}

bool LooksLikeList(std::string_view first_bytes) {
  const std::string_view read =
      BeforeCtrlZ(first_bytes.substr(0, kBytesLookedAt));
  return read.find('\n') != std::string_view::npos &&
         StrayControlBytes(read) == 0;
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
    // The bytes up to the next that DOS text treats apart, taken at once:
    // a long list is mostly names.
    const char* const bytes = list->buffer.get();
    const std::size_t run_start = list->position;
    std::size_t run_end = run_start;
    while (run_end < list->filled && !IsSpecialInText(bytes[run_end])) {
      ++run_end;
    }
    if (run_end > run_start) {
      if (!name_cut) name->append(bytes + run_start, run_end - run_start);
      list->position = run_end;
      started = true;
      continue;
    }
    switch (bytes[list->position++]) {
      case '\r':
        continue;
      case '\n':
        ++list->line;
        return ListStatus::kName;
      case kCtrlZ:
        list->ended = true;
        list->position = list->filled;
        continue;
      default:  // a NUL
        name_cut = true;
        break;
    }
    started = true;
  }
  if (!started) return ListStatus::kEnd;
  ++list->line;
  return ListStatus::kName;
}

bool EndsWithWav(const std::string& name) {
  const std::size_t suffix = sizeof kWavSuffix - 1;
  return name.size() >= suffix &&
         LowerAscii(name.substr(name.size() - suffix)) ==
             LowerAscii(kWavSuffix);
}

// Reads a WAV list file: one clip name per line, as DOS text on every host.
//
// DOS text rules: every carriage return is dropped wherever it stands, a
// Ctrl-Z byte ends the file, and a last line without a line feed is still a
// line. A NUL byte ends the clip name; the rest of its line is skipped.
// Nothing else is trimmed, folded or tested, and names may be of any length.
#ifndef SONABIND_CORE_LIST_READER_H_
#define SONABIND_CORE_LIST_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "aligned_block.h"
#include "byte_source.h"
#include "name_match.h"

// Appended to a clip name to make the name of its WAV file.
constexpr char kWavSuffix[] = ".WAV";

struct ListReader {
  std::string path;  // names the list in messages
  std::unique_ptr<ByteSource> source;
  AlignedBlock buffer;
  std::size_t position = 0;  // next unread byte of buffer
  std::size_t filled = 0;    // bytes of buffer that hold list data
  bool ended = false;        // the end of the file or a Ctrl-Z was met
  std::uint64_t line = 0;    // the line of the name last read, from 1
  // How the list was saved, as its first bytes tell: with a UTF-8
  // byte-order mark (EF BB BF), which DOS reads as part of the first name;
  // as UTF-16, every other byte NUL, which ends each name after a byte.
  bool inspected = false;  // the first bytes have been looked at
  bool starts_with_bom = false;
  bool looks_utf16 = false;
};

enum class ListStatus { kName, kEnd, kError };

// Opens the list that the DOS name path stands for (matched ignoring case,
// as clip names are), the file's own path to *opened where it is given;
// false with *error set if it can't. *note tells of a name with several
// matches or a folder that could not be listed.
bool OpenList(NameMatcher* matcher, const std::string& path, ListReader* list,
              std::string* note, std::string* error,
              std::string* opened = nullptr);

// Reads the list from source; path names it in messages.
void StartList(std::unique_ptr<ByteSource> source, const std::string& path,
               ListReader* list);

// Reads the list's first bytes, which the checks below look at, unless a
// name was read already; false with *error set if reading fails.
bool ReadListStart(ListReader* list, std::string* error);

// The list's bytes, from its first on, into *bytes, for a caller that
// walks them more than once, before any name is read: the reader itself is
// used up. False with *error set if reading fails.
bool ReadWholeList(ListReader* list, std::string* bytes, std::string* error);

// What a file is by its first bytes, where it is plainly no list of names.
enum class FileKind {
  kMaybeList,   // no other kind: it may be a list
  kWav,         // a RIFF/WAVE file
  kRiff,        // another RIFF file
  kClipBank,    // a bank whose first record is a WAV file
  kZip,         // a zip archive
  kProgram,     // an ELF or DOS/Windows program
  kBinaryData,  // mostly control bytes
};

// What the list is, by its first bytes: kMaybeList unless it is plainly no
// list of names. A list saved as UTF-16 may be one (see looks_utf16), and a
// NUL or a stray control byte in a name keeps a list a list.
FileKind NoListKind(const ListReader& list);

// The same, for the first bytes of a file.
FileKind NoListKind(std::string_view first_bytes);

// True when the first bytes of a file read as a list: text with a line
// end, and no control byte but CR, LF, tab and Ctrl-Z.
bool LooksLikeList(std::string_view first_bytes);

// Reads the next line's clip name into *name, and counts its line. kEnd
// once no line is left; kError, with *error set, if reading fails (the
// line in hand is dropped).
ListStatus ReadClipName(ListReader* list, std::string* name,
                        std::string* error);

// A line of a list as its bytes hold it: its clip name, as ReadClipName
// reads it, and the offset just past the name's last byte, where more of
// the name would go (before a NUL, a carriage return or the line feed that
// follows it; at the line's start for an empty name).
struct ListLine {
  std::string name;
  std::size_t name_end = 0;
};

// Every line of the list whose bytes are given, in order, as ReadClipName
// reads them: the same names, line for line.
std::vector<ListLine> ListLines(std::string_view bytes);

// The WAV file name of a clip into *file_name, whose room is reused from
// line to line: the clip name followed by ".WAV".
inline void WavFileName(const std::string& clip_name, std::string* file_name) {
  file_name->assign(clip_name).append(kWavSuffix);
}

// The same, as a value.
inline std::string WavFileName(const std::string& clip_name) {
  std::string file_name;
  WavFileName(clip_name, &file_name);
  return file_name;
}

// True where name ends in ".WAV", in any case.
bool EndsWithWav(const std::string& name);

#endif  // SONABIND_CORE_LIST_READER_H_

// Reads the first bytes of a WAV file, found by its DOS name, into the clip
// buffer. The bytes are taken as they stand; nothing in them is examined.
#ifndef SONABIND_CORE_CLIP_FILE_H_
#define SONABIND_CORE_CLIP_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "name_match.h"

enum class ClipStatus {
  kRead,        // *size bytes of the file are in the clip buffer
  kNotFound,    // no file of that name can be opened (a folder counts too)
  kUnreadable,  // the file opened but reading it failed
};

// What reading a clip file found, beside its bytes.
struct ClipFileReport {
  std::size_t size = 0;         // bytes now in the clip buffer
  std::uint64_t file_size = 0;  // the whole file's, where known
  std::string path;             // the file the name led to
  std::string note;             // a line worth telling the user, or empty
  FileIdentity identity;        // the file read,
  bool identified = false;      // where the host told it

  // Empties the report for the next clip, keeping the room of its texts.
  void Clear() {
    size = 0;
    file_size = 0;
    path.clear();
    note.clear();
    identified = false;
  }
};

// Reads up to capacity bytes into clip from the start of the file that
// file_name names: the exact name if it opens, else its match ignoring
// case. The note tells of a name with several matches, a file that is
// there but won't open (another user's link or pipe in a shared folder
// among them, as host.h refuses them), or a read error.
ClipStatus ReadClip(NameMatcher* matcher, const std::string& file_name,
                    unsigned char* clip, std::size_t capacity,
                    ClipFileReport* read);

#endif  // SONABIND_CORE_CLIP_FILE_H_

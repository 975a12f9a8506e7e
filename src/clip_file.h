// Reads the first bytes of a WAV file, found by its DOS name, into the clip
// buffer. The bytes are taken as they stand; nothing in them is examined.
#ifndef SONABIND_CLIP_FILE_H_
#define SONABIND_CLIP_FILE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "name_match.h"

enum class ClipStatus {
  kRead,        // *size bytes of the file are in the clip buffer
  kNotFound,    // no file of that name can be opened (a folder counts too)
  kUnreadable,  // the file opened but reading it failed
};

// Reads up to clip->size() bytes from the start of the file that file_name
// names: the exact name if it opens, else its match ignoring case. *note
// gets a line worth telling the user (a name with several matches, a clip
// cut short, a read error), or is left empty.
ClipStatus ReadClip(NameMatcher* matcher, const std::string& file_name,
                    std::vector<unsigned char>* clip, std::size_t* size,
                    std::string* note);

#endif  // SONABIND_CLIP_FILE_H_

// A file that replaces its destination whole or not at all.
//
// The data goes to a new temporary file beside the destination, which
// Commit renames over it. Until then the destination stays exactly as it
// was, and a replacement that is dropped uncommitted removes its temporary.
#ifndef SONABIND_REPLACEMENT_FILE_H_
#define SONABIND_REPLACEMENT_FILE_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct ReplacementFile {
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();  // discards the temporary unless committed

  std::string destination;   // as given; named in messages
  std::string target;        // destination with symbolic links followed
  std::string temporary;     // empty once committed or discarded
  std::vector<char> buffer;  // the stream's; outlives it
  std::FILE* stream = nullptr;
};

// Starts replacing destination. A new file gets the mode that creating it
// would give (0666 less the umask), a replaced one keeps its mode, and a
// symbolic link keeps pointing at the file it names, which is replaced.
// Fails, touching nothing, when the destination is a folder, is not a
// regular file or may not be written.
bool CreateReplacement(const std::string& destination, ReplacementFile* file,
                       std::string* error);

// Appends size bytes; false with *error set if they can't be written.
bool WriteReplacement(ReplacementFile* file, const void* data, std::size_t size,
                      std::string* error);

// Writes out what is buffered, closes the file and renames it over its
// destination; on failure the destination is left as it was.
bool CommitReplacement(ReplacementFile* file, std::string* error);

#endif  // SONABIND_REPLACEMENT_FILE_H_

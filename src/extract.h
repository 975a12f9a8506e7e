// Writes extracted clips into one folder, never outside it.
#ifndef SONABIND_EXTRACT_H_
#define SONABIND_EXTRACT_H_

#include <cstddef>
#include <cstdint>
#include <string>

// "NNN.WAV" for record number n (at least three digits).
std::string NumberedClipName(std::uint64_t n);

// The file name for a clip name from a list: its last part, after any
// drive, folder or '\\', with ".WAV" appended; NumberedClipName(n) when
// that part is empty, "." or "..".
std::string ExtractedClipName(const std::string& clip_name, std::uint64_t n);

enum class ExtractStatus { kWritten, kExists, kError };

// Writes size bytes as folder/name, whole or not at all: through a
// temporary that is synced and then named. The folder itself is not
// synced: SyncFolder does that once, after the last clip. An existing file is
// kExists unless overwrite is set; then it is replaced (a symbolic link
// itself, not what it points to). kError with *error set when writing
// fails; *note gets a line worth telling, or is left empty.
ExtractStatus WriteClipFile(const std::string& folder, const std::string& name,
                            const unsigned char* data, std::size_t size,
                            bool overwrite, std::string* note,
                            std::string* error);

#endif  // SONABIND_EXTRACT_H_

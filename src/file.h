// Page-aligned blocks and the text of a failed system call.
#ifndef SONABIND_FILE_H_
#define SONABIND_FILE_H_

#include <cstddef>
#include <memory>
#include <string>

// The message for an OpenForReading of path that failed with error_number,
// such as "cannot open list file 'X': ...". A folder says "cannot read", as
// its failed first read does on hosts that open it.
std::string OpenError(const std::string& what, const std::string& path,
                      int error_number);

// Frees a block from NewAlignedBlock.
struct AlignedFree {
  void operator()(char* block) const;
};
using AlignedBlock = std::unique_ptr<char[], AlignedFree>;

// A block of size bytes, left uninitialized, that starts on a page
// boundary: the kernel copies to and from such blocks several times faster,
// and pages that are never touched cost nothing.
AlignedBlock NewAlignedBlock(std::size_t size);

// "<action> '<path>': <reason for errno>", the body of a one-line message.
std::string SystemError(const std::string& action, const std::string& path,
                        int error_number);

#endif  // SONABIND_FILE_H_

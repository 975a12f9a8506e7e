// Owning file streams and the text of a failed system call.
#ifndef SONABIND_FILE_H_
#define SONABIND_FILE_H_

#include <cstdio>
#include <memory>
#include <string>

// Closes a stream that was only read; a written one is closed by its owner,
// who must check the result.
struct FileCloser {
  void operator()(std::FILE* stream) const {
    (void)std::fclose(stream);  // nothing of a read stream is lost
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens path for reading raw bytes. A folder, which POSIX hosts open (its
// first read then fails with EISDIR) and Windows refuses, fails there with
// errno EISDIR too.
FilePtr OpenForReading(const std::string& path);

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

// errno after a stream call that failed, or EIO where the C library left
// it unset: a failure is never told as "Success".
int StreamErrno();

// "<action> '<path>': <reason for errno>", the body of a one-line message.
std::string SystemError(const std::string& action, const std::string& path,
                        int error_number);

#endif  // SONABIND_FILE_H_

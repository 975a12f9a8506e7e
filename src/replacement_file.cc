#include "replacement_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "file.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Large writes: a bank of many small clips leaves in few system calls.
constexpr std::size_t kWriteBufferSize = std::size_t{256} * 1024;
// Names tried for the temporary before giving up.
constexpr int kTemporaryNameTries = 100;

#ifdef _WIN32
constexpr char kSeparators[] = "/\\";
#else
constexpr char kSeparators[] = "/";
#endif

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  return path.substr(FolderOf(path).size());
}

#ifdef _WIN32

// Windows links are rare and not followed: the destination is the target.
bool FollowLinks(const std::string& path, std::string* target) {
  *target = path;
  return true;
}

bool MayWrite(const std::string& path) {
  // A read-only file can't be renamed over.
  return _access(path.c_str(), 2) == 0;
}

bool RenameOver(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
    return true;
  }
  const DWORD failure = GetLastError();
  errno = failure == ERROR_ACCESS_DENIED || failure == ERROR_SHARING_VIOLATION
              ? EACCES
              : EIO;
  return false;
}

#else

// As the kernel's own limit on links followed in one lookup.
constexpr int kMaxLinksFollowed = 40;

// Follows symbolic links from path to the file they end at, which need not
// exist yet. False with errno set on a lookup error or a loop.
bool FollowLinks(const std::string& path, std::string* target) {
  std::string current = path;
  for (int links = 0; links <= kMaxLinksFollowed; ++links) {
    struct stat status;
    if (lstat(current.c_str(), &status) != 0) {
      if (errno != ENOENT) return false;
      *target = current;
      return true;
    }
    if (!S_ISLNK(status.st_mode)) {
      *target = current;
      return true;
    }
    std::vector<char> link(static_cast<std::size_t>(status.st_size) + 1);
    const ssize_t length = readlink(current.c_str(), link.data(), link.size());
    if (length < 0) return false;
    const std::string next(link.data(), static_cast<std::size_t>(length));
    if (!next.empty() && next[0] == '/') {
      current = next;
    } else {
      current = FolderOf(current);
      current += next;
    }
  }
  errno = ELOOP;
  return false;
}

bool MayWrite(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool RenameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

#endif

// Creates a temporary beside target under a fresh name, like
// ".MORSE.DAT.x7Qp2a", in *name; nullptr with errno set if it can't.
std::FILE* CreateTemporary(const std::string& target, std::string* name) {
  static const char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
  for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
    *name = FolderOf(target) + "." + BaseOf(target) + ".";
    for (int i = 0; i < 6; ++i) *name += kLetters[letter(random)];
    std::FILE* stream = CreateNewFile(*name);
    if (stream != nullptr || errno != EEXIST) return stream;
  }
  return nullptr;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  // Dropped, not committed: nothing of it is kept, so a failure to close
  // it loses nothing, and a failure to remove it has no one to tell.
  if (stream != nullptr) (void)std::fclose(stream);
  if (!temporary.empty()) (void)std::remove(temporary.c_str());
}

bool CreateReplacement(const std::string& destination, ReplacementFile* file,
                       std::string* error) {
  file->destination = destination;
  if (!FollowLinks(destination, &file->target)) {
    *error = SystemError("cannot create", destination, errno);
    return false;
  }
  struct stat status;
  const bool exists = stat(file->target.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) {
    *error = SystemError("cannot create", destination, errno);
    return false;
  }
  if (exists) {
    if ((status.st_mode & S_IFMT) == S_IFDIR) {
      *error = SystemError("cannot replace", destination, EISDIR);
      return false;
    }
    if ((status.st_mode & S_IFMT) != S_IFREG) {
      *error = "cannot replace '" + destination + "': not a regular file";
      return false;
    }
    if (!MayWrite(file->target)) {
      *error = SystemError("cannot replace", destination, errno);
      return false;
    }
  }

  std::string temporary;
  file->stream = CreateTemporary(file->target, &temporary);
  if (file->stream == nullptr) {
    *error = SystemError("cannot create", destination, errno);
    return false;
  }
  file->temporary = temporary;
#ifndef _WIN32
  // A new bank keeps the usual mode it was created with; a replaced one
  // keeps its own.
  if (exists && fchmod(fileno(file->stream), status.st_mode & 07777) != 0) {
    *error = SystemError("cannot create", destination, errno);
    return false;
  }
#endif
  // Without its large buffer the stream still writes correctly, only slower.
  (void)std::setvbuf(file->stream,
                     PageAlignedBlock(&file->buffer, kWriteBufferSize), _IOFBF,
                     kWriteBufferSize);
  return true;
}

bool WriteReplacement(ReplacementFile* file, const void* data, std::size_t size,
                      std::string* error) {
  if (std::fwrite(data, 1, size, file->stream) == size) return true;
  *error = SystemError("cannot write", file->destination, errno);
  return false;
}

bool CommitReplacement(ReplacementFile* file, std::string* error) {
  const bool flushed = std::fflush(file->stream) == 0;
  const int flush_error = errno;
  // Closed either way: a failed close may also mean lost data.
  const bool closed = std::fclose(file->stream) == 0;
  file->stream = nullptr;
  if (!flushed || !closed) {
    *error = SystemError("cannot write", file->destination,
                         flushed ? errno : flush_error);
    return false;
  }
  if (!RenameOver(file->temporary, file->target)) {
    *error = SystemError("cannot replace", file->destination, errno);
    return false;
  }
  file->temporary.clear();
  return true;
}

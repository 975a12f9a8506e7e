#include "replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "file.h"

namespace {

// Large writes: a bank of many small clips leaves in few system calls.
constexpr std::size_t kWriteBufferSize = std::size_t{256} * 1024;
// As the kernel's own limit on links followed in one lookup.
constexpr int kMaxLinksFollowed = 40;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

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

mode_t NewFileMode() {
  // umask can only be read by setting it; it never fails.
  const mode_t mask = umask(0);
  (void)umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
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
  mode_t mode;
  struct stat status;
  if (stat(file->target.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      *error = SystemError("cannot replace", destination, EISDIR);
      return false;
    }
    if (!S_ISREG(status.st_mode)) {
      *error = "cannot replace '" + destination + "': not a regular file";
      return false;
    }
    if (faccessat(AT_FDCWD, file->target.c_str(), W_OK, AT_EACCESS) != 0) {
      *error = SystemError("cannot replace", destination, errno);
      return false;
    }
    mode = status.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode = NewFileMode();
  } else {
    *error = SystemError("cannot create", destination, errno);
    return false;
  }

  const std::size_t slash = file->target.rfind('/');
  const std::string base = slash == std::string::npos
                               ? file->target
                               : file->target.substr(slash + 1);
  std::string name = FolderOf(file->target) + "." + base + ".XXXXXX";
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) {
    *error = SystemError("cannot create", destination, errno);
    return false;
  }
  file->temporary = name;
  if (fchmod(descriptor, mode) != 0) {
    *error = SystemError("cannot create", destination, errno);
    close(descriptor);
    return false;
  }
  file->stream = fdopen(descriptor, "wb");
  if (file->stream == nullptr) {
    *error = SystemError("cannot create", destination, errno);
    close(descriptor);
    return false;
  }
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
  if (std::rename(file->temporary.c_str(), file->target.c_str()) != 0) {
    *error = SystemError("cannot replace", file->destination, errno);
    return false;
  }
  file->temporary.clear();
  return true;
}

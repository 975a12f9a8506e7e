// The host calls of Windows, where DOS names are at home: the file system
// ignores case, '\\' separates folders, and there are no POSIX modes or
// links to keep.
#define WIN32_LEAN_AND_MEAN
#include <direct.h>
#include <windows.h>

#include <cerrno>
#include <csignal>

#include "host.h"
#include "host_internal.h"

const bool kHostMatchesDosNames = true;
const char kFolderSeparators[] = "/\\";

namespace {

int ErrnoOfLastError() {
  switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    default:
      return EIO;
  }
}

// The rename is on the disk when MoveFileEx returns.
bool MoveFile(const std::string& from, const std::string& to, DWORD flags) {
  if (MoveFileExA(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH) !=
      0) {
    return true;
  }
  errno = ErrnoOfLastError();
  return false;
}

// The C runtime gives a descriptor's handle as a number.
HANDLE HandleOf(int fd) {
  const intptr_t number = _get_osfhandle(fd);
  return reinterpret_cast<HANDLE>(number);  // NOLINT(*-no-int-to-ptr)
}

}  // namespace

std::uint64_t ProcessNumber() { return GetCurrentProcessId(); }

std::vector<int> EndingSignals() { return {SIGINT, SIGTERM}; }

std::vector<int> IgnoredSignals() { return {}; }

bool RewindAndEmpty(int source, int destination) {
  return _lseeki64(source, 0, SEEK_SET) == 0 && _chsize_s(destination, 0) == 0;
}

ReadDescriptor OpenForReading(const std::string& path) {
  ReadDescriptor fd(open(path.c_str(), O_RDONLY | O_BINARY));
  PathStatus status;
  if (!fd && errno == EACCES && StatusOf(path, &status) && status.is_folder) {
    errno = EISDIR;
  }
  return fd;
}

bool CreateFolder(const std::string& path) { return _mkdir(path.c_str()) == 0; }

bool IdentityOf(int fd, FileIdentity* identity) {
  // stat gives no inode number here: the volume's serial and the file's
  // index tell files apart.
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(HandleOf(fd), &information) == 0) {
    errno = ErrnoOfLastError();
    return false;
  }
  identity->volume = information.dwVolumeSerialNumber;
  identity->file = std::uint64_t{information.nFileIndexHigh} << 32 |
                   information.nFileIndexLow;
  return true;
}

// Windows links are rare and not followed: the destination is the target.
bool FollowLinks(const std::string& path, std::string* target,
                 std::string* /*refused*/) {
  *target = path;
  return true;
}

bool MayWrite(const std::string& path) {
  // A read-only file can't be renamed over.
  return _access(path.c_str(), 2) == 0;
}

bool MayReplaceIn(const std::string& /*path*/) { return true; }

std::string TemporaryFolder() {
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH) return "";
  return std::string(folder, length);
}

int CreateUnnamed(const std::string& /*folder*/) {
  return -1;  // Windows has no unnamed files
}

bool NameTemporary(int /*fd*/, const std::string& /*path*/) {
  errno = ENOSYS;  // temporaries are always named here
  return false;
}

bool SetMode(int /*fd*/, unsigned /*mode*/) { return true; }

bool SyncData(int fd) {
  if (FlushFileBuffers(HandleOf(fd)) != 0) return true;
  errno = ErrnoOfLastError();
  return false;
}

bool RenameOver(const std::string& from, const std::string& to) {
  return MoveFile(from, to, MOVEFILE_REPLACE_EXISTING);
}

bool RenameNew(const std::string& from, const std::string& to) {
  return MoveFile(from, to, 0);
}

bool SyncFolder(const std::string& /*folder*/) {
  return true;  // MOVEFILE_WRITE_THROUGH did it
}

// The host calls of POSIX hosts: Linux, the BSDs, macOS.
#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "host.h"
#include "host_internal.h"

const bool kHostMatchesDosNames = false;
const char kFolderSeparators[] = "/";

namespace {

// As the kernel's own limit on links followed in one lookup.
constexpr int kMaxLinksFollowed = 40;

// The name under which the kernel shows descriptor fd.
std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// True when the link at path, with status link, sits in a sticky,
// world-writable folder and belongs to neither the user nor the folder.
bool IsPlantedLink(const std::string& path, const struct stat& link) {
  struct stat shared {};
  if (stat(OpenableFolder(FolderOf(path)).c_str(), &shared) != 0) return false;
  const bool sticky_and_open =
      (shared.st_mode & S_ISVTX) != 0 && (shared.st_mode & S_IWOTH) != 0;
  return sticky_and_open && link.st_uid != geteuid() &&
         link.st_uid != shared.st_uid;
}

}  // namespace

#ifdef O_TMPFILE
// Unnamed where the file system allows it, and nameable later through
// /proc; a crash or kill -9 then leaves nothing behind. Whether /proc shows
// descriptors is asked once a run.
int CreateUnnamed(const std::string& folder) {
  static bool proc_checked = false;
  static bool proc_shows_descriptors = false;
  const int unnamed = open(OpenableFolder(folder).c_str(),
                           O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (unnamed < 0) return -1;
  if (!proc_checked) {
    proc_shows_descriptors = access(DescriptorPath(unnamed).c_str(), F_OK) == 0;
    proc_checked = true;
  }
  if (proc_shows_descriptors) return unnamed;
  CloseDiscarded(unnamed);
  return -1;
}
#else
int CreateUnnamed(const std::string& /*folder*/) { return -1; }
#endif

int OpenPath(const std::string& path, int flags, int mode) {
  return open(path.c_str(), flags, mode);
}

int RemovePath(const char* path) { return unlink(path); }

bool ListFolder(const std::string& folder, std::vector<std::string>* names) {
  DIR* const listing = opendir(OpenableFolder(folder).c_str());
  if (listing == nullptr) return false;
  std::vector<std::string> listed;
  for (;;) {
    errno = 0;  // readdir tells its end from a failure by errno alone
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
      listed.emplace_back(name);
    }
  }
  const int error_number = errno;
  (void)closedir(listing);
  if (error_number != 0) {
    errno = error_number;  // a listing cut short is no listing
    return false;
  }
  *names = std::move(listed);
  return true;
}

void ShowOutputAsUtf8() {}

std::vector<std::string> CommandLine(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

int StatPath(const std::string& path, unsigned* mode, std::uint64_t* size) {
  struct stat info {};
  const int result = stat(path.c_str(), &info);
  *mode = static_cast<unsigned>(info.st_mode);
  *size = static_cast<std::uint64_t>(info.st_size);
  return result;
}

IoResult ReadAtOffset(int fd, std::uint64_t offset, void* data, IoCount size) {
  return pread(fd, data, size, static_cast<off_t>(offset));
}

std::uint64_t ProcessNumber() { return static_cast<std::uint64_t>(getpid()); }

std::size_t OpenFilesAllowed() {
  // POSIX promises twenty; a host that can't tell is taken at that.
  constexpr std::size_t kLeastAllowed = 20;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return kLeastAllowed;
  if (limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > std::numeric_limits<std::size_t>::max()) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::vector<int> EndingSignals() { return {SIGINT, SIGTERM, SIGHUP}; }

std::vector<int> IgnoredSignals() { return {SIGPIPE, SIGXFSZ}; }

bool RewindAndEmpty(int source, int destination) {
  return lseek(source, 0, SEEK_SET) == 0 && ftruncate(destination, 0) == 0;
}

ReadDescriptor OpenForReading(const std::string& path) {
  return ReadDescriptor(OpenPath(path, O_RDONLY | O_CLOEXEC, 0));
}

ReadDescriptor OpenWithoutWaiting(const std::string& path) {
  ReadDescriptor file(OpenPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
  // Reads wait as usual from here on; a regular file never waits anyway.
  const int flags = file ? fcntl(file.get(), F_GETFL) : -1;
  if (flags >= 0) (void)fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

bool CreateFolder(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0;
}

bool FollowLinks(const std::string& path, std::string* target,
                 std::string* refused) {
  std::string current = path;
  for (int links = 0; links <= kMaxLinksFollowed; ++links) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0) {
      if (errno != ENOENT) return false;
      *target = current;
      return true;
    }
    if (!S_ISLNK(status.st_mode)) {
      *target = current;
      return true;
    }
    if (IsPlantedLink(current, status)) {
      *refused = current;
      errno = EACCES;
      return false;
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

bool IdentityOf(int fd, FileIdentity* identity) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  identity->volume = static_cast<std::uint64_t>(status.st_dev);
  identity->file = static_cast<std::uint64_t>(status.st_ino);
  return true;
}

bool IdentityOfPath(const std::string& path, FileIdentity* identity) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  identity->volume = static_cast<std::uint64_t>(status.st_dev);
  identity->file = static_cast<std::uint64_t>(status.st_ino);
  return true;
}

bool MayWrite(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool MayCreateIn(const std::string& folder) {
  return faccessat(AT_FDCWD, OpenableFolder(folder).c_str(), W_OK | X_OK,
                   AT_EACCESS) == 0;
}

bool MayReplaceIn(const std::string& path) {
  const std::string folder = OpenableFolder(FolderOf(path));
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return false;
  }
  struct stat shared {};
  struct stat file {};
  if (stat(folder.c_str(), &shared) != 0 || (shared.st_mode & S_ISVTX) == 0) {
    return true;  // a folder that isn't sticky lets any writer rename
  }
  // In a sticky folder only the file's owner, the folder's or root may.
  const uid_t user = geteuid();
  return user == 0 || shared.st_uid == user ||
         (stat(path.c_str(), &file) == 0 && file.st_uid == user);
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string name = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  if (name.back() != '/') name += '/';
  return name;
}

bool NameTemporary(int fd, const std::string& path) {
  return linkat(AT_FDCWD, DescriptorPath(fd).c_str(), AT_FDCWD, path.c_str(),
                AT_SYMLINK_FOLLOW) == 0;
}

bool SetMode(int fd, unsigned mode) {
  if (fchmod(fd, static_cast<mode_t>(mode)) == 0) return true;
  // A file system without modes (FAT through FUSE, say) lacks the call or
  // refuses it even for the file that this process made and owns: the
  // file is as good without. Another refusal stands.
  if (errno == ENOSYS || errno == ENOTSUP || errno == EOPNOTSUPP) return true;
  struct stat status {};
  const int refused = errno;
  if (refused == EPERM && fstat(fd, &status) == 0 &&
      status.st_uid == geteuid()) {
    return true;
  }
  errno = refused;
  return false;
}

bool SyncData(int fd) {
#ifdef __APPLE__
  return fsync(fd) == 0;  // macOS has no fdatasync
#else
  return fdatasync(fd) == 0;
#endif
}

bool SyncFileSystem(int fd) {
#ifdef __linux__
  return syncfs(fd) == 0;
#else
  (void)fd;
  errno = ENOSYS;
  return false;
#endif
}

void StartWriteback(int fd) {
#ifdef __linux__
  (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

bool RenameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RenameNew(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  // In one step, where the file system can.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  // A second name that must be new, then the first one goes.
  if (link(from.c_str(), to.c_str()) == 0) return unlink(from.c_str()) == 0;
  // A fresh file has one name, so EMLINK here means no links at all, as
  // emscripten's in-memory files say.
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP &&
      errno != EMLINK) {
    return false;
  }
  // A file system without links (FAT, memory): the name is taken with an empty
  // file of this run's own, which the new file then replaces; a crash in
  // between leaves that empty file under the name.
  const int taken =
      open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (taken < 0) return false;
  CloseDiscarded(taken);
  if (RenameOver(from, to)) return true;
  const int error_number = errno;
  (void)unlink(to.c_str());  // the empty file, which is this run's
  errno = error_number;
  return false;
}

bool SyncFolder(const std::string& folder) {
  const int fd = open(OpenableFolder(folder).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  const int error_number = errno;
  CloseDiscarded(fd);
  errno = error_number;
  return synced;
}

/*
 * Wraps the system's calls on files, folders, links and signals, so that callers see the same
 * functions on Windows and POSIX and mostly learn of failures from the result and errno. To
 * replace a file, FollowLinks finds the destination, CreateTemporary opens a new file, WriteAll
 * and SyncData fill it, RenameOver, RenameNew or NameTemporary gives it its final name, and
 * SyncFolder makes that name durable. OpenForRewrite and CopyInto overwrite a file in place
 * instead. RemoveOnSignal shares one path with the signal handler, which deletes that file when a
 * signal ends the run.
 */
#include "host.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace {

// The block in which CopyInto moves a file.
constexpr std::size_t kCopyBlockSize = std::size_t{256} * 1024;

#ifdef _WIN32
constexpr char kSeparators[] = "/\\";
#else
constexpr char kSeparators[] = "/";
#endif

// The path a signal handler removes; set and cleared by RemoveOnSignal.
std::atomic<const char*> path_to_remove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free,
              "a signal handler may read it");

// The default action is restored before raise; otherwise the raised signal would enter this
// handler again instead of ending the process.
extern "C" void RemoveAndDie(int signal_number) {
  // Only async-signal-safe calls: unlink, signal and raise.
  const char* path = path_to_remove.load();
#ifdef _WIN32
  if (path != nullptr) (void)_unlink(path);
#else
  if (path != nullptr) (void)unlink(path);
#endif
  (void)std::signal(signal_number, SIG_DFL);
  (void)std::raise(signal_number);  // delivered, by default, on return
}

// Six letters that differ from call to call and from process to process.
std::string RandomLetters() {
  static const char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::uint64_t state = 0;
  if (state == 0) {
    const auto now = static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count());
#ifdef _WIN32
    const auto process = static_cast<std::uint64_t>(GetCurrentProcessId());
#else
    const auto process = static_cast<std::uint64_t>(getpid());
#endif
    // The lowest bit keeps the state from being 0, a value that the shifts below never leave. From
    // any other value they never reach 0 either, so the seeding runs once.
    state = (now ^ process << 40) | 1;
  }
  std::string letters;
  for (int i = 0; i < 6; ++i) {
    state ^= state << 13;  // xorshift64
    state ^= state >> 7;
    state ^= state << 17;
    letters += kLetters[state % (sizeof kLetters - 1)];
  }
  return letters;
}

#ifdef _WIN32

// Unlisted errors become EIO. Call it straight after the failed call, since a later one may
// replace the last error.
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

// Write-through returns once the move is on the disk, which SyncFolder relies on.
bool MoveFile(const std::string& from, const std::string& to, DWORD flags) {
  if (MoveFileExA(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  errno = ErrnoOfLastError();
  return false;
}

#else

// The name under which the kernel shows descriptor fd.
std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

#endif

}  // namespace

ReadDescriptor::~ReadDescriptor() {
  if (fd_ >= 0) CloseDiscarded(fd_);
}

ReadDescriptor OpenForReading(const std::string& path) {
  ReadDescriptor fd(open(path.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC));
#ifdef _WIN32
  PathStatus status;
  if (!fd && errno == EACCES && StatusOf(path, &status) && status.is_folder) {
    errno = EISDIR;
  }
#endif
  return fd;
}

// May give fewer bytes than asked before the end of the file; only success with *got at 0 marks
// the end, provided size isn't 0.
bool ReadSome(int fd, void* data, std::size_t size, std::size_t* got) {
  while (true) {
#ifdef _WIN32
    constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
    const int n =
        _read(fd, data,
              static_cast<unsigned>(size < kMostPerCall ? size : kMostPerCall));
#else
    const ssize_t n = read(fd, data, size);
#endif
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

// A file that ends early is no error: a 44-byte request on 10 remaining bytes gives true with *got
// at 10, so callers must compare the count.
bool ReadFully(int fd, void* data, std::size_t size, std::size_t* got) {
  *got = 0;
  auto* next = static_cast<unsigned char*>(data);
  while (*got < size) {
    std::size_t n = 0;
    if (!ReadSome(fd, next + *got, size - *got, &n)) return false;
    if (n == 0) break;
    *got += n;
  }
  return true;
}

// Pipes, terminals and folders give false without setting errno, and *size keeps its old value.
bool RegularFileSize(int fd, std::uint64_t* size) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || (status.st_mode & S_IFMT) != S_IFREG) {
    return false;
  }
  *size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

// A missing file is an answer, not a failure: true with exists left false. stat follows links, so
// a link whose target is gone counts as missing too.
bool StatusOf(const std::string& path, PathStatus* status) {
  *status = PathStatus();
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT;
  status->exists = true;
  status->is_folder = (info.st_mode & S_IFMT) == S_IFDIR;
  status->is_regular = (info.st_mode & S_IFMT) == S_IFREG;
  status->mode = static_cast<unsigned>(info.st_mode) & 07777u;
  return true;
}

// Tries first and looks afterwards, so a folder that another process makes in between still counts
// as success. Anything else of that name gives ENOTDIR.
bool MakeFolder(const std::string& path) {
#ifdef _WIN32
  if (_mkdir(path.c_str()) == 0) return true;
#else
  if (mkdir(path.c_str(), 0777) == 0) return true;
#endif
  if (errno != EEXIST) return false;
  PathStatus status;
  if (!StatusOf(path, &status)) return false;
  if (status.is_folder) return true;
  errno = ENOTDIR;
  return false;
}

// Keeps the separator so that a file name can be appended: "a/b.txt" gives "a/" and "/b.txt" gives
// "/". A bare name gives "", which the callers here open as ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

#ifdef _WIN32

// Windows links are rare and not followed: the destination is the target.
bool FollowLinks(const std::string& path, std::string* target,
                 std::string* refused) {
  refused->clear();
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

#else

namespace {

// As the kernel's own limit on links followed in one lookup.
constexpr int kMaxLinksFollowed = 40;

// True when the link at path, with status link, sits in a sticky,
// world-writable folder and belongs to neither the user nor the folder.
bool IsPlantedLink(const std::string& path, const struct stat& link) {
  const std::string folder = FolderOf(path);
  struct stat shared {};
  if (stat(folder.empty() ? "." : folder.c_str(), &shared) != 0) return false;
  const bool sticky_and_open =
      (shared.st_mode & S_ISVTX) != 0 && (shared.st_mode & S_IWOTH) != 0;
  // Anyone may create links in such a folder, /tmp for one, so a stranger's link there must not
  // choose where the user's output goes.
  return sticky_and_open && link.st_uid != geteuid() &&
         link.st_uid != shared.st_uid;
}

}  // namespace

// Stops at the first name that is no link or doesn't exist, so a dangling link yields the place
// where its file would be created. Forty links may be followed; a 41st ends in ELOOP. *refused is
// set only for a planted link, which tells that EACCES from one given by lstat.
bool FollowLinks(const std::string& path, std::string* target,
                 std::string* refused) {
  refused->clear();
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
      // A relative link counts from the folder that holds it: "out/a" pointing to "../b" becomes
      // "out/../b".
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

// Renaming changes the folder, not the file, so the folder's write and search rights count here
// and the file's own mode doesn't.
bool MayReplaceIn(const std::string& path) {
  std::string folder = FolderOf(path);
  if (folder.empty()) folder = ".";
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

#endif

// Adds no separator, so folder must be empty or end in one: "out/" and "a.bin" give "out/.a.bin."
// and six letters.
std::string TemporaryName(const std::string& folder, const std::string& base) {
  return folder + "." + base + "." + RandomLetters();
}

// An open descriptor with *name empty is an unnamed file, to be named by NameTemporary; with *name
// set, it is a file that the caller must rename or remove. A refused unnamed file just leads on to
// the named kind, so -1 comes with the errno of the last named attempt.
int CreateTemporary(const std::string& folder, const std::string& base,
                    std::string* name) {
  name->clear();
#ifdef O_TMPFILE
  // Unnamed where the file system allows it, and nameable later through
  // /proc; a crash or kill -9 then leaves nothing behind.
  // Whether /proc shows descriptors is asked once a run.
  static bool proc_checked = false;
  static bool proc_shows_descriptors = false;
  const int unnamed = open(folder.empty() ? "." : folder.c_str(),
                           O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (unnamed >= 0) {
    if (!proc_checked) {
      proc_shows_descriptors =
          access(DescriptorPath(unnamed).c_str(), F_OK) == 0;
      proc_checked = true;
    }
    // Without /proc, NameTemporary could not give the file a name, so it is dropped for a named
    // one.
    if (proc_shows_descriptors) return unnamed;
    CloseDiscarded(unnamed);
  }
#endif
  for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
    *name = TemporaryName(folder, base);
    const int fd = open(name->c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  const int error_number = errno;
  name->clear();
  errno = error_number;
  return -1;
}

bool NameTemporary(int fd, const std::string& path) {
#ifdef _WIN32
  (void)fd;
  (void)path;
  errno = ENOSYS;  // temporaries are always named there
  return false;
#else
  // The /proc entry is itself a link, and AT_SYMLINK_FOLLOW makes linkat name the open file behind
  // it. An existing path fails with EEXIST.
  return linkat(AT_FDCWD, DescriptorPath(fd).c_str(), AT_FDCWD, path.c_str(),
                AT_SYMLINK_FOLLOW) == 0;
#endif
}

bool SetMode(int fd, unsigned mode) {
#ifdef _WIN32
  (void)fd;
  (void)mode;
  return true;
#else
  return fchmod(fd, static_cast<mode_t>(mode)) == 0;
#endif
}

// write may take only part: 5 of 8 bytes move next by 5 and leave 3 for the next turn. Size 0
// succeeds without a call.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
#ifdef _WIN32
    constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
    const int written = _write(
        fd, next,
        static_cast<unsigned>(size < kMostPerCall ? size : kMostPerCall));
#else
    const ssize_t written = write(fd, next, size);
#endif
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;  // no progress and no reason
      return false;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool SyncData(int fd) {
#ifdef _WIN32
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (FlushFileBuffers(handle)) return true;
  errno = ErrnoOfLastError();
  return false;
#elif defined(__APPLE__)
  return fsync(fd) == 0;
#else
  return fdatasync(fd) == 0;
#endif
}

// Some file systems report a failed write only at close, so this result counts. The descriptor
// must not be closed again, whatever the result is.
bool CloseWritten(int fd) {
#ifdef _WIN32
  return _close(fd) == 0;
#else
  // Linux closes the descriptor even when close is interrupted; the data
  // was synced before.
  return close(fd) == 0 || errno == EINTR;
#endif
}

void CloseDiscarded(int fd) {
#ifdef _WIN32
  (void)_close(fd);
#else
  (void)close(fd);  // nothing of it is kept
#endif
}

bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFile(from, to, MOVEFILE_REPLACE_EXISTING);
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Unlike RenameOver, this fails with EEXIST when the new name is taken; a plain rename on POSIX
// would replace that file.
bool RenameNew(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFile(from, to, 0);
#else
  // A second name that must be new, then the first one goes.
  return link(from.c_str(), to.c_str()) == 0 && unlink(from.c_str()) == 0;
#endif
}

bool SyncFolder(const std::string& folder) {
#ifdef _WIN32
  (void)folder;  // MOVEFILE_WRITE_THROUGH did it
  return true;
#else
  const int fd =
      open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Syncing a file doesn't cover its entry in the folder, so without this a crash could lose a new
  // name.
  const bool synced = fsync(fd) == 0;
  const int error_number = errno;
  CloseDiscarded(fd);
  errno = error_number;
  return synced;
#endif
}

// Neither creates nor truncates: the old contents stay until CopyInto cuts them off.
int OpenForRewrite(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_BINARY | O_CLOEXEC);
}

// The rewind comes first, so a source that can't seek, such as a pipe, fails before the
// destination loses anything. The destination's position isn't moved and must be at 0, as
// OpenForRewrite leaves it. The two must be different files, since truncating comes before
// reading. A source of 600 KiB usually goes in blocks of 256, 256 and 88 KiB, then a read of 0
// ends the loop.
bool CopyInto(int source, int destination) {
#ifdef _WIN32
  if (_lseeki64(source, 0, SEEK_SET) != 0 || _chsize_s(destination, 0) != 0) {
    return false;
  }
#else
  if (lseek(source, 0, SEEK_SET) != 0 || ftruncate(destination, 0) != 0) {
    return false;
  }
#endif
  std::vector<char> block(kCopyBlockSize);
  for (std::size_t got = 0;;) {
    if (!ReadSome(source, block.data(), block.size(), &got)) return false;
    if (got == 0) break;
    if (!WriteAll(destination, block.data(), got)) return false;
  }
  return SyncData(destination);
}

bool RemoveFile(const std::string& path) {
  return std::remove(path.c_str()) == 0;
}

bool StandardOutputIsTerminal() {
#ifdef _WIN32
  return _isatty(1) != 0;
#else
  return isatty(1) != 0;
#endif
}

// Keeps the pointer, not a copy, so the string must stay alive and unchanged until a call with
// null or another path.
void RemoveOnSignal(const char* path) { path_to_remove.store(path); }

void SetUpSignals() {
#ifdef SIGHUP
  const std::initializer_list<int> ending = {SIGINT, SIGTERM, SIGHUP};
#else
  const std::initializer_list<int> ending = {SIGINT, SIGTERM};
#endif
  for (const int signal_number : ending) {
    // A signal that the run was started to ignore (nohup) stays ignored.
    if (std::signal(signal_number, RemoveAndDie) == SIG_IGN) {
      (void)std::signal(signal_number, SIG_IGN);
    }
  }
#ifdef SIGPIPE
  (void)std::signal(SIGPIPE, SIG_IGN);  // writes fail with EPIPE instead
#endif
#ifdef SIGXFSZ
  (void)std::signal(SIGXFSZ, SIG_IGN);  // writes fail with EFBIG instead
#endif
}

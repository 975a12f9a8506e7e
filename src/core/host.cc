// The host calls that read the same on every host.
#include "host.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_internal.h"

namespace {

// The block in which CopyInto moves a file.
constexpr std::size_t kCopyBlockSize = std::size_t{256} * 1024;

// A read or write of size bytes as one call takes it: larger requests go
// in pieces where the host's count is narrower.
IoCount PerCall(std::size_t size) {
  return static_cast<IoCount>(std::min(size, kMostPerCall));
}

// The path a signal handler removes; set and cleared by RemoveOnSignal.
std::atomic<const char*> path_to_remove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free,
              "a signal handler may read it");

// Set while ending signals are deferred; then the first one to come.
std::atomic<bool> deferring{false};
std::atomic<int> deferred_signal{0};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "a signal handler may set them");

// What a signal that ends the run tells, set by TellOnSignal.
std::atomic<const char*> program_told{nullptr};
std::atomic<bool> told_nothing{false};
std::atomic<const char*> words_told{nullptr};

// Writes text to standard error, from a signal handler.
void WriteFromHandler(const char* text) {
  std::size_t size = 0;
  while (text[size] != '\0') ++size;
  (void)WriteAll(2, text, size);
}

// Tells that the run ends by signal_number, the second of its ending
// signals where second is set, as TellOnSignal says.
void TellEnd(int signal_number, bool second) {
  if (told_nothing.load()) return;
  const char* program = program_told.load();
  const char* words = words_told.load();
  if (program == nullptr || words == nullptr) return;
  const char* name = signal_number == SIGINT    ? "SIGINT"
                     : signal_number == SIGTERM ? "SIGTERM"
#ifdef SIGHUP
                     : signal_number == SIGHUP ? "SIGHUP"
#endif
                                               : "a signal";
  WriteFromHandler(program);
  WriteFromHandler(second ? ": stopped by a second " : ": stopped by ");
  WriteFromHandler(name);
  WriteFromHandler(words);
  WriteFromHandler("\n");
}

extern "C" void RemoveAndDie(int signal_number) {
  // Only async-signal-safe calls: atomics, write, unlink, signal and raise.
  int none = 0;
  if (deferring.load() &&
      deferred_signal.compare_exchange_strong(none, signal_number)) {
    // For the second one: a host may have reset the handler for this call.
    (void)Catch(signal_number, RemoveAndDie);
    return;  // the run stops at a point of its own
  }
  const char* path = path_to_remove.load();
  if (path != nullptr) (void)RemovePath(path);
  TellEnd(signal_number, deferring.load());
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
    state = (now ^ ProcessNumber() << 40) | 1;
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

}  // namespace

ReadDescriptor::~ReadDescriptor() {
  if (fd_ < 0) return;
  ForgetInput(fd_);
  CloseDiscarded(fd_);
}

bool ReadSome(int fd, void* data, std::size_t size, std::size_t* got) {
  while (true) {
    const auto n = read(fd, data, PerCall(size));
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return true;
    }
    // A named pipe's read waits for its writer where the run says so; a
    // read that waits gives way to a signal noted meanwhile.
    if (errno == EAGAIN && AwaitInput(fd)) continue;
    if (errno != EINTR || EndingSignalNoted()) return false;
  }
}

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

bool ReadFullyAt(int fd, std::uint64_t offset, void* data, std::size_t size,
                 std::size_t* got) {
  *got = 0;
  auto* next = static_cast<unsigned char*>(data);
  while (*got < size) {
    const IoResult n =
        ReadAtOffset(fd, offset + *got, next + *got, PerCall(size - *got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return true;
}

bool RegularFileSize(int fd, std::uint64_t* size) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  if ((status.st_mode & S_IFMT) != S_IFREG) {
    errno = EINVAL;
    return false;
  }
  *size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

bool IsDevice(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  const auto type = status.st_mode & S_IFMT;
#ifdef S_IFBLK
  if (type == S_IFBLK) return true;
#endif
  return type == S_IFCHR;
}

namespace {

// A status from what stat or lstat of path gave (result), as StatusOf says.
bool StatusFrom(int result, const RawStatus& raw, PathStatus* status) {
  if (result != 0) {
    if (errno != ENOENT) return false;  // *status as it was
    *status = PathStatus();
    return true;
  }
  *status = PathStatus();
  status->exists = true;
  status->is_folder = (raw.mode & S_IFMT) == S_IFDIR;
  status->is_regular = (raw.mode & S_IFMT) == S_IFREG;
  status->mode = raw.mode & 07777u;
  status->size = raw.size;
  status->owner = raw.owner;
  status->links = raw.links;
  status->identity = raw.identity;
  status->identified = raw.identified;
  return true;
}

}  // namespace

bool StatusOf(const std::string& path, PathStatus* status) {
  RawStatus raw;
  const int result = StatPath(path, &raw);
  return StatusFrom(result, raw, status);
}

bool StatusOfEntry(const std::string& path, PathStatus* status) {
  RawStatus raw;
  const int result = StatPathEntry(path, &raw);
  return StatusFrom(result, raw, status);
}

bool ModeToKeep(const PathStatus& status, int made, int* mode) {
  // Set-user-ID, set-group-ID and sticky are the owner's to give, and the
  // other bits the owner's to choose.
  struct stat ours {};
  if (fstat(made, &ours) != 0) return false;
  *mode = static_cast<std::uint64_t>(ours.st_uid) == status.owner
              ? static_cast<int>(status.mode & 0777u)
              : -1;
  return true;
}

namespace {
std::atomic<WaitNotice> wait_notice{nullptr};
}  // namespace

void SetWaitNotice(void (*notice)(Waiting what, const std::string& path)) {
  wait_notice.store(notice);
}

WaitNotice CurrentWaitNotice() { return wait_notice.load(); }

std::string FolderOf(const std::string& path) {
  return path.substr(0, FolderLength(path));
}

std::string OpenableFolder(const std::string& folder) {
  return folder.empty() ? "." : folder;
}

std::string FolderNamed(const std::string& folder) {
  if (folder.empty()) return ".";
  const bool trailing =
      folder.size() > 1 && FolderLength(folder) == folder.size();
  return trailing ? folder.substr(0, folder.size() - 1) : folder;
}

bool MakeFolder(const std::string& path) {
  if (CreateFolder(path)) return true;
  if (errno != EEXIST) return false;
  PathStatus status;
  if (!StatusOf(path, &status)) return false;
  if (status.is_folder) return true;
  errno = ENOTDIR;
  return false;
}

bool MakeFolders(const std::string& path) {
  // Each folder on the way, by the separators of the host, ends before one.
  for (std::size_t end = path.find_first_of(kFolderSeparators, 1);
       end != std::string::npos;
       end = path.find_first_of(kFolderSeparators, end + 1)) {
    const std::string folder = path.substr(0, end);
    if (folder.back() != ':' && !MakeFolder(folder)) return false;
  }
  return MakeFolder(path);
}

std::string TemporaryName(const std::string& folder, const std::string& base) {
  return folder + "." + base + kTemporaryMark + RandomLetters();
}

namespace {

// Opens a new file under a fresh name in folder, with flags added to the
// ones every temporary has and mode; *name gets its path. -1 with errno set
// if no name is free or the folder refuses.
int CreateNamed(const std::string& folder, const std::string& base, int flags,
                int mode, std::string* name) {
  for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
    std::string candidate = TemporaryName(folder, base);
    const int fd = OpenPath(
        candidate, O_RDWR | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC | flags,
        mode);
    if (fd >= 0) {
      *name = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  return -1;
}

}  // namespace

int CreateTemporary(const std::string& folder, const std::string& base,
                    std::string* name) {
  const int unnamed = CreateUnnamed(folder);
  if (unnamed >= 0) {
    name->clear();
    return unnamed;
  }
  const int fd = CreateNamed(folder, base, 0, 0666, name);
  if (fd < 0) name->clear();
  return fd;
}

int CreateScratch() {
  const std::string folder = TemporaryFolder();
  const int unnamed = CreateUnnamed(folder);
  if (unnamed >= 0) return unnamed;
  std::string name;
  const int fd = CreateNamed(folder, "scratch", O_TEMPORARY, 0600, &name);
  // Where no flag removes it on closing, its name goes now: the file lives
  // on while it is open.
  if (fd >= 0 && O_TEMPORARY == 0) (void)RemovePath(name.c_str());
  return fd;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const std::size_t most =
        EndingSignalNoted() ? WritableSoon(fd, size) : size;
    if (most == 0) return false;
    const auto written = write(fd, next, PerCall(most));
    if (written < 0) {
      // A write that waits (a pipe no one reads) gives way to a signal
      // noted meanwhile; a file's write is never interrupted so.
      if (errno == EINTR && !EndingSignalNoted()) continue;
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

bool CloseWritten(int fd) {
  // Linux closes the descriptor even when close is interrupted, and the
  // data was synced before; Windows is never interrupted.
  return close(fd) == 0 || errno == EINTR;
}

void CloseDiscarded(int fd) {
  (void)close(fd);  // nothing of it is kept
}

int OpenForRewrite(const std::string& path) {
  // A FIFO or a link put in its place meanwhile is not waited on or
  // followed: the file to rewrite is a regular one, links already followed.
  const int fd = OpenPath(
      path, O_WRONLY | O_BINARY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0);
  std::uint64_t size = 0;
  if (fd >= 0 && !RegularFileSize(fd, &size)) {
    CloseDiscarded(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool CopyInto(int source, int destination) {
  if (!RewindAndEmpty(source, destination)) return false;
  std::vector<char> block(kCopyBlockSize);
  // A block of nothing but zero bytes is skipped, not written: the copy of
  // a sparse file takes no more of the disk than the file does.
  std::uint64_t size = 0;
  bool ends_in_hole = false;
  for (std::size_t got = 0;;) {
    if (!ReadSome(source, block.data(), block.size(), &got)) return false;
    if (got == 0) break;
    size += got;
    ends_in_hole = block[0] == 0 &&
                   std::memcmp(block.data(), block.data() + 1, got - 1) == 0;
    if (ends_in_hole ? !SkipBytes(destination, got)
                     : !WriteAll(destination, block.data(), got)) {
      return false;
    }
    // After zeros, a hole of the source's is passed over unread.
    const std::uint64_t data = ends_in_hole ? NextDataAt(source, size) : size;
    if (data > size && (!SkipBytes(source, data - size) ||
                        !SkipBytes(destination, data - size))) {
      return false;
    }
    size = data;
  }
  return (!ends_in_hole || SetFileSize(destination, size)) &&
         SyncData(destination);
}

bool RemoveFile(const std::string& path) {
  return RemovePath(path.c_str()) == 0;
}

void RemoveOnSignal(const char* path) { path_to_remove.store(path); }

void TellOnSignal(const char* program, const char* words) {
  words_told.store(words);
  program_told.store(program);
}

void QuietOnSignal(bool quiet) { told_nothing.store(quiet); }

void DeferEndingSignals() { deferring.store(true); }

bool EndingSignalNoted() { return deferred_signal.load() != 0; }

void ResumeEndingSignals() {
  deferring.store(false);
  const int noted = deferred_signal.load();
  if (noted == 0) return;
  const char* path = path_to_remove.load();
  if (path != nullptr) (void)RemovePath(path);
  TellEnd(noted, false);
  EndBySignal(noted);
}

int DeferredSignal() { return deferred_signal.load(); }

void EndBySignal(int signal_number) {
  RemoveOnSignal(nullptr);
  (void)std::signal(signal_number, SIG_DFL);
  (void)std::raise(signal_number);
  // Where the signal, as the host raises it, does not end the process.
  // cppcheck-suppress unreachableCode ; raise returns where that is so
  std::_Exit(128 + signal_number);
}

std::string SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP:
      return "SIGHUP";
#endif
    default:
      return "signal " + std::to_string(signal_number);
  }
}

void SetUpSignals() {
  for (const int signal_number : EndingSignals()) {
    // A signal that the run was started to ignore (nohup) stays ignored.
    (void)Catch(signal_number, RemoveAndDie);
  }
  for (const int signal_number : IgnoredSignals()) {
    (void)std::signal(signal_number, SIG_IGN);
  }
}

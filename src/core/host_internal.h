// What host.cc, host_posix.cc and host_windows.cc share, and no other file
// sees: the C runtime's headers under their one spelling, and the few
// pieces that each host provides for the common code.
#ifndef SONABIND_CORE_HOST_INTERNAL_H_
#define SONABIND_CORE_HOST_INTERNAL_H_

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

// close, read, write, isatty and unlink, by their POSIX names everywhere;
// read and write take a count of kMostPerCall bytes at most.
#ifdef _WIN32
#include <io.h>
using IoCount = unsigned;
using IoResult = int;
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
#else
#include <unistd.h>
using IoCount = std::size_t;
using IoResult = ssize_t;
constexpr std::size_t kMostPerCall = SIZE_MAX;
#endif

#ifndef O_BINARY
#define O_BINARY 0  // POSIX hosts never translate bytes
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0  // Windows passes no descriptors to programs it starts
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0  // Windows has no waits on opening a file
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0  // nor links that the tools follow
#endif
#ifndef O_TEMPORARY
#define O_TEMPORARY 0  // POSIX hosts remove the name at once instead
#endif

// The characters that end a folder in a path: '/', and '\\' on Windows.
extern const char kFolderSeparators[];

// The length of FolderOf(path), without making it.
std::size_t FolderLength(const std::string& path);

// open(2) of path. Windows takes a path that is UTF-8 as UTF-8 and any
// other in its ANSI code page, through its wide-character calls.
int OpenPath(const std::string& path, int flags, int mode);

// What stat(2) tells of a file, as StatusOf needs it.
struct RawStatus {
  unsigned mode = 0;        // st_mode: the type and the permission bits
  std::uint64_t size = 0;   // st_size
  std::uint64_t owner = 0;  // st_uid
  std::uint64_t links = 1;  // st_nlink
  FileIdentity identity;    // st_dev and st_ino,
  bool identified = false;  // where the host's stat tells them
};

// stat(2) of path, as OpenPath takes it.
int StatPath(const std::string& path, RawStatus* status);

// lstat(2) of path likewise: a link's own status.
int StatPathEntry(const std::string& path, RawStatus* status);

// The wait notice that SetWaitNotice set, or nullptr.
using WaitNotice = void (*)(Waiting what, const std::string& path);
WaitNotice CurrentWaitNotice();

// True once an ending signal has been noted while deferred: a wait then
// gives up with EINTR.
bool EndingSignalNoted();

// Waits for input on fd, a named pipe that OpenForReading opened, whose
// reads do not wait: after a moment the wait notice says so, once for the
// pipe. False with errno EINTR where an ending signal was noted meanwhile,
// and with errno EAGAIN where fd is no such pipe.
bool AwaitInput(int fd);

// Forgets fd, about to be closed, as such a pipe.
void ForgetInput(int fd);

// How many of size bytes a write to fd may take, once an ending signal is
// noted, without waiting long on a reader that takes nothing (no signal
// comes again to end that wait): 0, with errno set, where it would.
std::size_t WritableSoon(int fd, std::size_t size);

// remove(3) of path, as OpenPath takes it; safe in a signal handler on
// POSIX hosts.
int RemovePath(const char* path);

// Reads what one call gives, at most size bytes, from offset on (pread).
IoResult ReadAtOffset(int fd, std::uint64_t offset, void* data, IoCount size);

// A number that tells this process from the others running now.
std::uint64_t ProcessNumber();

// The signals that end a run, which RemoveOnSignal's clean-up precedes.
std::vector<int> EndingSignals();

// Has handler catch signal_number, so that a call that waits returns
// EINTR rather than waiting on where the host can; false, changing
// nothing, where the run was started to ignore it.
bool Catch(int signal_number, void (*handler)(int));

// The signals ignored so that the write they stand for fails instead: a
// broken pipe (EPIPE) and a file size limit (EFBIG), where the host has them.
std::vector<int> IgnoredSignals();

// An unnamed file in folder, for CreateTemporary, or -1 where the host or
// the file system has none.
int CreateUnnamed(const std::string& folder);

// Makes one folder, with the mode a new folder gets.
bool CreateFolder(const std::string& path);

// Moves source back to its first byte and empties destination, for
// CopyInto.
bool RewindAndEmpty(int source, int destination);

// Moves fd's offset size bytes on, over bytes not written: a hole, where
// the file system keeps them, for CopyInto.
bool SkipBytes(int fd, std::uint64_t size);

// Makes fd's file size bytes long, for CopyInto: a hole at its end is
// made part of it.
bool SetFileSize(int fd, std::uint64_t size);

#endif  // SONABIND_CORE_HOST_INTERNAL_H_

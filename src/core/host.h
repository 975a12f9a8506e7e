// What the tools ask of the host, behind plain functions on paths and file
// descriptors: reading, listing folders, following links, write checks,
// temporaries, syncing, replacing a file and the clean-up when a signal
// ends the run. What is the same everywhere is in host.cc; what differs is
// in host_posix.cc and host_windows.cc, one of which is built.
//
// Every function that can fail returns false (or -1, or an empty
// descriptor) with errno set, and touches nothing else: no out-parameter,
// file or folder is changed by a call that fails, unless its comment says
// what is.
#ifndef SONABIND_CORE_HOST_H_
#define SONABIND_CORE_HOST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Owns a descriptor whose closing needs no check, one only read or a
// scratch file (CreateScratch), and closes it with its owner.
class ReadDescriptor {
 public:
  explicit ReadDescriptor(int fd = -1) : fd_(fd) {}
  ReadDescriptor(ReadDescriptor&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
  }
  ReadDescriptor& operator=(ReadDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ReadDescriptor(const ReadDescriptor&) = delete;
  ReadDescriptor& operator=(const ReadDescriptor&) = delete;
  ~ReadDescriptor();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The program's arguments as the user typed them: as they stand on POSIX
// hosts, and in UTF-8 on Windows.
std::vector<std::string> CommandLine(int argc, char** argv);

// True where the host's own lookups ignore case and take '\\' between
// folders (Windows): a name that does not open there is absent in every
// spelling of its case. Each host unit defines it as a constant; the
// browser build's clang-tidy, whose statics are not thread-safe, takes the
// declaration for a dynamic initializer.
extern const bool
    kHostMatchesDosNames;  // NOLINT(bugprone-dynamic-static-initializers)

// What tells one file from another: every name of a file (a link to it,
// or another case on a disk that ignores case) gives the same identity.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.file == b.file;
}

// What a file opened for reading is, as its descriptor tells.
struct OpenedFile {
  FileIdentity identity;
  bool identified = false;  // the host told its identity
  bool regular = false;     // a regular file, of
  std::uint64_t size = 0;   // this size
};

// Why a file that is there was not opened.
enum class Refused {
  kNot,                 // it was not refused
  kAnotherUsersLink,    // a symbolic link that another user planted in a
                        // shared folder (sticky and world-writable), owned by
                        // neither the user nor the folder's owner: as the
                        // kernel's protected_symlinks, but on every machine
  kAnotherUsersPipe,    // a named pipe planted so
  kAnotherUsersFolder,  // a folder of another user's in a shared folder, or
                        // one inside it, which they may put a link in place
                        // of: no run writes there
  kSecondName,          // a second name of a file (a hard link) in a shared
                        // folder, or in another user's: anyone may give any
                        // file one there, where the kernel's
                        // protected_hardlinks is off
  kDevice,              // a name that is a device (Windows' CON, NUL, COM1)
};

struct Refusal {
  Refused why = Refused::kNot;
  std::string path;  // the link, pipe or device refused
};

// Opens path for reading raw bytes, as a run opens a file it is given (a
// list, a clip): an empty descriptor with errno set if it can't, *refusal
// (when given) saying why where a file there was refused (EACCES; ENOENT
// for a device name), and *opened (when given) what was opened. No link or
// named pipe that another user planted in a shared folder is followed or
// read, on any folder of the way. A named pipe of the user's own is read,
// its writer awaited in the open, interruptibly: after a moment the wait
// notice (SetWaitNotice) says what the run waits on; an ending signal
// deferred meanwhile fails the open with EINTR. A folder, which POSIX
// hosts open (its first read then fails with EISDIR) and Windows refuses,
// fails there with EISDIR too.
ReadDescriptor OpenForReading(const std::string& path,
                              OpenedFile* opened = nullptr,
                              Refusal* refusal = nullptr);

// Opens path as OpenForReading does, but never waits for the other end of
// a named pipe or a device, in the open or in its reads (which fail with
// EAGAIN where they would wait): a file that must be regular (a bank that
// is replaced, a backup) is then told by *opened or RegularFileSize, and no
// run hangs on a FIFO in its place.
ReadDescriptor OpenWithoutWaiting(const std::string& path,
                                  OpenedFile* opened = nullptr,
                                  Refusal* refusal = nullptr);

// False with errno EACCES and *refusal set where a folder on the way of
// path (path's own folder, and each folder that path names above it) is
// reached through a link that another user planted in a shared folder, as
// OpenForReading refuses one, or is another user's folder in a shared
// folder (or inside one), which they could put a link in place of while
// the run writes there; true otherwise, and on hosts without links. For a
// file to be written into a folder, or a folder to be made.
bool CheckFoldersOnTheWay(const std::string& path, Refusal* refusal);

// True where no other user can put anything in place of a folder on the
// way of path, so that the path reaches later what it reaches now: a read
// ahead of its turn by the path alone is safe there.
bool PathHoldsStill(const std::string& path);

// True where the link at path is one of the kernel's own (/proc's, as
// /dev/stdin leads to): it names a file that the process has open, not a
// place, so no file is written beside it.
bool IsKernelLink(const std::string& path);

// True where path's folder is shared (sticky and world-writable), or one
// that another user may change: a file there that is not the user's own
// may have been planted for the run to write into.
bool InSharedFolder(const std::string& path);

// What a run waits on.
enum class Waiting {
  kPipeWriter,  // a named pipe's writer, for a file it reads
  kPipeData,    // more from a named pipe's writer, told once for each pipe
  kOtherRun,    // another run, which writes in the same folder
};

// A wait that lasts more than a moment (a second) calls notice once, with
// what it waits on and the path of the pipe or the folder; nullptr: no
// notice. The notice is called from the run's own thread, never from a
// signal handler.
void SetWaitNotice(void (*notice)(Waiting what, const std::string& path));

// Holds the lock of a folder, which one run at a time may hold, until it is
// destroyed or the process ends; a run killed by SIGKILL lets go of it too.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kNone;
  }
  FolderLock& operator=(FolderLock&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();
  bool held() const { return handle_ != kNone; }

 private:
  friend bool LockFolder(const std::string& folder, FolderLock* lock);
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // the host's: a descriptor, or a handle
};

// Waits until this run alone may write in folder (as FolderOf gives it),
// and holds it in *lock: the system's own lock (POSIX hosts lock the
// folder itself with flock; Windows holds a named mutex of the folder's
// identity), so that nothing is left behind. After a moment the wait notice
// says so. True, with no lock held, where the folder's file system keeps
// none. False with errno set where the folder can't be opened, or EINTR
// where an ending signal was deferred meanwhile.
bool LockFolder(const std::string& folder, FolderLock* lock);

// Reads what one call gives, at most size bytes: *got is 0 at the end.
bool ReadSome(int fd, void* data, std::size_t size, std::size_t* got);

// Reads up to size bytes, in as many calls as it takes to fill them or
// reach the end. On a read error *got holds the bytes read before it.
bool ReadFully(int fd, void* data, std::size_t size, std::size_t* got);

// The offset of the first byte at or after offset that the file system
// holds as data, not as a hole of a sparse file; the file's end where only
// a hole is left; offset itself where the host or the file system can't
// tell. Leaves the file's offset where it was.
std::uint64_t NextDataAt(int fd, std::uint64_t offset);

// Reads up to size bytes from offset on, as ReadFully reads from the
// current one; where the file's offset is left is the host's.
bool ReadFullyAt(int fd, std::uint64_t offset, void* data, std::size_t size,
                 std::size_t* got);

// The size of fd's file; false (EINVAL) when it is not a regular file.
bool RegularFileSize(int fd, std::uint64_t* size);

// True when fd is a device (a terminal, /dev/zero, a disk), whose reads
// may never end; false for a file, a pipe, or where fd can't tell.
bool IsDevice(int fd);

// The identity of fd's file.
bool IdentityOf(int fd, FileIdentity* identity);

// What fd's file is: its identity, and its size where it is a regular
// file, in one look where the host allows. False with errno set where the
// host can't say.
bool DescribeDescriptor(int fd, OpenedFile* opened);

// The identity of the file or folder at path, links followed, found
// without opening it for reading (so a FIFO is not waited on).
bool IdentityOfPath(const std::string& path, FileIdentity* identity);

// When a file's data last changed, as its file system keeps it: to the
// nanosecond where it keeps them (100 ns on Windows, 2 s on FAT), from the
// host's own start of time, so that two times of one host compare.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;  // 0 to 999,999,999
};

// True where a is earlier than b.
inline bool operator<(const FileTime& a, const FileTime& b) {
  return a.seconds != b.seconds ? a.seconds < b.seconds
                                : a.nanoseconds < b.nanoseconds;
}

// The time fd's file last changed.
bool ModifiedAt(int fd, FileTime* time);

struct PathStatus {
  bool exists = false;
  bool is_folder = false;
  bool is_regular = false;
  unsigned mode = 0;        // the permission bits, 07777 at most
  std::uint64_t size = 0;   // in bytes
  std::uint64_t owner = 0;  // the user who owns it (0 on hosts without)
  std::uint64_t links = 1;  // its names: more than one where hard linked
  FileIdentity identity;    // the file's (the link's, for an entry's),
  bool identified = false;  // where the host's look tells it
};

// The permission bits that made, a file this run has just made, gets in
// place of the file of that status, into *mode: the file's own, never
// set-user-ID, set-group-ID or sticky, where both have one owner (the user,
// as the file system sees it); -1, the mode a new file gets (0666 less the
// umask), where another user owns it, so that no bit of theirs passes to
// the user's file. False with errno set where made can't tell its owner.
bool ModeToKeep(const PathStatus& status, int made, int* mode);

// The user this run runs as, as PathStatus::owner names owners (0 on hosts
// without owners).
std::uint64_t RunningUser();

// The status of path's own entry, a link's own where it is one (is_regular
// false, then); as StatusOf otherwise.
bool StatusOfEntry(const std::string& path, PathStatus* status);

// The status of path, links followed; exists is false for "no such file",
// which is no failure.
bool StatusOf(const std::string& path, PathStatus* status);

// The names in folder ("" for the working folder), "." and ".." left out,
// in the order the host gives them.
bool ListFolder(const std::string& folder, std::vector<std::string>* names);

// What a folder's entry is, as its listing tells it without a look at the
// file itself.
enum class EntryKind : unsigned char {
  kUnknown,  // the listing does not say (some file systems, some hosts)
  kRegular,  // a regular file
  kOther,    // a folder, a link, a named pipe, a device
};

// ListFolder, with what each name is into *kinds, one for each name.
bool ListFolderKinds(const std::string& folder, std::vector<std::string>* names,
                     std::vector<EntryKind>* kinds);

// Follows symbolic links from path to the file they end at, which need not
// exist yet. A link that another user planted in a shared folder (sticky
// and world-writable, the link owned by neither the user nor the folder's
// owner) is not followed, as the kernel's protected_symlinks refuses it to
// a plain open: false with errno EACCES and the link's path in *refused,
// the one out-parameter that a failure sets. *way, when given, gets every
// link passed, path first where it is one. Hosts without POSIX links give
// path itself.
bool FollowLinks(const std::string& path, std::string* target,
                 std::string* refused, std::vector<std::string>* way = nullptr);

// The text of the symbolic link at path, as it stands (absolute, or from
// the link's folder): false where path is none, or the host has none.
bool ReadLink(const std::string& path, std::string* text);

// The folder part of path, with its trailing separator; "" for a bare name.
std::string FolderOf(const std::string& path);

// The folder that FolderOf gave, as a path to open: "." for "".
std::string OpenableFolder(const std::string& folder);

// The same folder as a message names it: without its trailing separator
// ("SOUNDS", not "SOUNDS/"), "." for "", "/" for the root.
std::string FolderNamed(const std::string& folder);

// Makes the folder path unless a folder is there already; fails with
// ENOTDIR when something else is.
bool MakeFolder(const std::string& path);

// Makes the folder path and the folders on its way, as MakeFolder does
// each. A failure may leave some of them made.
bool MakeFolders(const std::string& path);

// True when the user may write the existing file at path.
bool MayWrite(const std::string& path);

// True when the user may make a new file in folder (as FolderOf gives it).
bool MayCreateIn(const std::string& folder);

// True when a new file may take the place of the existing file at path:
// its folder may be written and, when that folder is sticky, the user owns
// the file or the folder.
bool MayReplaceIn(const std::string& path);

// The folder for temporary files, with its trailing separator: TMPDIR
// (TEMP on Windows), else the host's.
std::string TemporaryFolder();

// Names tried for a named temporary before giving up.
constexpr int kTemporaryNameTries = 100;

// What stands between a temporary's base and its letters: a mark that no
// keeper's file of that name is likely to bear.
constexpr char kTemporaryMark[] = ".sonabind-";

// A fresh name for a temporary in folder, like
// "<folder>.<base>.sonabind-x7Qp2a".
std::string TemporaryName(const std::string& folder, const std::string& base);

// Creates a new file for reading and writing in folder, with the mode a new
// file gets (0666 less the umask on POSIX). Where the host can, the file is
// unnamed and *name left empty: it vanishes with the process unless
// NameTemporary gives it a name. Otherwise it is named like
// "<folder>.<base>.sonabind-x7Qp2a", in *name. -1 with errno set, and *name
// empty, if no file can be made.
int CreateTemporary(const std::string& folder, const std::string& base,
                    std::string* name);

// Creates a file for reading and writing that no one else sees and that
// vanishes when it is closed or the process ends: unnamed
// where the host can, else in the temporary folder under a name that goes
// at once (POSIX) or on closing (Windows). -1 with errno set if no file
// can be made.
int CreateScratch();

// Gives the unnamed file fd the name path; fails with EEXIST when path
// exists.
bool NameTemporary(int fd, const std::string& path);

// Sets the permission bits of fd, a file that this process made. Where the
// host or its file system keeps no modes (Windows, FAT), there is nothing
// to set, and that is no failure.
bool SetMode(int fd, unsigned mode);

// Writes size bytes, however many calls it takes; on a failure some of
// them may have been written.
bool WriteAll(int fd, const void* data, std::size_t size);

// Returns once fd's data is on the disk.
bool SyncData(int fd);

// Returns once all the data of the file system that holds fd is on the
// disk (Linux's syncfs: one call, and one flush of the disk's cache, for
// many files); false with errno ENOSYS on hosts without it.
bool SyncFileSystem(int fd);

// Has the kernel start writing fd's data to the disk, without waiting
// (Linux); nothing elsewhere. Files started so, then each synced, reach the
// disk together, in one commit of the file system's journal rather than
// one each. Advice: it does not fail.
void StartWriteback(int fd);

// Closes a descriptor that was written; its result counts. The descriptor
// is closed either way.
bool CloseWritten(int fd);

// Closes a descriptor that was only read, or is given up.
void CloseDiscarded(int fd);

// Renames from over to, replacing a file there in one step; on hosts that
// can, the rename itself is on the disk on return.
bool RenameOver(const std::string& from, const std::string& to);

// Renames from to to, failing with EEXIST when to exists and replacing no
// file that this process did not make: in one step where the file system
// can, else by a second name (a link), else, where there are no links
// (FAT), by taking the name with an empty file first, which a crash may
// leave behind.
bool RenameNew(const std::string& from, const std::string& to);

// Makes a rename in folder (as FolderOf gives it) durable, on hosts where
// that takes a call.
bool SyncFolder(const std::string& folder);

// Opens the existing file at path for writing in place, without emptying it.
int OpenForRewrite(const std::string& path);

// Makes the file destination hold exactly the bytes of source, from its
// first byte on, and syncs it. A failure may leave destination changed.
bool CopyInto(int source, int destination);

// Removes path.
bool RemoveFile(const std::string& path);

// The reason for error_number, a failed call's on the file at path, as a
// message words it: strerror's, but where the host tells more, what is so
// and what mends it (Windows: "it is read-only: attrib -r MORSE.DAT makes
// it writable" for its EPERM, another program that holds the file open for
// its EBUSY).
std::string ErrorReason(int error_number, const std::string& path);

// Until RemoveOnSignal(nullptr), an interrupt, terminate or hang-up signal
// removes path before it ends the process by that signal. One path at a
// time; it must stay valid until then.
void RemoveOnSignal(const char* path);

// How many descriptors the process may hold open at once (the soft limit
// where the host sets one).
std::size_t OpenFilesAllowed();

// True when standard output is a terminal.
bool StandardOutputIsTerminal();

// True when standard error is a terminal.
bool StandardErrorIsTerminal();

// Has a Windows console show the output as the UTF-8 that the tools write,
// until the process ends, and its own code page again after; nothing on
// other hosts, whose terminals take UTF-8.
void ShowOutputAsUtf8();

// True when the process has a console window of its own, which closes when
// it ends: a console program that Explorer starts (a double click, or a
// file dropped on it) shares its console with no shell, and all three
// standard streams are that console. False where a shell shares it, where
// a stream is redirected, on hosts without such consoles, and under Wine,
// whose console in a Unix terminal is each program's own though the
// terminal stays.
bool ConsoleIsOwnWindow();

// Waits until a key is pressed on the console; at once where there is none.
void AwaitKey();

// Makes folder (as FolderOf gives it) the working folder.
bool ChangeFolder(const std::string& folder);

// Sets up the signals of a run: the clean-up above for SIGINT, SIGTERM and
// SIGHUP; a broken pipe and a file size limit become failed writes
// (EPIPE, EFBIG) instead of deaths by signal.
void SetUpSignals();

// Until TellOnSignal(nullptr, nullptr), an ending signal that ends the run
// also writes "<program>: stopped by SIGINT<words>" as one line on standard
// error ("stopped by a second SIGINT" where the first was deferred): words
// say what the run leaves, such as ": MORSE.DAT is left as it was". Both
// must stay valid until then.
void TellOnSignal(const char* program, const char* words);

// While quiet, an ending signal says nothing on standard error: it is a
// file that the run may read, or one that holds the user's bytes.
void QuietOnSignal(bool quiet);

// From now on the first of those ending signals is only noted, for a run
// that stops at a point of its own and then ends itself by it; a second
// one ends the run at once, with the clean-up. A call that waits (an open,
// a read, a lock) fails with EINTR once one is noted, so that no wait
// leaves a run deaf; a write under way is finished first.
void DeferEndingSignals();

// Ends the deferral: a signal noted meanwhile ends the run now, telling
// what TellOnSignal says at this instant; else the ending signals end the
// run at once again.
void ResumeEndingSignals();

// The ending signal noted since DeferEndingSignals, or 0.
int DeferredSignal();

// The name of an ending signal, as "SIGINT".
std::string SignalName(int signal_number);

// Ends the process by the signal, as if it had come undeferred.
[[noreturn]] void EndBySignal(int signal_number);

#endif  // SONABIND_CORE_HOST_H_

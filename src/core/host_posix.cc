// The host calls of POSIX hosts: Linux, the BSDs, macOS.
#include <dirent.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>
#include <unordered_map>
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

// What a folder is to the shared-folder rule: sticky and world-writable,
// and whose.
struct FolderFacts {
  bool shared = false;
  uid_t owner = 0;
};

FolderFacts FactsOf(const struct stat& folder) {
  FolderFacts facts;
  facts.shared =
      (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  facts.owner = folder.st_uid;
  return facts;
}

// True when a link or pipe owned by owner, in a folder of those facts, was
// planted there by another user: the folder is shared, and the file is
// neither the user's nor the folder's owner's (the kernel's own rule for
// protected_symlinks and protected_fifos).
bool IsPlanted(uid_t owner, const FolderFacts& folder) {
  return folder.shared && owner != geteuid() && owner != folder.owner;
}

// A folder on the way of a path, as the walk below found it: the facts of
// the folder it leads to, or what stops the way there.
struct FolderVerdict {
  FolderFacts facts;
  bool passable = true;
  std::string refused;  // the planted link, where it is not passable
  bool there = true;    // false for a folder not made yet: not kept
  // False where another user could put something else in the place of a
  // folder on the way: a folder of theirs in a shared folder, or one inside
  // such a folder. A path there may reach another file tomorrow, so its
  // files are opened through held, the folder's descriptor, taken as it
  // was walked; and no run writes there.
  bool steady = true;
  int held = -1;
  std::string unsteady;  // the first such folder on the way
};

// True when a link or pipe owned by owner, in a folder of that verdict,
// is none that a run of this user's follows or reads: planted in a shared
// folder, or another user's in a folder that another user may change
// (whose owner may put any link there, and the kernel lets them).
bool IsUntrusted(uid_t owner, const FolderVerdict& folder) {
  return IsPlanted(owner, folder.facts) ||
         (!folder.steady && owner != geteuid());
}

// The folders walked so far, by the path that names them ("" for the
// working folder, else ending in '/'): each is looked at once a run, and
// one that is not steady is held open for the rest of it.
std::unordered_map<std::string, FolderVerdict> verdicts;

// Folders held open at most: one more is refused, as no run can read it
// safely by its name.
constexpr std::size_t kMostHeld = 256;
std::size_t held_folders = 0;

FolderVerdict WalkFolder(const std::string& folder, int links_followed);

// The verdict of folder, walked once and then kept.
FolderVerdict VerdictOf(const std::string& folder, int links_followed = 0) {
  const auto known = verdicts.find(folder);
  if (known != verdicts.end()) return known->second;
  FolderVerdict verdict = WalkFolder(folder, links_followed);
  // A folder that is not there yet is walked again once it is: whoever
  // makes it may make it a link.
  if (verdict.there) verdicts.emplace(folder, verdict);
  return verdict;
}

// The status of part in the folder above, which is path's: through the
// folder's descriptor where it is held, else by path.
int StatusIn(const FolderVerdict& above, const std::string& part,
             const std::string& path, struct stat* status) {
  return above.held >= 0
             ? fstatat(above.held, part.c_str(), status, AT_SYMLINK_NOFOLLOW)
             : lstat(path.c_str(), status);
}

// The text of the link part in the folder above, which is path's, of
// size bytes as its status says; false with errno set where it can't be
// read. The kernel's own links (/proc's) say a size of 0, whatever their
// text: room for a whole path is made for any link.
bool LinkIn(const FolderVerdict& above, const std::string& part,
            const std::string& path, off_t size, std::string* text) {
  std::vector<char> room(
      std::max<std::size_t>(static_cast<std::size_t>(size) + 1, PATH_MAX + 1));
  const ssize_t length =
      above.held >= 0
          ? readlinkat(above.held, part.c_str(), room.data(), room.size())
          : readlink(path.c_str(), room.data(), room.size());
  if (length < 0) return false;
  if (static_cast<std::size_t>(length) == room.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  text->assign(room.data(), static_cast<std::size_t>(length));
  return true;
}

// Makes *verdict, the working folder's (of status here), unsteady where a
// folder on the way up from it is another user's in a shared folder, and
// holds the working folder open then, as WalkFolder holds any such folder.
void WalkUp(const struct stat& here, FolderVerdict* verdict) {
  constexpr int kMostLevels = 256;
  std::string up = ".";
  struct stat child = here;
  int theirs_at = -1;  // levels up to the first such folder
  for (int level = 0; level < kMostLevels; ++level) {
    struct stat parent {};
    if (stat((up + "/..").c_str(), &parent) != 0) break;
    if (parent.st_dev == child.st_dev && parent.st_ino == child.st_ino) break;
    if (IsPlanted(child.st_uid, FactsOf(parent))) theirs_at = level;
    up += "/..";
    child = parent;
  }
  if (theirs_at < 0) return;
  verdict->steady = false;
  // The folder named as the user knows it, where the host tells the way.
  std::vector<char> way(4096);
  std::string named = theirs_at == 0 ? "." : "";
  if (getcwd(way.data(), way.size()) != nullptr) {
    named = way.data();
    // getcwd's path is absolute: each level up cuts its last part, down
    // to "/" at most.
    for (int level = 0; level < theirs_at; ++level) {
      const std::size_t slash = named.rfind('/');
      named.resize(slash == std::string::npos
                       ? named.size()
                       : std::max<std::size_t>(slash, 1));
    }
  }
  verdict->unsteady = named.empty() ? "." : named;
  verdict->held = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (verdict->held < 0) {
    verdict->passable = false;
    verdict->refused = verdict->unsteady;
  } else {
    ++held_folders;
  }
}

// folder's verdict from its parent's and its own last part: a part in a
// shared folder that is another user's link stops the way; a link of the
// user's own is followed, and its target walked in turn; a folder that
// another user may change is held open.
FolderVerdict WalkFolder(const std::string& folder, int links_followed) {
  FolderVerdict verdict;
  std::string parent = folder;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  if (parent.empty()) {
    // The root, or the working folder, which is as steady as the folders
    // above it: one of another user's in a shared folder on the way up
    // makes it one that they may change.
    struct stat here {};
    if (stat(folder.empty() ? "." : "/", &here) != 0) return verdict;
    verdict.facts = FactsOf(here);
    if (folder.empty()) WalkUp(here, &verdict);
    return verdict;
  }
  const std::string part_path = parent;
  const std::size_t cut = parent.find_last_of('/');
  const std::string part =
      cut == std::string::npos ? parent : parent.substr(cut + 1);
  parent = cut == std::string::npos ? "" : parent.substr(0, cut + 1);
  FolderVerdict above = VerdictOf(parent, links_followed);
  if (!above.passable || !above.there) return above;
  struct stat entry {};
  if (StatusIn(above, part, part_path, &entry) != 0) {
    // Nothing there to refuse, yet; a folder made there is as steady as
    // the one it is made in.
    verdict.there = false;
    verdict.steady = above.steady;
    verdict.unsteady = above.unsteady;
    return verdict;
  }
  const bool dots = part == "." || part == "..";
  if (S_ISLNK(entry.st_mode)) {
    if (!dots && IsUntrusted(entry.st_uid, above)) {
      verdict.passable = false;
      verdict.refused = part_path;
      return verdict;
    }
    std::string target;
    if (!LinkIn(above, part, part_path, entry.st_size, &target) ||
        links_followed >= kMaxLinksFollowed) {
      return verdict;
    }
    if (target.empty() || target[0] != '/') target = parent + target;
    if (target.back() != '/') target += '/';
    return VerdictOf(target, links_followed + 1);
  }
  // Another user's folder in a shared folder, or any inside one, may be
  // renamed away by that user, and something else put in its place.
  const bool theirs = !dots && IsPlanted(entry.st_uid, above.facts);
  verdict.steady = above.steady && !theirs;
  verdict.unsteady = above.steady ? (theirs ? part_path : "") : above.unsteady;
  if (verdict.steady) {
    verdict.facts = FactsOf(entry);
    return verdict;
  }
  // Held as it is now, so that what is opened there is what was walked.
  if (held_folders >= kMostHeld) {
    verdict.passable = false;
    verdict.refused = part_path;
    return verdict;
  }
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  verdict.held = above.held >= 0 ? openat(above.held, part.c_str(), kFlags)
                                 : open(part_path.c_str(), kFlags);
  struct stat held {};
  if (verdict.held < 0 || fstat(verdict.held, &held) != 0) {
    // A link put in its place meanwhile, or gone: no way there.
    if (verdict.held >= 0) CloseDiscarded(verdict.held);
    verdict.held = -1;
    verdict.passable = false;
    verdict.refused = part_path;
    return verdict;
  }
  ++held_folders;
  verdict.facts = FactsOf(held);
  return verdict;
}

// The verdict of path's folder: the last one asked, kept apart, serves
// the next path of the same folder (most of a list's clips share one)
// without a name made or hashed.
const FolderVerdict& VerdictOfFolderOf(const std::string& path) {
  static std::string last_folder;
  static FolderVerdict last;
  static bool known = false;
  const std::size_t length = FolderLength(path);
  if (length == 0) {
    // The working folder's apart: a name is tried there as it stands first.
    static FolderVerdict here;
    static bool here_known = false;
    if (!here_known) {
      here = VerdictOf("");
      here_known = here.there;
    }
    return here;
  }
  if (!known || last_folder.size() != length ||
      path.compare(0, length, last_folder) != 0) {
    last_folder.assign(path, 0, length);
    last = VerdictOf(last_folder);
    // A folder not there yet is asked again next time.
    known = last.there;
  }
  return last;
}

// Makes an open descriptor's reads wait again, as usual.
void ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Waits for the writer of the named pipe fd, open without waiting, to
// come: after a moment the wait notice says so. False with errno EINTR
// where an ending signal was noted meanwhile.
bool AwaitWriter(int fd, const std::string& path) {
  constexpr int kMoment = 1000;  // milliseconds
  pollfd pipe{fd, POLLIN, 0};
  bool told = false;
  for (;;) {
    const int ready = poll(&pipe, 1, told ? -1 : kMoment);
    if (ready > 0) return true;
    if (ready < 0) {
      if (errno != EINTR || EndingSignalNoted()) return false;
      continue;
    }
    const WaitNotice notice = CurrentWaitNotice();
    if (notice != nullptr) notice(Waiting::kPipeWriter, path);
    told = true;
  }
}

// The named pipes that OpenForReading opened, by descriptor: their reads
// do not wait, so that a writer that stalls is told. Only the run's own
// thread opens and reads them (the read-ahead takes plain files alone).
struct PipeRead {
  // cppcheck-suppress unusedStructMember ; read through the map's iterator
  std::string path;
  bool told = false;  // that the run waits on its writer
};
std::unordered_map<int, PipeRead>& PipesRead() {
  static auto* const pipes = new std::unordered_map<int, PipeRead>();
  return *pipes;
}

}  // namespace

bool AwaitInput(int fd) {
  const auto pipe = PipesRead().find(fd);
  if (pipe == PipesRead().end()) {
    errno = EAGAIN;
    return false;
  }
  constexpr int kMoment = 1000;  // milliseconds
  pollfd wanted{fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&wanted, 1, pipe->second.told ? -1 : kMoment);
    if (ready > 0) return true;
    if (ready < 0) {
      if (errno != EINTR || EndingSignalNoted()) return false;
      continue;
    }
    const WaitNotice notice = CurrentWaitNotice();
    if (notice != nullptr) notice(Waiting::kPipeData, pipe->second.path);
    pipe->second.told = true;
  }
}

void ForgetInput(int fd) {
  if (!PipesRead().empty()) PipesRead().erase(fd);
}

namespace {

// True where the link at path is one of the kernel's own whose text names
// no path (/proc/self/fd/0, where /dev/stdin leads, of a pipe: "pipe:[…]";
// or of a file gone since: "… (deleted)"): only the kernel follows it, to
// a file that the process has open already. One whose text is a path
// (/proc/self/cwd) is followed by its text, as any link, under every rule.
bool IsKernelsOwnLink(const std::string& path) {
#ifdef __linux__
  constexpr std::string_view kGone = " (deleted)";
  std::string text;
  if (!IsKernelLink(path) || !ReadLink(path, &text)) return false;
  return text.empty() || text[0] != '/' ||
         (text.size() > kGone.size() &&
          text.compare(text.size() - kGone.size(), kGone.size(), kGone) == 0);
#else
  (void)path;
  return false;
#endif
}

// Opens path for reading without waiting on it, as OpenForReading and
// OpenWithoutWaiting do, links followed under the shared-folder rule; the
// descriptor's reads do not wait yet (O_NONBLOCK). *status gets what it
// is.
int OpenInput(const std::string& path, struct stat* status, Refusal* refusal) {
  // The path as followed so far: the one given, until a link leads on.
  std::string followed;
  const std::string* current = &path;
  for (int links = 0; links <= kMaxLinksFollowed; ++links) {
    const FolderVerdict& folder = VerdictOfFolderOf(*current);
    if (!folder.passable) {
      refusal->why = Refused::kAnotherUsersLink;
      refusal->path = folder.refused;
      errno = EACCES;
      return -1;
    }
    // A last part that is no link opens at once: the usual case costs no
    // call but the open. In a folder another user may change, the open
    // goes through the folder as it was walked.
    const std::string base = current->substr(FolderLength(*current));
    constexpr int kFlags =
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = folder.held >= 0 ? openat(folder.held, base.c_str(), kFlags)
                              : OpenPath(*current, kFlags, 0);
    if (fd < 0 && errno == ELOOP && IsKernelsOwnLink(*current)) {
      fd = OpenPath(*current, kFlags & ~O_NOFOLLOW, 0);
    }
    if (fd >= 0) {
      if (fstat(fd, status) != 0) {
        CloseDiscarded(fd);
        return -1;
      }
      Refused why = Refused::kNot;
      if (S_ISFIFO(status->st_mode) && IsUntrusted(status->st_uid, folder)) {
        why = Refused::kAnotherUsersPipe;
      } else if (S_ISREG(status->st_mode) && status->st_nlink > 1 &&
                 (folder.facts.shared || !folder.steady)) {
        // Another user may give any file a second name there (where the
        // kernel's protected_hardlinks is off): none is read.
        why = Refused::kSecondName;
      }
      if (why != Refused::kNot) {
        CloseDiscarded(fd);
        refusal->why = why;
        refusal->path = *current;
        errno = EACCES;
        return -1;
      }
      return fd;
    }
    if (errno != ELOOP) return -1;
    struct stat link {};
    if (StatusIn(folder, base, *current, &link) != 0) return -1;
    if (!S_ISLNK(link.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    if (IsUntrusted(link.st_uid, folder)) {
      refusal->why = Refused::kAnotherUsersLink;
      refusal->path = *current;
      errno = EACCES;
      return -1;
    }
    std::string next;
    if (!LinkIn(folder, base, *current, link.st_size, &next)) return -1;
    followed =
        !next.empty() && next[0] == '/' ? next : FolderOf(*current) + next;
    current = &followed;
  }
  errno = ELOOP;
  return -1;
}

void Describe(const struct stat& status, OpenedFile* opened) {
  opened->identity.volume = static_cast<std::uint64_t>(status.st_dev);
  opened->identity.file = static_cast<std::uint64_t>(status.st_ino);
  opened->identified = true;
  opened->regular = S_ISREG(status.st_mode);
  opened->size =
      opened->regular ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// OpenForReading, or OpenWithoutWaiting where await_writer is false.
ReadDescriptor OpenToRead(const std::string& path, bool await_writer,
                          OpenedFile* opened, Refusal* refusal) {
  Refusal unasked;
  Refusal* const refused = refusal != nullptr ? refusal : &unasked;
  refused->why = Refused::kNot;
  struct stat status {};
  ReadDescriptor file(OpenInput(path, &status, refused));
  if (!file) return file;
  if (opened != nullptr) Describe(status, opened);
  // A regular file's reads never wait; a pipe's or a device's do not
  // either where the open did not wait.
  if (S_ISREG(status.st_mode) || !await_writer) return file;
  if (S_ISFIFO(status.st_mode)) {
    if (!AwaitWriter(file.get(), path)) {
      const int error_number = errno;
      file = ReadDescriptor();
      errno = error_number;
      return file;
    }
    PipesRead()[file.get()] = PipeRead{path};
    return file;
  }
  ClearNonBlocking(file.get());
  return file;
}

}  // namespace

FolderLock::~FolderLock() {
  if (handle_ != kNone) CloseDiscarded(static_cast<int>(handle_));
}

bool LockFolder(const std::string& folder, FolderLock* lock) {
  const int fd =
      open(OpenableFolder(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // A folder that may be written but not listed can't be locked here:
    // the run goes on as it did before there were locks.
    return errno == EACCES;
  }
  FolderLock held;
  held.handle_ = fd;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    *lock = std::move(held);
    return true;
  }
  if (errno != EWOULDBLOCK) {
    // A file system that keeps no locks (some shares): no lock to take.
    return errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS ||
           errno == EINVAL;
  }
  // Held by another run: a moment's wait is not worth a word.
  constexpr int kTries = 20;
  constexpr timespec kPause{0, 50L * 1000 * 1000};
  for (int tries = 0; tries < kTries; ++tries) {
    (void)nanosleep(&kPause, nullptr);
    if (EndingSignalNoted()) {
      errno = EINTR;
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      *lock = std::move(held);
      return true;
    }
    if (errno != EWOULDBLOCK) return false;
  }
  const WaitNotice notice = CurrentWaitNotice();
  if (notice != nullptr) notice(Waiting::kOtherRun, FolderNamed(folder));
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR || EndingSignalNoted()) return false;
  }
  *lock = std::move(held);
  return true;
}

bool CheckFoldersOnTheWay(const std::string& path, Refusal* refusal) {
  const FolderVerdict folder = VerdictOf(FolderOf(path));
  if (folder.passable && folder.steady) return true;
  refusal->why = folder.passable ? Refused::kAnotherUsersFolder
                                 : Refused::kAnotherUsersLink;
  refusal->path = folder.passable ? folder.unsteady : folder.refused;
  errno = EACCES;
  return false;
}

bool PathHoldsStill(const std::string& path) {
  const FolderVerdict& folder = VerdictOfFolderOf(path);
  return folder.passable && folder.steady;
}

bool IsKernelLink(const std::string& path) {
#ifdef __linux__
  constexpr long kProcMagic = 0x9fa0;  // PROC_SUPER_MAGIC
  struct statfs volume {};
  return statfs(OpenableFolder(FolderOf(path)).c_str(), &volume) == 0 &&
         static_cast<long>(volume.f_type) == kProcMagic;
#else
  (void)path;
  return false;
#endif
}

bool InSharedFolder(const std::string& path) {
  const FolderVerdict& folder = VerdictOfFolderOf(path);
  return folder.facts.shared || !folder.steady;
}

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

std::size_t FolderLength(const std::string& path) {
#if defined(__GLIBC__) || defined(__FreeBSD__) || defined(__OpenBSD__) || \
    defined(__NetBSD__)
  // The C library's search from the end, which is the fastest there is.
  const void* slash = memrchr(path.data(), '/', path.size());
  return slash == nullptr ? 0
                          : static_cast<std::size_t>(
                                static_cast<const char*>(slash) - path.data()) +
                                1;
#else
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
#endif
}

int OpenPath(const std::string& path, int flags, int mode) {
  return open(path.c_str(), flags, mode);
}

int RemovePath(const char* path) { return unlink(path); }

bool ListFolderKinds(const std::string& folder, std::vector<std::string>* names,
                     std::vector<EntryKind>* kinds) {
  DIR* const listing = opendir(OpenableFolder(folder).c_str());
  if (listing == nullptr) return false;
  std::vector<std::string> listed;
  std::vector<EntryKind> kinds_listed;
  for (;;) {
    errno = 0;  // readdir tells its end from a failure by errno alone
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    listed.emplace_back(name);
    if (kinds == nullptr) continue;
#ifdef DT_UNKNOWN
    kinds_listed.push_back(entry->d_type == DT_REG       ? EntryKind::kRegular
                           : entry->d_type == DT_UNKNOWN ? EntryKind::kUnknown
                                                         : EntryKind::kOther);
#else
    kinds_listed.push_back(EntryKind::kUnknown);
#endif
  }
  const int error_number = errno;
  (void)closedir(listing);
  if (error_number != 0) {
    errno = error_number;  // a listing cut short is no listing
    return false;
  }
  *names = std::move(listed);
  if (kinds != nullptr) *kinds = std::move(kinds_listed);
  return true;
}

bool ListFolder(const std::string& folder, std::vector<std::string>* names) {
  return ListFolderKinds(folder, names, nullptr);
}

void ShowOutputAsUtf8() {}

bool ConsoleIsOwnWindow() { return false; }  // a terminal outlives its runs

void AwaitKey() {}

bool ChangeFolder(const std::string& folder) {
  return chdir(OpenableFolder(folder).c_str()) == 0;
}

std::vector<std::string> CommandLine(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

namespace {

void RawFrom(const struct stat& info, RawStatus* status) {
  status->mode = static_cast<unsigned>(info.st_mode);
  status->size = static_cast<std::uint64_t>(info.st_size);
  status->owner = static_cast<std::uint64_t>(info.st_uid);
  status->links = static_cast<std::uint64_t>(info.st_nlink);
  status->identity.volume = static_cast<std::uint64_t>(info.st_dev);
  status->identity.file = static_cast<std::uint64_t>(info.st_ino);
  status->identified = true;
}

}  // namespace

std::uint64_t RunningUser() { return static_cast<std::uint64_t>(geteuid()); }

int StatPathEntry(const std::string& path, RawStatus* status) {
  struct stat info {};
  const int result = lstat(path.c_str(), &info);
  RawFrom(info, status);
  return result;
}

int StatPath(const std::string& path, RawStatus* status) {
  struct stat info {};
  const int result = stat(path.c_str(), &info);
  RawFrom(info, status);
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

bool Catch(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  struct sigaction before {};
  action.sa_handler = handler;
  (void)sigemptyset(&action.sa_mask);
  // No SA_RESTART: a call that waits (an open, a read, a lock) returns
  // EINTR instead of waiting on, so that a deferred signal is heard.
  action.sa_flags = 0;
  if (sigaction(signal_number, &action, &before) != 0) return false;
  if (before.sa_handler != SIG_IGN) return true;
  // Started to ignore it (nohup): so it stays.
  (void)sigaction(signal_number, &before, nullptr);
  return false;
}

std::vector<int> IgnoredSignals() { return {SIGPIPE, SIGXFSZ}; }

std::string ErrorReason(int error_number, const std::string& /*path*/) {
  return std::strerror(error_number);
}

bool RewindAndEmpty(int source, int destination) {
  return lseek(source, 0, SEEK_SET) == 0 && ftruncate(destination, 0) == 0;
}

bool SkipBytes(int fd, std::uint64_t size) {
  return lseek(fd, static_cast<off_t>(size), SEEK_CUR) >= 0;
}

bool SetFileSize(int fd, std::uint64_t size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

ReadDescriptor OpenForReading(const std::string& path, OpenedFile* opened,
                              Refusal* refusal) {
  return OpenToRead(path, true, opened, refusal);
}

ReadDescriptor OpenWithoutWaiting(const std::string& path, OpenedFile* opened,
                                  Refusal* refusal) {
  return OpenToRead(path, false, opened, refusal);
}

bool CreateFolder(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0;
}

std::uint64_t NextDataAt(int fd, std::uint64_t offset) {
#ifdef SEEK_DATA
  const off_t here = lseek(fd, 0, SEEK_CUR);
  const off_t data = lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  const int error_number = errno;
  if (here >= 0) (void)lseek(fd, here, SEEK_SET);
  if (data >= 0 && static_cast<std::uint64_t>(data) >= offset) {
    return static_cast<std::uint64_t>(data);
  }
  struct stat status {};
  // ENXIO: nothing but a hole from offset to the end.
  if (data < 0 && error_number == ENXIO && fstat(fd, &status) == 0 &&
      static_cast<std::uint64_t>(status.st_size) >= offset) {
    return static_cast<std::uint64_t>(status.st_size);
  }
#else
  (void)fd;
#endif
  return offset;
}

bool StandardOutputIsTerminal() { return isatty(1) != 0; }

bool StandardErrorIsTerminal() { return isatty(2) != 0; }

std::size_t WritableSoon(int fd, std::size_t size) {
  // A second, for a reader that is only slow.
  constexpr int kGraceMilliseconds = 1000;
  pollfd wanted{};
  wanted.fd = fd;
  wanted.events = POLLOUT;
  int ready = 0;
  while ((ready = poll(&wanted, 1, kGraceMilliseconds)) < 0 && errno == EINTR) {
  }
  if (ready == 0) errno = EINTR;  // the signal's: the run is ending
  if (ready <= 0) return 0;
  // A pipe that is ready takes PIPE_BUF bytes at least without waiting.
  return std::min<std::size_t>(size, PIPE_BUF);
}

bool ReadLink(const std::string& path, std::string* text) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return false;
  // A link's size is its text's, but for links of the kernel's own, which
  // say 0: room for a whole path.
  std::vector<char> link(std::max<std::size_t>(
      static_cast<std::size_t>(status.st_size) + 1, PATH_MAX + 1));
  const ssize_t length = readlink(path.c_str(), link.data(), link.size());
  if (length < 0 || static_cast<std::size_t>(length) == link.size()) {
    if (length >= 0) errno = ENAMETOOLONG;
    return false;
  }
  text->assign(link.data(), static_cast<std::size_t>(length));
  return true;
}

bool FollowLinks(const std::string& path, std::string* target,
                 std::string* refused, std::vector<std::string>* way) {
  std::string current = path;
  if (way != nullptr) way->clear();
  for (int links = 0; links <= kMaxLinksFollowed; ++links) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0) {
      if (errno != ENOENT) return false;
      *target = current;
      return true;
    }
    if (!S_ISLNK(status.st_mode) || IsKernelsOwnLink(current)) {
      *target = current;
      return true;
    }
    const FolderVerdict& folder = VerdictOfFolderOf(current);
    if (!folder.passable || IsUntrusted(status.st_uid, folder)) {
      *refused = folder.passable ? current : folder.refused;
      errno = EACCES;
      return false;
    }
    std::string next;
    if (!ReadLink(current, &next)) return false;
    if (way != nullptr) way->push_back(current);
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

bool DescribeDescriptor(int fd, OpenedFile* opened) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  Describe(status, opened);
  return true;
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

bool ModifiedAt(int fd, FileTime* time) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
#ifdef __APPLE__
  const struct timespec& modified = status.st_mtimespec;
#else
  const struct timespec& modified = status.st_mtim;
#endif
  time->seconds = static_cast<std::int64_t>(modified.tv_sec);
  time->nanoseconds = static_cast<std::int64_t>(modified.tv_nsec);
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
  // A pipe put in the folder's place is no folder, and is not waited on.
  const int fd = open(OpenableFolder(folder).c_str(),
                      O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  const int error_number = errno;
  CloseDiscarded(fd);
  errno = error_number;
  return synced;
}

// The host calls of Windows, where DOS names are at home: the file system
// ignores case, '\\' separates folders, and there are no POSIX modes or
// links to keep. Paths go to the wide-character calls: a path that is
// UTF-8 is taken as UTF-8, any other in the ANSI code page, as the narrow
// calls took it.
#define WIN32_LEAN_AND_MEAN
#include <direct.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host.h"
#include "host_internal.h"
#include "utf8.h"

const bool kHostMatchesDosNames = true;
const char kFolderSeparators[] = "/\\";

namespace {

std::wstring WidePath(const std::string& path) {
  const UINT code_page = IsUtf8(path) ? CP_UTF8 : CP_ACP;
  const int size = static_cast<int>(path.size());
  const int length =
      MultiByteToWideChar(code_page, 0, path.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, path.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8Of(const wchar_t* wide, int length) {
  if (length == 0) return std::string();  // which the call takes for a fault
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0,
                                       nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr,
                      nullptr);
  return text;
}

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

// The rename is on the disk when MoveFileEx returns. A file that another
// process holds open (another run asking the old bank's identity, a virus
// scanner, the indexer) can't be replaced until it lets go, which takes
// moments: the rename is tried again for about a second before it fails.
bool MoveRetrying(const std::string& from, const std::string& to, DWORD flags) {
  constexpr DWORD kLongestPause = 64;  // milliseconds
  DWORD waited = 0;
  for (DWORD pause = 1;; pause = pause < kLongestPause ? pause * 2 : pause) {
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                    flags | MOVEFILE_WRITE_THROUGH) != 0) {
      return true;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        waited >= 1000) {
      break;
    }
    Sleep(pause);
    waited += pause;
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

std::size_t FolderLength(const std::string& path) {
  const std::size_t slash = path.find_last_of(kFolderSeparators);
  return slash == std::string::npos ? 0 : slash + 1;
}

int OpenPath(const std::string& path, int flags, int mode) {
  return _wopen(WidePath(path).c_str(), flags, mode);
}

int RemovePath(const char* path) { return _wremove(WidePath(path).c_str()); }

namespace {

// A path for std::filesystem, taken as OpenPath takes it, and the name of
// one of its entries as the tools name files.
std::filesystem::path FileSystemPath(const std::string& path) {
  return WidePath(path);
}

std::string NameOfEntry(const std::filesystem::path& entry) {
  return entry.u8string();
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<std::string>* names) {
  std::vector<std::string> listed;
  std::error_code error;
  std::filesystem::directory_iterator entries(
      FileSystemPath(OpenableFolder(folder)), error);
  for (; !error && entries != std::filesystem::directory_iterator();
       entries.increment(error)) {
    listed.push_back(NameOfEntry(entries->path().filename()));
  }
  if (error) {
    errno = error.value();  // a listing cut short is no listing
    return false;
  }
  *names = std::move(listed);
  return true;
}

bool ListFolderKinds(const std::string& folder, std::vector<std::string>* names,
                     std::vector<EntryKind>* kinds) {
  // No read-ahead asks here: what each entry is is left unsaid.
  if (!ListFolder(folder, names)) return false;
  kinds->assign(names->size(), EntryKind::kUnknown);
  return true;
}

namespace {
UINT console_code_page = 0;  // the console's own, while the run shows UTF-8
void RestoreConsoleCodePage() { SetConsoleOutputCP(console_code_page); }
}  // namespace

void ShowOutputAsUtf8() {
  // Output to a file or a pipe is the bytes written, whatever the console
  // shows: the console is left alone unless the output goes to it.
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0 &&
      GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) == 0) {
    return;
  }
  console_code_page = GetConsoleOutputCP();  // 0: no console
  if (console_code_page == 0 || console_code_page == CP_UTF8) return;
  if (SetConsoleOutputCP(CP_UTF8) != 0) {
    (void)std::atexit(RestoreConsoleCodePage);
  }
}

std::vector<std::string> CommandLine(int argc, char** argv) {
  // The arguments as typed, not as the ANSI code page can spell them.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr || count != argc) {
    if (wide != nullptr) LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    arguments.push_back(Utf8Of(wide[i], static_cast<int>(wcslen(wide[i]))));
  }
  LocalFree(wide);
  return arguments;
}

std::uint64_t RunningUser() { return 0; }

bool PathHoldsStill(const std::string& /*path*/) { return true; }

int StatPathEntry(const std::string& path, RawStatus* status) {
  return StatPath(path, status);  // no links to stand apart
}

int StatPath(const std::string& path, unsigned* mode, std::uint64_t* size) {
  struct _stat64 info {};
  const int result = _wstat64(WidePath(path).c_str(), &info);
  *mode = static_cast<unsigned>(info.st_mode);
  *size = static_cast<std::uint64_t>(info.st_size);
  return result;
}

IoResult ReadAtOffset(int fd, std::uint64_t offset, void* data, IoCount size) {
  // The run is one thread: a seek and a read are as good as one call.
  if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  return _read(fd, data, size);
}

std::uint64_t ProcessNumber() { return GetCurrentProcessId(); }

std::size_t OpenFilesAllowed() {
  return static_cast<std::size_t>(_getmaxstdio());  // the C runtime's
}

std::vector<int> EndingSignals() { return {SIGINT, SIGTERM}; }

std::vector<int> IgnoredSignals() { return {}; }

bool RewindAndEmpty(int source, int destination) {
  return _lseeki64(source, 0, SEEK_SET) == 0 && _chsize_s(destination, 0) == 0;
}

bool SkipBytes(int fd, std::uint64_t size) {
  return _lseeki64(fd, static_cast<__int64>(size), SEEK_CUR) >= 0;
}

bool SetFileSize(int fd, std::uint64_t size) {
  return _chsize_s(fd, static_cast<__int64>(size)) == 0;
}

ReadDescriptor OpenForReading(const std::string& path) {
  ReadDescriptor fd(OpenPath(path, O_RDONLY | O_BINARY, 0));
  PathStatus status;
  if (!fd && errno == EACCES && StatusOf(path, &status) && status.is_folder) {
    errno = EISDIR;
  }
  return fd;
}

ReadDescriptor OpenWithoutWaiting(const std::string& path) {
  return OpenForReading(path);  // no file in a folder waits to be opened
}

bool CreateFolder(const std::string& path) {
  return _wmkdir(WidePath(path).c_str()) == 0;
}

namespace {

// The identity of the file that handle holds open.
bool IdentityOfHandle(HANDLE handle, FileIdentity* identity) {
  // stat gives no inode number here: the volume's serial and the file's
  // index tell files apart.
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(handle, &information) == 0) {
    errno = ErrnoOfLastError();
    return false;
  }
  identity->volume = information.dwVolumeSerialNumber;
  identity->file = std::uint64_t{information.nFileIndexHigh} << 32 |
                   information.nFileIndexLow;
  return true;
}

}  // namespace

bool IdentityOf(int fd, FileIdentity* identity) {
  return IdentityOfHandle(HandleOf(fd), identity);
}

bool ModifiedAt(int fd, FileTime* time) {
  FILETIME written;
  if (GetFileTime(HandleOf(fd), nullptr, nullptr, &written) == 0) {
    errno = ErrnoOfLastError();
    return false;
  }
  // 100 ns steps since 1601.
  const std::uint64_t steps =
      std::uint64_t{written.dwHighDateTime} << 32 | written.dwLowDateTime;
  time->seconds = static_cast<std::int64_t>(steps / 10000000);
  time->nanoseconds = static_cast<std::int64_t>(steps % 10000000 * 100);
  return true;
}

bool IdentityOfPath(const std::string& path, FileIdentity* identity) {
  // No access asked for, and folders opened as well as files.
  const HANDLE handle =
      CreateFileW(WidePath(path).c_str(), 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoOfLastError();
    return false;
  }
  const bool got = IdentityOfHandle(handle, identity);
  const int error_number = errno;
  CloseHandle(handle);
  errno = error_number;
  return got;
}

// Windows links are rare and not followed: the destination is the target.
bool FollowLinks(const std::string& path, std::string* target,
                 std::string* /*refused*/, std::vector<std::string>* way) {
  if (way != nullptr) way->clear();
  *target = path;
  return true;
}

bool MayWrite(const std::string& path) {
  // A read-only file can't be renamed over.
  return _waccess(WidePath(path).c_str(), 2) == 0;
}

bool MayCreateIn(const std::string& folder) {
  // A folder's own rights are its ACL's, which the attempt tells.
  PathStatus status;
  if (!StatusOf(OpenableFolder(folder), &status)) return false;
  if (status.is_folder) return true;
  errno = status.exists ? ENOTDIR : ENOENT;
  return false;
}

bool MayReplaceIn(const std::string& /*path*/) { return true; }

std::string TemporaryFolder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return "";
  return Utf8Of(folder, static_cast<int>(length));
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

bool SyncFileSystem(int /*fd*/) {
  errno = ENOSYS;
  return false;
}

void StartWriteback(int /*fd*/) {}

bool RenameOver(const std::string& from, const std::string& to) {
  return MoveRetrying(from, to, MOVEFILE_REPLACE_EXISTING);
}

bool RenameNew(const std::string& from, const std::string& to) {
  return MoveRetrying(from, to, 0);
}

bool SyncFolder(const std::string& /*folder*/) {
  return true;  // MOVEFILE_WRITE_THROUGH did it
}

bool ReadLink(const std::string& /*path*/, std::string* /*text*/) {
  errno = EINVAL;  // no file here is a POSIX link
  return false;
}

std::size_t WritableSoon(int /*fd*/, std::size_t size) {
  return size;  // no signal here ends a run while it writes
}

bool AwaitInput(int /*fd*/) {
  errno = EAGAIN;  // no read here is made not to wait
  return false;
}

void ForgetInput(int /*fd*/) {}

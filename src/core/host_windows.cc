// The host calls of Windows, where DOS names are at home: the file system
// ignores case, '\\' separates folders, and there are no POSIX modes or
// links to keep. Paths go to the wide-character calls: a path that is
// UTF-8 is taken as UTF-8, any other in the ANSI code page, as the narrow
// calls took it.
#define WIN32_LEAN_AND_MEAN
#include <direct.h>
#include <windows.h>
// After windows.h, whose types they use.
#include <shellapi.h>
#include <winternl.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "fnv1a.h"
#include "host.h"
#include "host_internal.h"
#include "utf8.h"
#include "windows_names.h"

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

// The errno of a Windows error. Two refusals that a keeper mends apart are
// kept apart: a file that another program holds open is EBUSY, and the
// read-only attribute, where a call finds it (ReadOnlyOr), is EPERM; both
// are "Permission denied" to the C runtime. ErrorReason words them.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_WRITE_PROTECT:
      return EROFS;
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

int ErrnoOfLastError() { return ErrnoOf(GetLastError()); }

// EPERM where the file at path has the read-only attribute, else
// error_number.
int ReadOnlyOr(const std::string& path, int error_number) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
                 (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                 (attributes & FILE_ATTRIBUTE_READONLY) != 0
             ? EPERM
             : error_number;
}

// The pauses of a wait for another program to let go of a file (a virus
// scanner, the indexer, another run asking the old bank's identity), which
// takes moments: about a second in all.
constexpr DWORD kLongestPause = 64;  // milliseconds
constexpr DWORD kLongestWait = 1000;

// True when another program holds the existing file at path open and
// refuses it the DELETE access that a rename over it takes (a file opened
// without FILE_SHARE_DELETE: most programs' files); with wait, only where
// it still does after about a second.
bool HeldOpen(const std::string& path, bool wait) {
  const std::wstring wide = WidePath(path);
  DWORD waited = 0;
  for (DWORD pause = 1;; pause = pause < kLongestPause ? pause * 2 : pause) {
    const HANDLE probe =
        CreateFileW(wide.c_str(), DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      (void)CloseHandle(probe);
      return false;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
    if (!wait || waited >= kLongestWait) return true;
    Sleep(pause);
    waited += pause;
  }
}

// Why a rename onto the existing file at to was refused with error, after
// the wait: its read-only attribute (EPERM), another program holding it
// open (EBUSY), else the folder's or the file's rights (EACCES).
int RenameRefusal(const std::string& to, DWORD error) {
  const int read_only = ReadOnlyOr(to, 0);
  if (read_only != 0) return read_only;
  return error == ERROR_SHARING_VIOLATION || HeldOpen(to, false) ? EBUSY
                                                                 : EACCES;
}

// The rename is on the disk when MoveFileEx returns. A file that another
// process holds open can't be replaced until it lets go: the rename is
// tried again for about a second before it fails.
bool MoveRetrying(const std::string& from, const std::string& to, DWORD flags) {
  DWORD waited = 0;
  for (DWORD pause = 1;; pause = pause < kLongestPause ? pause * 2 : pause) {
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                    flags | MOVEFILE_WRITE_THROUGH) != 0) {
      return true;
    }
    const DWORD error = GetLastError();
    const bool refused =
        error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!refused) {
      errno = ErrnoOf(error);
      return false;
    }
    if (waited >= kLongestWait) {
      errno = RenameRefusal(to, error);
      return false;
    }
    Sleep(pause);
    waited += pause;
  }
}

// The C runtime gives a descriptor's handle as a number.
HANDLE HandleOf(int fd) {
  const intptr_t number = _get_osfhandle(fd);
  return reinterpret_cast<HANDLE>(number);  // NOLINT(*-no-int-to-ptr)
}

}  // namespace

int OpenPath(const std::string& path, int flags, int mode) {
  const int fd = _wopen(WidePath(path).c_str(), flags, mode);
  // The C runtime keeps the Windows error, which tells a file held open by
  // another program from one closed to the user.
  if (fd < 0 && errno == EACCES) {
    errno = _doserrno == ERROR_SHARING_VIOLATION ||
                    _doserrno == ERROR_LOCK_VIOLATION
                ? EBUSY
                : ReadOnlyOr(path, EACCES);
  }
  return fd;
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

bool ConsoleIsOwnWindow() {
  // A shell shares its console with the programs it starts.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return false;
  for (const DWORD stream :
       {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(stream), &mode) == 0) return false;
  }
  // Wine gives a program started from a Unix terminal a console of its
  // own in that terminal, which stays when the program ends.
  const HMODULE system = GetModuleHandleW(L"ntdll.dll");
  return system == nullptr ||
         GetProcAddress(system, "wine_get_version") == nullptr;
}

void AwaitKey() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // Keys pressed while the run went on don't count: the keeper has not
  // read its words yet.
  (void)FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (ReadConsoleInputW(input, &record, 1, &read) == 0 || read == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0) {
      return;
    }
  }
}

bool ChangeFolder(const std::string& folder) {
  return _wchdir(WidePath(OpenableFolder(folder)).c_str()) == 0;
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

int StatPath(const std::string& path, RawStatus* status) {
  struct _stat64 info {};
  const int result = _wstat64(WidePath(path).c_str(), &info);
  status->mode = static_cast<unsigned>(info.st_mode);
  status->size = static_cast<std::uint64_t>(info.st_size);
  // No owners that the tools keep apart, and stat counts no links here: a
  // count costs an open of its own, which StatPathEntry pays.
  status->owner = 0;
  status->links = 1;
  return result;
}

int StatPathEntry(const std::string& path, RawStatus* status) {
  const int result = StatPath(path, status);
  if (result != 0 || (status->mode & _S_IFREG) == 0) return result;
  // An entry is looked at where its names matter (a temporary left behind,
  // a backup): its hard links are counted, at the cost of an open.
  const HANDLE handle =
      CreateFileW(WidePath(path).c_str(), 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return result;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(handle, &information) != 0) {
    status->links = information.nNumberOfLinks;
  }
  CloseHandle(handle);
  return result;
}

std::size_t FolderLength(const std::string& path) {
  const std::size_t slash = path.find_last_of(kFolderSeparators);
  return slash == std::string::npos ? 0 : slash + 1;
}

std::uint64_t RunningUser() { return 0; }  // no owners kept apart here

bool PathHoldsStill(const std::string& /*path*/) { return true; }

bool InSharedFolder(const std::string& /*path*/) { return false; }

bool IsKernelLink(const std::string& /*path*/) { return false; }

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

bool Catch(int signal_number, void (*handler)(int)) {
  // The C runtime's signals: Ctrl-C and Ctrl-Break come as SIGINT, on a
  // thread of the console's, and no wait returns EINTR for them; the waits
  // here look at EndingSignalNoted themselves.
  const auto before = std::signal(signal_number, handler);
  if (before == SIG_ERR) return false;
  if (before == SIG_IGN) {
    (void)std::signal(signal_number, SIG_IGN);  // started so: it stays
    return false;
  }
  return true;
}

std::vector<int> IgnoredSignals() { return {}; }

std::string ErrorReason(int error_number, const std::string& path) {
  // The two that ErrnoOf keeps apart from "Permission denied", each with
  // what the keeper does; the C runtime's words for the rest.
  if (error_number == EPERM) {
    const bool plain =
        path.find_first_of(" &()[]{}^=;!'+,`~%") == std::string::npos;
    return "it is read-only: attrib -r " + (plain ? path : '"' + path + '"') +
           " makes it writable";
  }
  if (error_number == EBUSY) {
    return "another program has it open: close it there, then run again";
  }
  return std::strerror(error_number);
}

bool RewindAndEmpty(int source, int destination) {
  return _lseeki64(source, 0, SEEK_SET) == 0 && _chsize_s(destination, 0) == 0;
}

bool SkipBytes(int fd, std::uint64_t size) {
  return _lseeki64(fd, static_cast<__int64>(size), SEEK_CUR) >= 0;
}

bool SetFileSize(int fd, std::uint64_t size) {
  return _chsize_s(fd, static_cast<__int64>(size)) == 0;
}

namespace {

// Refuses path, a device and not a file, into *refusal: ENOENT, as a name
// that finds no file.
ReadDescriptor RefuseDevice(const std::string& path, Refusal* refusal) {
  refusal->why = Refused::kDevice;
  refusal->path = path;
  errno = ENOENT;
  return ReadDescriptor();
}

// What the file that handle holds open, a file of a disk opened at path,
// is. Its volume's serial is asked once for each folder that files are
// opened in, as every file of a folder is on that folder's volume: the
// question costs a round trip of its own, over the network on a share, and
// half a millisecond under Wine, where the file's number and size cost
// next to nothing. The serial and the number are GetFileInformationByHandle's,
// as IdentityOf gives them.
bool Describe(HANDLE handle, const std::string& path, OpenedFile* opened) {
  static std::unordered_map<std::string, DWORD> serials;
  FILE_STANDARD_INFO standard;
  struct {
    LARGE_INTEGER number;  // FILE_INTERNAL_INFORMATION's IndexNumber
  } internal{};
  IO_STATUS_BLOCK status{};
  if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard,
                                   sizeof standard) == 0 ||
      !NT_SUCCESS(NtQueryInformationFile(handle, &status, &internal,
                                         sizeof internal,
                                         FileInternalInformation))) {
    return false;
  }
  // "C:CD.WAV" is in drive C's working folder, not this one.
  std::string folder = FolderOf(path);
  if (folder.empty() && path.size() >= 2 && path[1] == ':') {
    folder = path.substr(0, 2);
  }
  auto serial = serials.find(folder);
  if (serial == serials.end()) {
    DWORD number = 0;
    if (GetVolumeInformationByHandleW(handle, nullptr, 0, &number, nullptr,
                                      nullptr, nullptr, 0) == 0) {
      return false;
    }
    serial = serials.emplace(folder, number).first;
  }
  opened->identity.volume = serial->second;
  opened->identity.file = static_cast<std::uint64_t>(internal.number.QuadPart);
  opened->identified = true;
  opened->regular = standard.Directory == 0;
  opened->size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  return true;
}

// OpenForReading and OpenWithoutWaiting, which are one here: no open waits
// on another process (a named pipe's open fails at once where the pipe is
// busy, and a device is refused before it is opened).
ReadDescriptor OpenToRead(const std::string& path, OpenedFile* opened,
                          Refusal* refusal) {
  Refusal unasked;
  Refusal* const refused = refusal != nullptr ? refusal : &unasked;
  *refused = Refusal();
  // COM1.WAV is the serial port in every folder, NUL.WAV the null device:
  // a name of a device is refused before its device is opened, which may
  // wait, and whose reads may never end. The path is taken as Windows
  // takes it, its superscript digits whatever the code page.
  const std::wstring wide = WidePath(path);
  if (!DeviceOfPath(Utf8Of(wide.data(), static_cast<int>(wide.size())))
           .empty()) {
    return RefuseDevice(path, refused);
  }
  ReadDescriptor file(OpenPath(path, O_RDONLY | O_BINARY, 0));
  PathStatus status;
  if (!file) {
    if (errno == EACCES && StatusOf(path, &status) && status.is_folder) {
      errno = EISDIR;
    }
    return file;
  }
  // A device by another name (\\.\COM1, CONIN$) is refused as well.
  const HANDLE handle = HandleOf(file.get());
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_CHAR) return RefuseDevice(path, refused);
  if (opened != nullptr) {
    *opened = OpenedFile();
    // A pipe is none that the run writes, and its size no size.
    if (type == FILE_TYPE_DISK && !Describe(handle, path, opened)) {
      *opened = OpenedFile();
    }
  }
  return file;
}

}  // namespace

ReadDescriptor OpenForReading(const std::string& path, OpenedFile* opened,
                              Refusal* refusal) {
  return OpenToRead(path, opened, refusal);
}

ReadDescriptor OpenWithoutWaiting(const std::string& path, OpenedFile* opened,
                                  Refusal* refusal) {
  return OpenToRead(path, opened, refusal);
}

bool CheckFoldersOnTheWay(const std::string& /*path*/, Refusal* /*refusal*/) {
  return true;  // no POSIX links, and so none planted on the way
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

bool DescribeDescriptor(int fd, OpenedFile* opened) {
  opened->identified = IdentityOf(fd, &opened->identity);
  opened->regular = RegularFileSize(fd, &opened->size);
  if (!opened->regular) opened->size = 0;
  return opened->identified;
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
  // A read-only file can't be renamed over, nor one that another program
  // holds open: told before a run writes anything, as its rename would be.
  if (_waccess(WidePath(path).c_str(), 2) != 0) {
    errno = ReadOnlyOr(path, errno);
    return false;
  }
  if (HeldOpen(path, true)) {
    errno = EBUSY;
    return false;
  }
  return true;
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

FolderLock::~FolderLock() {
  if (handle_ == kNone) return;
  const auto mutex =
      reinterpret_cast<HANDLE>(handle_);  // NOLINT(*-no-int-to-ptr)
  // Owned by this thread until released: a handle closed without it would
  // hold the folder until the thread ends.
  (void)ReleaseMutex(mutex);
  (void)CloseHandle(mutex);
}

namespace {

// value as hexadecimal digits, as many as digits, for a name.
std::wstring Hexadecimal(std::uint64_t value, int digits) {
  std::wstring text(static_cast<std::size_t>(digits), L'0');
  for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4) {
    text[static_cast<std::size_t>(i)] = L"0123456789abcdef"[value & 0xF];
  }
  return text;
}

// The name of the mutex that stands for the folder (a path to open) of
// that identity, the same for every run on this machine; a file system
// that numbers no files gives the folder's full path instead, its case
// folded.
std::wstring MutexName(const std::string& folder,
                       const FileIdentity& identity) {
  std::uint64_t file = identity.file;
  if (file == 0) {
    wchar_t full[MAX_PATH + 1];
    const DWORD length =
        GetFullPathNameW(WidePath(folder).c_str(), MAX_PATH + 1, full, nullptr);
    if (length > 0 && length <= MAX_PATH) {
      (void)CharUpperBuffW(full, length);
      file = Fnv1a(reinterpret_cast<const unsigned char*>(full),
                   length * sizeof(wchar_t));
    }
  }
  return L"sonabind.folder." + Hexadecimal(identity.volume, 8) + L"." +
         Hexadecimal(file, 16);
}

// Opens the mutex of that name, made where no run has it yet: in the
// machine's namespace, so that runs of other sessions wait too, else in the
// session's, where the machine's is closed to this user. nullptr with errno
// set where neither opens.
HANDLE OpenFolderMutex(const std::wstring& name) {
  for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, (space + name).c_str());
    if (mutex != nullptr) return mutex;
  }
  errno = ErrnoOfLastError();
  return nullptr;
}

}  // namespace

bool LockFolder(const std::string& folder, FolderLock* lock) {
  // A named mutex of the folder's identity: the system lets go of it when
  // its holder ends, however it ends (TerminateProcess too: the next wait
  // then owns it, as abandoned), and it leaves no file behind.
  const std::string openable = OpenableFolder(folder);
  FileIdentity identity;
  if (!IdentityOfPath(openable, &identity)) return false;
  const HANDLE mutex = OpenFolderMutex(MutexName(openable, identity));
  if (mutex == nullptr) return false;
  // A moment's wait is not worth a word; a longer one is told, and gives
  // way to an ending signal noted meanwhile.
  constexpr DWORD kSlice = 50;      // milliseconds
  constexpr int kQuietSlices = 20;  // a second
  for (int slices = 0;; ++slices) {
    const DWORD waited = WaitForSingleObject(mutex, slices == 0 ? 0 : kSlice);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) break;
    int error_number = 0;
    if (waited != WAIT_TIMEOUT) {
      error_number = ErrnoOfLastError();
    } else if (EndingSignalNoted()) {
      error_number = EINTR;
    }
    if (error_number != 0) {
      (void)CloseHandle(mutex);  // not owned: nothing to release
      errno = error_number;
      return false;
    }
    if (slices == kQuietSlices) {
      const WaitNotice notice = CurrentWaitNotice();
      if (notice != nullptr) notice(Waiting::kOtherRun, openable);
    }
  }
  FolderLock held;
  held.handle_ = reinterpret_cast<std::intptr_t>(mutex);
  *lock = std::move(held);
  return true;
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

// A console, not any character device: isatty says yes to NUL too, and
// "> NUL" is no screen.
bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::uint64_t NextDataAt(int /*fd*/, std::uint64_t offset) {
  return offset;  // no file here is read as sparse
}

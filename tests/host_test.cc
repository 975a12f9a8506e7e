#include "core/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "test_dir.h"

namespace {

// A descriptor that is never open.
constexpr int kNoDescriptor = -1;

// A call made to fail: it must say so, set errno to `error`, and leave its
// out-parameters (checked by the call itself) and the folder as they were.
struct FailingCall {
  const char* what;
  int error;
  // Makes the call in dir; true when it failed and left its
  // out-parameters alone.
  std::function<bool(const TestDir& dir)> fails;
};

TEST(HostTest, AFailedCallSetsErrnoAndTouchesNothingElse) {
  const std::string kept = "kept";
  const std::vector<FailingCall> calls = {
      {"OpenForReading of a missing file", ENOENT,
       [](const TestDir& dir) { return !OpenForReading(dir / "MISSING"); }},
      {"ReadSome of no descriptor", EBADF,
       [](const TestDir&) {
         char byte = 'x';
         std::size_t got = 7;
         return !ReadSome(kNoDescriptor, &byte, 1, &got) && got == 7 &&
                byte == 'x';
       }},
      {"ReadFully of no descriptor", EBADF,
       [](const TestDir&) {
         char byte = 'x';
         std::size_t got = 7;
         // *got holds what was read before the failure: nothing.
         return !ReadFully(kNoDescriptor, &byte, 1, &got) && got == 0;
       }},
      {"RegularFileSize of a folder", EINVAL,
       [](const TestDir& dir) {
         const ReadDescriptor folder = OpenForReading(dir.path());
         std::uint64_t size = 7;
         return folder && !RegularFileSize(folder.get(), &size) && size == 7;
       }},
      {"ModifiedAt of no descriptor", EBADF,
       [](const TestDir&) {
         FileTime time;
         time.seconds = 7;
         return !ModifiedAt(kNoDescriptor, &time) && time.seconds == 7;
       }},
      {"StatusOf a name inside a file", ENOTDIR,
       [](const TestDir& dir) {
         PathStatus status;
         status.mode = 0123;
         return !StatusOf(dir / "FILE/x", &status) && status.mode == 0123;
       }},
      {"ListFolder of a missing folder", ENOENT,
       [&kept](const TestDir& dir) {
         std::vector<std::string> names = {kept};
         return !ListFolder(dir / "MISSING", &names) &&
                names == std::vector<std::string>{kept};
       }},
      {"ListFolder of a file", ENOTDIR,
       [&kept](const TestDir& dir) {
         std::vector<std::string> names = {kept};
         return !ListFolder(dir / "FILE", &names) &&
                names == std::vector<std::string>{kept};
       }},
      {"FollowLinks through a loop", ELOOP,
       [&kept](const TestDir& dir) {
         std::string target = kept, refused = kept;
         return !FollowLinks(dir / "LOOP", &target, &refused) &&
                target == kept && refused == kept;
       }},
      {"MakeFolder where a file is", ENOTDIR,
       [](const TestDir& dir) { return !MakeFolder(dir / "FILE"); }},
      {"MakeFolder in a missing folder", ENOENT,
       [](const TestDir& dir) { return !MakeFolder(dir / "MISSING/SUB"); }},
      {"MayWrite a missing file", ENOENT,
       [](const TestDir& dir) { return !MayWrite(dir / "MISSING"); }},
      {"CreateTemporary in a missing folder", ENOENT,
       [&kept](const TestDir& dir) {
         std::string name = kept;
         return CreateTemporary(dir / "MISSING/", "BASE", &name) < 0 &&
                name.empty();  // as its contract says
       }},
      {"SetMode of no descriptor", EBADF,
       [](const TestDir&) { return !SetMode(kNoDescriptor, 0600); }},
      {"WriteAll to a descriptor only read", EBADF,
       [](const TestDir& dir) {
         const ReadDescriptor file = OpenForReading(dir / "FILE");
         return file && !WriteAll(file.get(), "x", 1);
       }},
      {"SyncData of no descriptor", EBADF,
       [](const TestDir&) { return !SyncData(kNoDescriptor); }},
      {"CloseWritten of no descriptor", EBADF,
       [](const TestDir&) { return !CloseWritten(kNoDescriptor); }},
      {"RenameOver from a missing file", ENOENT,
       [](const TestDir& dir) {
         return !RenameOver(dir / "MISSING", dir / "NEW");
       }},
      {"RenameNew over a file", EEXIST,
       [](const TestDir& dir) {
         return !RenameNew(dir / "FILE", dir / "OTHER");
       }},
      {"SyncFolder of a missing folder", ENOENT,
       [](const TestDir& dir) { return !SyncFolder(dir / "MISSING/"); }},
      {"OpenForRewrite of a missing file", ENOENT,
       [](const TestDir& dir) { return OpenForRewrite(dir / "MISSING") < 0; }},
      {"CopyInto from no descriptor", EBADF,
       [](const TestDir& dir) {
         const int destination = OpenForRewrite(dir / "OTHER");
         const bool failed = !CopyInto(kNoDescriptor, destination);
         const int error_number = errno;
         CloseDiscarded(destination);
         errno = error_number;
         return failed;
       }},
      {"RemoveFile of a missing file", ENOENT,
       [](const TestDir& dir) { return !RemoveFile(dir / "MISSING"); }},
  };
  TestDir dir;
  dir.Write("FILE", "file");
  dir.Write("OTHER", "other");
  std::filesystem::create_symlink("LOOP", dir / "LOOP");
  const std::set<std::string> contents = dir.Contents();
  for (const FailingCall& call : calls) {
    errno = 0;
    EXPECT_TRUE(call.fails(dir)) << call.what;
    EXPECT_EQ(errno, call.error) << call.what << ": " << std::strerror(errno);
    EXPECT_EQ(dir.Contents(), contents) << call.what;
    EXPECT_EQ(dir.Read("FILE"), "file") << call.what;
    EXPECT_EQ(dir.Read("OTHER"), "other") << call.what;
  }
}

TEST(HostTest, NamesAndFolders) {
  EXPECT_EQ(FolderOf("MORSE.DAT"), "");
  EXPECT_EQ(FolderOf("banks/MORSE.DAT"), "banks/");
  EXPECT_EQ(FolderOf("/MORSE.DAT"), "/");
  EXPECT_EQ(OpenableFolder(""), ".");
  EXPECT_EQ(OpenableFolder("banks/"), "banks/");
  const std::string name = TemporaryName("banks/", "MORSE.DAT");
  EXPECT_EQ(name.rfind("banks/.MORSE.DAT.sonabind-", 0), 0u) << name;
  EXPECT_EQ(name.size(), std::string("banks/.MORSE.DAT.sonabind-").size() + 6);
  EXPECT_EQ(FolderNamed("banks/"), "banks");
  EXPECT_EQ(FolderNamed(""), ".");
  EXPECT_EQ(FolderNamed("/"), "/");
  EXPECT_NE(TemporaryName("", "X"), TemporaryName("", "X"));
}

TEST(HostTest, ListFolderGivesEveryNameButDots) {
  TestDir dir;
  dir.Write("A.WAV", "");
  dir.Write("sub/B.WAV", "");
  std::vector<std::string> names;
  ASSERT_TRUE(ListFolder(dir.path(), &names));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"A.WAV", "sub"}));
  std::vector<std::string> empty = {"stale"};
  ASSERT_TRUE(ListFolder(dir / "sub/", &empty));
  EXPECT_EQ(empty, std::vector<std::string>{"B.WAV"});
}

TEST(HostTest, StatusOfTellsWhatIsThere) {
  TestDir dir;
  dir.Write("FILE", "file");
  ASSERT_EQ(chmod((dir / "FILE").c_str(), 0640), 0);
  PathStatus file, folder, missing;
  ASSERT_TRUE(StatusOf(dir / "FILE", &file));
  ASSERT_TRUE(StatusOf(dir.path(), &folder));
  missing.exists = true;
  ASSERT_TRUE(StatusOf(dir / "MISSING", &missing));
  EXPECT_TRUE(file.exists && file.is_regular && !file.is_folder);
  EXPECT_EQ(file.mode, 0640u);
  EXPECT_TRUE(folder.exists && folder.is_folder && !folder.is_regular);
  EXPECT_FALSE(missing.exists);
}

// A file's time is the one its file system keeps, to the nanosecond where
// it keeps them, as the files of the tests do; a nanosecond later is later.
TEST(HostTest, ModifiedAtGivesTheTimeThatTheFileKeeps) {
  TestDir dir;
  dir.Write("OLD", "old");
  dir.Write("NEW", "new");
  const timespec old_times[2] = {{0, UTIME_OMIT}, {1700000000, 999999999}};
  const timespec new_times[2] = {{0, UTIME_OMIT}, {1700000001, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "OLD").c_str(), old_times, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "NEW").c_str(), new_times, 0), 0);
  const ReadDescriptor old_file = OpenForReading(dir / "OLD");
  const ReadDescriptor new_file = OpenForReading(dir / "NEW");
  FileTime old_time, new_time;
  ASSERT_TRUE(ModifiedAt(old_file.get(), &old_time));
  ASSERT_TRUE(ModifiedAt(new_file.get(), &new_time));
  EXPECT_EQ(old_time.seconds, 1700000000);
  EXPECT_EQ(old_time.nanoseconds, 999999999);
  EXPECT_TRUE(old_time < new_time);
  EXPECT_FALSE(new_time < old_time);
  EXPECT_FALSE(old_time < old_time);
}

// A FIFO with no writer opens at once, to be told by its size, and a
// file's identity by its path is the one its descriptor gives.
TEST(HostTest, OpeningWithoutWaitingAndIdentitiesByPath) {
  TestDir dir;
  dir.Write("FILE", "file");
  std::filesystem::create_symlink("FILE", dir / "LINK");
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
  const ReadDescriptor fifo = OpenWithoutWaiting(dir / "FIFO");
  ASSERT_TRUE(fifo) << std::strerror(errno);
  std::uint64_t size = 7;
  errno = 0;
  EXPECT_FALSE(RegularFileSize(fifo.get(), &size));
  EXPECT_EQ(errno, EINVAL);
  const ReadDescriptor file = OpenWithoutWaiting(dir / "FILE");
  ASSERT_TRUE(RegularFileSize(file.get(), &size));
  EXPECT_EQ(size, 4u);
  FileIdentity by_fd, by_path, by_link, folder;
  ASSERT_TRUE(IdentityOf(file.get(), &by_fd));
  ASSERT_TRUE(IdentityOfPath(dir / "FILE", &by_path));
  ASSERT_TRUE(IdentityOfPath(dir / "LINK", &by_link));
  ASSERT_TRUE(IdentityOfPath(dir.path(), &folder));
  EXPECT_TRUE(by_fd == by_path && by_path == by_link);
  EXPECT_FALSE(folder == by_path);
  errno = 0;
  EXPECT_FALSE(IdentityOfPath(dir / "MISSING", &folder));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(MayCreateIn(dir.path() + "/"));
  EXPECT_FALSE(MayCreateIn(dir / "MISSING/"));
}

TEST(HostTest, AnUnnamedTemporaryLeavesNothingUnlessNamed) {
  TestDir dir;
  std::string name = "stale";
  const int fd = CreateTemporary(dir.path() + "/", "OUT", &name);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  if (!name.empty()) {
    EXPECT_EQ(name.rfind(dir.path() + "/.OUT.", 0), 0u) << name;
    CloseDiscarded(fd);
    GTEST_SKIP() << "this file system has no unnamed files";
  }
  EXPECT_EQ(dir.Contents(), std::set<std::string>{});
  ASSERT_TRUE(WriteAll(fd, "new", 3));
  dir.Write("TAKEN", "taken");
  errno = 0;
  EXPECT_FALSE(NameTemporary(fd, dir / "TAKEN"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(dir.Read("TAKEN"), "taken");
  ASSERT_TRUE(NameTemporary(fd, dir / "OUT"));
  EXPECT_TRUE(CloseWritten(fd));
  EXPECT_EQ(dir.Read("OUT"), "new");
}

// A scratch file is made in the temporary folder (TMPDIR) and is never
// seen there: it is unnamed, or its name goes at once.
TEST(HostTest, AScratchFileLeavesNoNameInTheTemporaryFolder) {
  TestDir dir;
  const char* const kept = std::getenv("TMPDIR");
  const std::string before = kept != nullptr ? kept : "";
  ASSERT_EQ(setenv("TMPDIR", dir.path().c_str(), 1), 0);
  ReadDescriptor scratch(CreateScratch());
  if (kept != nullptr) {
    setenv("TMPDIR", before.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_TRUE(scratch) << std::strerror(errno);
  EXPECT_EQ(dir.Contents(), std::set<std::string>{});
  ASSERT_TRUE(WriteAll(scratch.get(), "rows", 4));
  char back[4] = {};
  std::size_t got = 0;
  ASSERT_TRUE(ReadFullyAt(scratch.get(), 0, back, sizeof back, &got));
  EXPECT_EQ(std::string(back, got), "rows");
  scratch = ReadDescriptor();
  EXPECT_EQ(dir.Contents(), std::set<std::string>{});
}

TEST(HostTest, CopyIntoMakesTheDestinationHoldTheSourceExactly) {
  TestDir dir;
  const std::string bytes = Bytes(300000, 5);  // more than one block
  dir.Write("SOURCE", bytes);
  dir.Write("DESTINATION", Bytes(400000, 9));  // longer: it is cut
  const ReadDescriptor source = OpenForReading(dir / "SOURCE");
  std::size_t got = 0;
  char first[10];
  ASSERT_TRUE(ReadFully(source.get(), first, sizeof first, &got));
  const int destination = OpenForRewrite(dir / "DESTINATION");
  ASSERT_GE(destination, 0);
  EXPECT_TRUE(CopyInto(source.get(), destination));  // from its first byte
  EXPECT_TRUE(CloseWritten(destination));
  EXPECT_TRUE(dir.Read("DESTINATION") == bytes);
}

// A sparse file is copied byte for byte, its holes as zeros (and as holes,
// where the file system keeps them), and a run of zeros ending it too; the
// next data after a hole is found without moving the file's offset.
TEST(HostTest, SparseFilesAreCopiedWholeAndTheirDataFound) {
  TestDir dir;
  constexpr std::uint64_t kHole = std::uint64_t{8} << 20;
  const std::string data = Bytes(1000, 3);
  if (!dir.WriteSparse("SPARSE", 2 * kHole, {{kHole, data}})) {
    GTEST_SKIP() << "no sparse files here";
  }
  const ReadDescriptor source = OpenForReading(dir / "SPARSE");
  ASSERT_TRUE(source);
  const std::uint64_t found = NextDataAt(source.get(), 0);
  EXPECT_LE(found, kHole);  // at the data's block, or 0 where none is told
  EXPECT_EQ(NextDataAt(source.get(), kHole), kHole);
  // Two pages past the data: a hole to the end, or no hole told.
  const std::uint64_t beyond = kHole + data.size() + 8192;
  const std::uint64_t past = NextDataAt(source.get(), beyond);
  EXPECT_TRUE(past == 2 * kHole || past == beyond) << past;
  char first = 1;
  std::size_t got = 0;
  ASSERT_TRUE(ReadFully(source.get(), &first, 1, &got));  // offset still 0
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(first, 0);
  dir.Write("COPY", "old");
  const int destination = OpenForRewrite(dir / "COPY");
  ASSERT_GE(destination, 0);
  EXPECT_TRUE(CopyInto(source.get(), destination));
  EXPECT_TRUE(CloseWritten(destination));
  const std::string copy = dir.Read("COPY");
  ASSERT_EQ(copy.size(), 2 * kHole);
  EXPECT_TRUE(copy == std::string(kHole, '\0') + data +
                          std::string(kHole - data.size(), '\0'));
}

}  // namespace

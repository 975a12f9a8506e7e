// Runs the real sonabind in a fresh folder, as a user would, and checks what
// it prints, its exit status, the bytes of MORSE.DAT and what else is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

class EndToEnd : public ::testing::Test {
 protected:
  TestDir dir;
};

TEST_F(EndToEnd, NoArgumentPrintsUsageAndTouchesNothing) {
  dir.Write("MORSE.DAT", "old bank");
  const ToolResult result = RunTool(Tool::kSonabind, dir, {});
  EXPECT_EQ(result.out,
            "Sonabind v1.0\n"
            "usage: sonabind <wavlistfile>\n"
            "\n"
            "The WAV list file should contain the names of all the\n"
            "WAV files to mash, one name per line\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(dir.Read("MORSE.DAT"), "old bank");
  EXPECT_EQ(dir.Contents(), Contents{"MORSE.DAT"});

  TestDir empty;
  RunTool(Tool::kSonabind, empty, {});
  EXPECT_EQ(empty.Contents(), Contents{});
}

TEST_F(EndToEnd, PacksEveryClipInListOrder) {
  const std::string a = Bytes(10, 1), b = Bytes(300, 2);
  dir.Write("A.WAV", a);
  dir.Write("B.WAV", b);
  dir.Write("EMPTY.WAV", "");
  dir.Write("LIST", "A\r\nB\r\nEMPTY\r\nA\r\n");
  const ToolResult result =
      RunTool(Tool::kSonabind, dir, {"LIST", "ignored", "arguments"});
  EXPECT_EQ(result.out, "Ok.\n");
  EXPECT_EQ(result.err,
            "sonabind: 'ignored' and 'arguments' are ignored: sonabind always "
            "writes MORSE.DAT in the working folder\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.Read("MORSE.DAT"),
            RecordOf(a) + RecordOf(b) + RecordOf("") + RecordOf(a));
  EXPECT_EQ(dir.Contents(),
            (Contents{"A.WAV", "B.WAV", "EMPTY.WAV", "LIST", "MORSE.DAT"}));
}

TEST_F(EndToEnd, EmptyListGivesEmptyBank) {
  dir.Write("MORSE.DAT", "old bank");
  dir.Write("LIST", "");
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
  EXPECT_EQ(result.out, "Ok.\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.Read("MORSE.DAT"), "");
}

TEST_F(EndToEnd, StopsAtTheFirstFileItCannotFind) {
  const std::string a = Bytes(10, 1), b = Bytes(20, 2);
  dir.Write("A.WAV", a);
  dir.Write("B.WAV", b);
  dir.Write("D.WAV", "never read");
  dir.Write("FOLDER.WAV/x", "");
  const struct {
    std::string list;
    std::string out;
    std::string err;
    std::string bank;
  } cases[] = {
      {"A\nB\nC\nD\n", "Couldn't find C.WAV!\nOk.\n",
       "sonabind: line 3 of 'LIST': cannot find 'C.WAV'\n",
       RecordOf(a) + RecordOf(b)},
      {"C\nA\n", "Couldn't find C.WAV!\nOk.\n",
       "sonabind: line 1 of 'LIST': cannot find 'C.WAV'\n", ""},
      {"A\n\n", "Couldn't find .WAV!\nOk.\n",
       "sonabind: line 2 of 'LIST': cannot find '.WAV': the line is blank (a "
       "blank last line, as some editors save, names '.WAV'): remove it\n",
       RecordOf(a)},
      {"A\nFOLDER\nB\n", "Couldn't find FOLDER.WAV!\nOk.\n",
       "sonabind: line 2 of 'LIST': cannot find 'FOLDER.WAV': it is a folder\n",
       RecordOf(a)},
  };
  for (const auto& c : cases) {
    // An empty bank, which no run shrinks: MORSE.BAK has tests of its own.
    dir.Write("MORSE.DAT", "");
    dir.Write("LIST", c.list);
    const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
    EXPECT_EQ(result.out, c.out) << c.list;
    EXPECT_EQ(result.err, c.err) << c.list;
    EXPECT_EQ(result.status, 1) << c.list;
    EXPECT_EQ(dir.Read("MORSE.DAT"), c.bank) << c.list;
  }
  EXPECT_EQ(dir.Contents(), (Contents{"A.WAV", "B.WAV", "D.WAV", "FOLDER.WAV/",
                                      "FOLDER.WAV/x", "LIST", "MORSE.DAT"}));
}

TEST_F(EndToEnd, ClipsAreCutAt50000Bytes) {
  const std::string big = Bytes(70000, 5), exact = Bytes(50000, 6);
  dir.Write("BIG.WAV", big);
  dir.Write("EXACT.WAV", exact);
  dir.Write("LIST", "BIG\nEXACT\nBIG\n");
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
  EXPECT_EQ(result.out, "Ok.\n");
  EXPECT_EQ(result.status, 0);
  // Told once, however many lines name it.
  EXPECT_EQ(result.err,
            "sonabind: 'BIG.WAV' holds 70000 bytes; only the first 50000 are "
            "stored (listed 2 times)\n");
  const std::string bank = dir.Read("MORSE.DAT");
  EXPECT_EQ(bank.size(), 3u * 50002u);
  EXPECT_EQ(bank, RecordOf(big.substr(0, 50000)) + RecordOf(exact) +
                      RecordOf(big.substr(0, 50000)));
}

TEST_F(EndToEnd, ReadsTheListAsDosText) {
  dir.Write("A B.WAV", "space");
  dir.Write("C.WAV", "c");
  const std::string nul(1, '\0'), ctrl_z(1, '\x1a');
  dir.Write("LIST",
            "A B\r\nC" + nul + "junk\r\nC\r" + ctrl_z + "NOT\r\nREAD\r\n");
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
  EXPECT_EQ(result.out, "Ok.\n");
  EXPECT_EQ(dir.Read("MORSE.DAT"),
            RecordOf("space") + RecordOf("c") + RecordOf("c"));
}

TEST_F(EndToEnd, NameTooLongIsNamedWithItsReason) {
  REQUIRE(Feature::kLongNames);  // and a POSIX limit of 255 bytes a name
  const std::string too_long(300, 'x');
  dir.Write("LIST", too_long + "\n");
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
  EXPECT_EQ(result.out, "Couldn't find " + too_long + ".WAV!\nOk.\n");
  EXPECT_EQ(result.err, "sonabind: line 1 of 'LIST': cannot open '" + too_long +
                            ".WAV': File name too long\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(dir.Read("MORSE.DAT"), "");
}

TEST_F(EndToEnd, LongNamesWork) {
  REQUIRE(Feature::kLongNames);
  const std::string folder(150, 'f'), file(145, 'n');
  dir.Write(folder + "/" + file + ".WAV", "long");
  dir.Write("LIST", folder + "\\" + file + "\r\n");
  ASSERT_EQ(folder.size() + 1 + file.size(), 296u);
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
  EXPECT_EQ(result.out, "Ok.\n");
  EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf("long"));
}

TEST_F(EndToEnd, DosNamesMatchIgnoringCase) {
  dir.Write("SOUNDS/DIT.WAV", "dit");
  dir.Write("SOUNDS/Deep/DAH.WAV", "dah");
  dir.Write("LIST", "sounds\\dit\nSounds/Dit\nsounds\\deep\\dah\n");
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
  EXPECT_EQ(result.out, "Ok.\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.Read("MORSE.DAT"),
            RecordOf("dit") + RecordOf("dit") + RecordOf("dah"));
}

TEST_F(EndToEnd, WindowsNamesWithDrivesAreUsedAsTheyStand) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "drive letters are Windows names";
  // Wine shows the POSIX root as drive Z:.
  std::string folder = "Z:" + dir.path();
  std::replace(folder.begin(), folder.end(), '/', '\\');
  dir.Write("SUB/A.WAV", "a");
  dir.Write("LIST", folder + "\\SUB\\A\r\n" + folder + "\\sub\\a\r\n");
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
  EXPECT_EQ(result.out, "Ok.\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf("a") + RecordOf("a"));
}

TEST_F(EndToEnd, ExactNamesWinAndTwinsAreAmbiguous) {
  REQUIRE(Feature::kNamesDifferingInCase);
  dir.Write("SOUNDS/DIT.WAV", "dit");
  dir.Write("SOUNDS/dah.WAV", "lower dah");
  dir.Write("SOUNDS/DAH.WAV", "upper dah");
  dir.Write("Twin.WAV", "1");
  dir.Write("TWIN.WAV", "2");
  dir.Write("LIST",
            "sounds\\dit\nSOUNDS\\dah\nSounds/Dit\ntwin\nSOUNDS\\DIT\n");
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
  EXPECT_EQ(result.out, "Couldn't find twin.WAV!\nOk.\n");
  EXPECT_EQ(result.err,
            "sonabind: line 4 of 'LIST': 'twin.WAV' matches more than one "
            "file: 'TWIN.WAV' 'Twin.WAV'\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(dir.Read("MORSE.DAT"),
            RecordOf("dit") + RecordOf("lower dah") + RecordOf("dit"));
}

TEST_F(EndToEnd, UnreadableClipIsNotStored) {
  REQUIRE(Feature::kProcSelfMem);
  dir.Write("A.WAV", "a");
  fs::create_symlink("/proc/self/mem", dir / "MEM.WAV");
  dir.Write("LIST", "A\nMEM\nA\n");
  dir.Write("MORSE.DAT", RecordOf("old bank"));
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
  EXPECT_EQ(result.out, "Couldn't read MEM.WAV!\nOk.\n");
  EXPECT_EQ(result.err,
            "sonabind: line 2 of 'LIST': cannot read 'MEM.WAV': Input/output "
            "error\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf("a"));
}

TEST_F(EndToEnd, BadListIsFatal) {
  dir.Write("MORSE.DAT", "old bank");
  fs::create_directory(dir / "FOLDER");
  const struct {
    std::string list;
    std::string err;
  } cases[] = {
      {"NONE.LST",
       "sonabind: cannot open list file 'NONE.LST': No such file or "
       "directory\n"},
      {"FOLDER", "sonabind: cannot read list file 'FOLDER': Is a directory\n"},
  };
  for (const auto& c : cases) {
    const ToolResult result = RunTool(Tool::kSonabind, dir, {c.list});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(dir.Read("MORSE.DAT"), "old bank");
  }
  EXPECT_EQ(dir.Contents(), (Contents{"FOLDER/", "MORSE.DAT"}));

  TestDir empty;
  RunTool(Tool::kSonabind, empty, {"NONE.LST"});
  EXPECT_EQ(empty.Contents(), Contents{});
}

TEST_F(EndToEnd, FailedBankWriteLeavesTheOldBank) {
  REQUIRE(Feature::kFileSizeLimit);
  dir.Write("BIG.WAV", Bytes(40000));
  dir.Write("LIST", "BIG\nBIG\nBIG\nBIG\nBIG\nBIG\nBIG\nBIG\n");
  dir.Write("MORSE.DAT", "old bank");
  ToolOptions full_disk;
  full_disk.file_size_limit = 100000;
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"}, full_disk);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "sonabind: cannot write 'MORSE.DAT': File too large\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(dir.Read("MORSE.DAT"), "old bank");
  EXPECT_EQ(dir.Contents(), (Contents{"BIG.WAV", "LIST", "MORSE.DAT"}));
}

TEST_F(EndToEnd, BankFolderIsFatal) {
  dir.Write("MORSE.DAT/x", "");
  dir.Write("LIST", "");
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "sonabind: cannot replace 'MORSE.DAT': Is a directory\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(dir.Contents(), (Contents{"LIST", "MORSE.DAT/", "MORSE.DAT/x"}));
}

using EndToEndUnprivileged = AsNobody<EndToEnd>;

TEST_F(EndToEndUnprivileged, ReadOnlyBankIsFatal) {
  dir.Write("MORSE.DAT", "read-only bank");
  dir.Write("LIST", "");
  chmod((dir / "MORSE.DAT").c_str(), 0444);
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"}, options);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "sonabind: cannot replace 'MORSE.DAT': Permission denied\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(dir.Read("MORSE.DAT"), "read-only bank");
  EXPECT_EQ(dir.Contents(), (Contents{"LIST", "MORSE.DAT"}));
}

TEST_F(EndToEndUnprivileged, WavFileThatMayNotBeReadIsNamedWithItsReason) {
  REQUIRE(Feature::kFileModes);
  dir.Write("A.WAV", "a");
  dir.Write("SECRET.WAV", "secret");
  chmod((dir / "SECRET.WAV").c_str(), 0200);
  dir.Write("LIST", "A\nSECRET\n");
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"}, options);
  EXPECT_EQ(result.out, "Couldn't find SECRET.WAV!\nOk.\n");
  EXPECT_EQ(result.err,
            "sonabind: line 2 of 'LIST': cannot open 'SECRET.WAV': Permission "
            "denied\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf("a"));
}

TEST_F(EndToEnd, FailingStandardOutputIsFatalButTheBankIsWritten) {
  dir.Write("A.WAV", "a");
  dir.Write("LIST", "A\n");
  ToolOptions full_stdout;
  full_stdout.stdout_to_full_device = true;
  const ToolResult result =
      RunTool(Tool::kSonabind, dir, {"LIST"}, full_stdout);
  EXPECT_EQ(
      result.err,
      "sonabind: cannot write standard output: No space left on device\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(dir.Read("MORSE.DAT"), RecordOf("a"));
  EXPECT_EQ(RunTool(Tool::kSonabind, dir, {}, full_stdout).status, 3);
}

TEST_F(EndToEnd, BankModesAndLinks) {
  REQUIRE(Feature::kFileModes);
  REQUIRE(Feature::kSymbolicLinks);
  dir.Write("LIST", "");
  RunTool(Tool::kSonabind, dir, {"LIST"});
  struct stat status;
  ASSERT_EQ(stat((dir / "MORSE.DAT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);  // 0666 less the umask 022

  chmod((dir / "MORSE.DAT").c_str(), 0600);
  RunTool(Tool::kSonabind, dir, {"LIST"});
  ASSERT_EQ(stat((dir / "MORSE.DAT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  TestDir linked;
  linked.Write("A.WAV", "a");
  linked.Write("LIST", "A\n");
  linked.Write("banks/REAL.DAT", "old bank");
  fs::create_symlink("banks/REAL.DAT", linked / "MORSE.DAT");
  EXPECT_EQ(RunTool(Tool::kSonabind, linked, {"LIST"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(linked / "MORSE.DAT"));
  EXPECT_EQ(linked.Read("banks/REAL.DAT"), RecordOf("a"));
}

TEST_F(EndToEnd, WavFilesPast4GiBAreCutAndNamedWithTheirRealSize) {
  const std::string head = Bytes(60000, 9);
  const std::uint64_t sizes[] = {std::uint64_t{3} << 30,
                                 (std::uint64_t{5} << 30) + 1};
  for (const std::uint64_t size : sizes) {
    if (!dir.WriteSparse("BIG.WAV", size, {{0, head}})) {
      GTEST_SKIP() << "this file system holds no sparse file of " << size
                   << " bytes";
    }
    dir.Write("LIST", "BIG\r\nBIG\r\n");
    const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
    EXPECT_EQ(result.out, "Ok.\n") << size;
    EXPECT_EQ(result.err, "sonabind: 'BIG.WAV' holds " + std::to_string(size) +
                              " bytes; only the first 50000 are stored "
                              "(listed 2 times)\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf(head.substr(0, 50000)) +
                                             RecordOf(head.substr(0, 50000)))
        << size;
  }
}

TEST_F(EndToEnd, BankPasses64KiB) {
  dir.Write("A.WAV", Bytes(50000, 1));
  dir.Write("B.WAV", Bytes(65535, 2));
  dir.Write("LIST", "A\nB\n");
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.Read("MORSE.DAT"),
            RecordOf(Bytes(50000, 1)) + RecordOf(Bytes(50000, 2)));
}

TEST_F(EndToEnd, BundledExamplePacks) {
  fs::copy(SONABIND_EXAMPLE_DIR, dir.path(), fs::copy_options::recursive);
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"MORSE.LST"});
  EXPECT_EQ(result.out, "Ok.\n");
  EXPECT_EQ(result.status, 0);
  // Walk the bank: eight records, each a whole WAV file.
  const std::string bank = dir.Read("MORSE.DAT");
  std::size_t offset = 0;
  int records = 0;
  while (offset + 2 <= bank.size()) {
    const std::size_t size =
        static_cast<unsigned char>(bank[offset]) +
        256u * static_cast<unsigned char>(bank[offset + 1]);
    EXPECT_EQ(bank.substr(offset + 2, 4), "RIFF");
    offset += 2 + size;
    ++records;
  }
  EXPECT_EQ(offset, bank.size());
  EXPECT_EQ(records, 8);
}

}  // namespace

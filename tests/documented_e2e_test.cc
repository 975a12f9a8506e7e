// What the README and the manuals say the tools do, where no other test
// shows it: their examples run as they are printed, and the smaller rules
// that a keeper reads there and may lean on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"
#include "wav_fixture.h"

namespace {

namespace fs = std::filesystem;

class Documented : public ::testing::Test {
 protected:
  ToolResult Run(Tool tool, const std::vector<std::string>& args,
                 ToolOptions options = {}) {
    options.timeout_seconds = 20;  // a wait on a pipe fails the test
    return RunTool(tool, dir, args, options);
  }

  TestDir dir;
  const std::string a = Bytes(100, 1);
};

// The lines of text, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The manuals' examples are the bundled example's own: its list as cat -v
// shows it, the bank's first count as od shows it, sonadump's first rows
// and totals, and the extraction that builds the same bank again.
TEST_F(Documented, TheManualsExamplesAreTheBundledExamplesOwn) {
  fs::copy(SONABIND_EXAMPLE_DIR, dir.path(), fs::copy_options::recursive);
  EXPECT_EQ(dir.Read("MORSE.LST").substr(0, 22),
            "CLIPS\\DIT\r\nCLIPS\\DAH\r\n");
  const ToolResult packed = Run(Tool::kSonabind, {"MORSE.LST"});
  EXPECT_EQ(packed.out, "Ok.\n");
  const std::string bank = dir.Read("MORSE.DAT");
  ASSERT_GE(bank.size(), 2u);
  EXPECT_EQ(bank.substr(0, 2), "\xec\x03");  // 0000000 ec 03
  EXPECT_EQ(dir.Read("CLIPS/DIT.WAV").size(), 1004u);

  const ToolResult table = Run(Tool::kSonadump, {"MORSE.DAT", "MORSE.LST"});
  const std::vector<std::string> rows = Lines(table.out);
  ASSERT_EQ(rows.size(), 10u) << table.out;
  EXPECT_EQ(rows[0],
            "record     offset  bytes  seconds  name             clip");
  EXPECT_EQ(rows[1],
            "     1          0   1004    0.120  CLIPS\\DIT        PCM 8000 Hz "
            "8-bit mono");
  EXPECT_EQ(rows[2],
            "     2       1006   1964    0.240  CLIPS\\DAH        PCM 8000 Hz "
            "8-bit mono");
  EXPECT_EQ(rows[9],
            "8 records, 26272 bytes of clips, 26288 bytes in all; 8 PCM 8000 "
            "Hz 8-bit mono");
  EXPECT_EQ(table.err, "sonadump: the bank matches MORSE.LST (8 clips)\n");
  EXPECT_EQ(table.status, 0);

  // $ sonadump -x clips MORSE.DAT MORSE.LST
  // $ cd clips && sonabind MORSE.LST && cmp MORSE.DAT ../MORSE.DAT
  ASSERT_EQ(
      Run(Tool::kSonadump, {"-x", "clips", "MORSE.DAT", "MORSE.LST"}).status,
      0);
  // Where names ignore case, "clips" is the CLIPS folder itself.
  ToolOptions in_clips;
  in_clips.folder =
      Lacks(Feature::kNamesDifferingInCase).empty() ? "clips" : "CLIPS";
  EXPECT_EQ(Run(Tool::kSonabind, {"MORSE.LST"}, in_clips).out, "Ok.\n");
  EXPECT_TRUE(dir.Read(in_clips.folder + "/MORSE.DAT") == bank);
}

// sonabind(1)'s example of --check: a found clip and a name that ends in a
// space, each on its row, then the summary, as printed there.
TEST_F(Documented, TheManualsCheckExampleIsWhatCheckPrints) {
  WavShape beep;
  beep.data_size = 4410 - 44;
  dir.Write("SOUNDS/beep.WAV", WavFile(beep));
  dir.Write("SOUNDS/BOOM.WAV", "boom");
  dir.Write("GAME.LST", "SOUNDS\\BEEP\r\nSOUNDS\\BOOM \r\n");
  const ToolResult check = Run(Tool::kSonabind, {"--check", "GAME.LST"});
  // The file found, as the host names it: Windows opens a name in any
  // case as it stands.
  const std::string file =
      TestingWindowsBuild() ? "SOUNDS\\BEEP.WAV" : "SOUNDS/beep.WAV";
  EXPECT_EQ(check.out,
            "line  name              file                     bytes  clip\n"
            "   1  SOUNDS\\BEEP       " +
                file +
                "           4410  PCM 11025 Hz 8-bit mono\n"
                "   2  SOUNDS\\BOOM       -                            -  "
                "cannot find 'SOUNDS\\BOOM .WAV': the name ends in a space; "
                "'SOUNDS\\BOOM.WAV' is there\n"
                "2 names: 1 found, 1 not; a run stops at line 2 and keeps the "
                "1 clip before it\n");
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(dir.Contents().count("MORSE.DAT"), 0u);
}

// sonabind(1)'s typo over a bank of 63 clips: what the run says, in that
// order, and the mv that undoes it.
TEST_F(Documented, TheManualsTypoExampleIsWhatARunSaysAndMvUndoesIt) {
  dir.Write("SOUNDS/HELLO.WAV", Bytes(300, 1));
  dir.Write("SOUNDS/BEEP.WAV", Bytes(400, 2));
  dir.Write("SOUNDS/GOODBYE.WAV", Bytes(500, 3));
  std::string all;
  for (int i = 0; i < 21; ++i) {
    all += "SOUNDS\\HELLO\r\nSOUNDS\\BEEP\r\nSOUNDS\\GOODBYE\r\n";
  }
  dir.Write("ALL.LST", all);
  ASSERT_EQ(Run(Tool::kSonabind, {"ALL.LST"}).status, 0);
  const std::string bank = dir.Read("MORSE.DAT");
  dir.Write("GAME.LST", "SOUNDS\\HELLO\r\nSOUNDS\\BEEP\r\nSOUNDS\\GOODBY\r\n");
  const ToolResult typo = Run(Tool::kSonabind, {"GAME.LST"});
  EXPECT_EQ(typo.out, "Couldn't find SOUNDS\\GOODBY.WAV!\nOk.\n");
  EXPECT_EQ(typo.err,
            "sonabind: line 3 of 'GAME.LST': cannot find 'SOUNDS\\GOODBY.WAV': "
            "did you mean 'SOUNDS\\GOODBYE'?\n"
            "sonabind: MORSE.DAT now holds the 2 clips before line 3; the "
            "previous bank (63 clips) is kept as MORSE.BAK\n");
  EXPECT_EQ(typo.status, 1);
  // $ mv MORSE.BAK MORSE.DAT
  fs::rename(dir / "MORSE.BAK", dir / "MORSE.DAT");
  EXPECT_TRUE(dir.Read("MORSE.DAT") == bank);
  EXPECT_EQ(Run(Tool::kSonadump, {"MORSE.DAT", "ALL.LST"}).err,
            "sonadump: the bank matches ALL.LST (63 clips)\n");
}

// One argument after the list is named alone, and ignored.
TEST_F(Documented, AnArgumentAfterTheListIsIgnoredAndSaidSo) {
  dir.Write("A.WAV", a);
  dir.Write("LIST", "A\r\n");
  const ToolResult result = Run(Tool::kSonabind, {"LIST", "TEST.DAT"});
  EXPECT_EQ(result.out, "Ok.\n");
  EXPECT_EQ(result.err,
            "sonabind: 'TEST.DAT' is ignored: sonabind always writes "
            "MORSE.DAT in the working folder\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf(a));
  EXPECT_EQ(dir.Contents().count("TEST.DAT"), 0u);
}

// A request after the list is not ignored: "sonabind LIST --check" would
// otherwise write the bank that its user meant only to check. A file of
// that name is a word to ignore, as any other.
TEST_F(Documented, ARequestAfterTheListIsRefused) {
  dir.Write("A.WAV", a);
  dir.Write("LIST", "A\r\n");
  const struct {
    const char* request;
    const char* told;
  } cases[] = {
      {"--check",
       "sonabind: '--check' comes before the list, as in: "
       "sonabind --check LIST\n"},
      {"--help",
       "sonabind: '--help' comes before the list, as in: "
       "sonabind --help\n"},
      {"/?", "sonabind: '/?' comes before the list, as in: sonabind /?\n"},
  };
  for (const auto& c : cases) {
    const ToolResult result = Run(Tool::kSonabind, {"LIST", c.request});
    EXPECT_EQ(result.out, "") << c.request;
    EXPECT_EQ(result.err.substr(0, std::strlen(c.told)), c.told) << c.request;
    EXPECT_EQ(result.status, 2) << c.request;
    EXPECT_EQ(dir.Contents().count("MORSE.DAT"), 0u) << c.request;
  }
  dir.Write("--check", "a file\r\n");
  const ToolResult ignored = Run(Tool::kSonabind, {"LIST", "--check"});
  EXPECT_EQ(ignored.status, 0) << ignored.err;
  EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf(a));
}

// -h and --version, like --help and --check, are the list when a file of
// that name is there.
TEST_F(Documented, AFileNamedAsAnOptionIsTheList) {
  dir.Write("A.WAV", a);
  for (const char* name : {"-h", "--version"}) {
    dir.Write(name, "A\r\nA\r\n");
    const ToolResult result = Run(Tool::kSonabind, {name});
    EXPECT_EQ(result.out, "Ok.\n") << name;
    EXPECT_EQ(result.status, 0) << name;
    EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf(a) + RecordOf(a)) << name;
  }
}

// The name columns of --check and of sonadump's table are as wide as the
// longest name, but no wider than 40: a longer name runs past its column.
TEST_F(Documented, NameColumnsAreAsWideAsTheLongestNameUpTo40) {
  const std::string longer =
      "SOUNDS\\A NAME THAT IS LONGER THAN FORTY CHARACTERS, BY FAR";
  ASSERT_GT(longer.size(), 40u);
  dir.Write("SOUNDS/A NAME THAT IS LONGER THAN FORTY CHARACTERS, BY FAR.WAV",
            a);
  dir.Write("SOUNDS/B.WAV", "b");
  dir.Write("LONG.LST", longer + "\r\nSOUNDS\\B\r\n");
  const std::vector<std::string> check =
      Lines(Run(Tool::kSonabind, {"--check", "LONG.LST"}).out);
  ASSERT_EQ(check.size(), 4u);
  EXPECT_EQ(check[0], "line  name" + std::string(38, ' ') +
                          "file                     bytes  clip");
  EXPECT_EQ(check[1].rfind("   1  " + longer + "  SOUNDS", 0), 0u) << check[1];
  EXPECT_EQ(
      check[2].rfind("   2  SOUNDS\\B" + std::string(32, ' ') + "  SOUNDS", 0),
      0u)
      << check[2];

  ASSERT_EQ(Run(Tool::kSonabind, {"LONG.LST"}).status, 0);
  const std::vector<std::string> table =
      Lines(Run(Tool::kSonadump, {"MORSE.DAT", "LONG.LST"}).out);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0], "record     offset  bytes  seconds  name" +
                          std::string(37, ' ') + "clip");
  EXPECT_EQ(table[1], "     1          0    100        -  " + longer + " data");
  EXPECT_EQ(table[2], "     2        102      1        -  SOUNDS\\B" +
                          std::string(33, ' ') + "data");
}

// A character that shows as a plain space, such as a no-break space, is
// escaped in a message, as a byte-order mark is: the keeper sees why the
// name is not found.
TEST_F(Documented, ACharacterThatShowsAsASpaceIsEscaped) {
  dir.Write("A.WAV", a);
  dir.Write("NBSP.LST", "A\xC2\xA0\r\n");
  const ToolResult result = Run(Tool::kSonabind, {"NBSP.LST"});
  EXPECT_EQ(result.out, "Couldn't find A\xC2\xA0.WAV!\nOk.\n");
  EXPECT_EQ(result.err,
            "sonabind: line 1 of 'NBSP.LST': cannot find 'A\\xc2\\xa0.WAV': "
            "did you mean 'A'?\n");
  EXPECT_EQ(result.status, 1);
}

// --json tells how each record compares with the list ("same", "differs",
// "missing", "extra", null without one), and writes a name above U+FFFF as
// a pair of \u escapes, its bytes beside it.
TEST_F(Documented, JsonTellsHowEachRecordComparesWithItsList) {
  dir.Write("A.WAV", "abc");
  dir.Write("B.WAV", "b");
  dir.Write("C.WAV", "c");
  dir.Write("ABC.LST", "A\r\nB\r\nC\r\n");
  ASSERT_EQ(Run(Tool::kSonabind, {"ABC.LST"}).status, 0);
  dir.Write("B.WAV", "x");  // re-recorded since
  dir.Write("GONE.LST", "A\r\nB\r\nGONE\r\n");
  dir.Write("ONE.LST", "A\r\n");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> list;
  } cases[] = {
      {{"--json", "MORSE.DAT", "GONE.LST"},
       {"\"same\"", "\"differs\"", "\"missing\""}},
      {{"--json", "MORSE.DAT", "ONE.LST"},
       {"\"same\"", "\"extra\"", "\"extra\""}},
      {{"--json", "MORSE.DAT"}, {"null", "null", "null"}},
  };
  for (const auto& c : cases) {
    const ToolResult json = Run(Tool::kSonadump, c.args);
    EXPECT_EQ(Between(json.out, "\"list\":", "}"), c.list) << json.out;
    EXPECT_EQ(json.status, c.args.size() == 2 ? 0 : 1) << json.out;
  }

  dir.Write("x\xF0\x9F\x98\x80.WAV", "q");  // x and U+1F600
  dir.Write("WIDE.LST", "x\xF0\x9F\x98\x80\r\n");
  ASSERT_EQ(Run(Tool::kSonabind, {"WIDE.LST"}).status, 0);
  const ToolResult wide =
      Run(Tool::kSonadump, {"--json", "MORSE.DAT", "WIDE.LST"});
  EXPECT_NE(wide.out.find("\"name\":\"x\\ud83d\\ude00\",\"name_bytes\":"
                          "\"78f09f9880\""),
            std::string::npos)
      << wide.out;
}

// The table and the page's rows show a name as text, by the code page; a
// message quotes it as the list holds it, escaped, so that it can be found
// in the list: on standard error and in the page's list of problems alike.
TEST_F(Documented, AMessageQuotesANameAsTheListHoldsIt) {
  dir.Write("caf\xC3\xA9.WAV", "abc");
  dir.Write("DOS.LST", "caf\x82\r\n");  // café, as DOS's 437 has it
  ASSERT_EQ(Run(Tool::kSonabind, {"DOS.LST"}).status, 0);
  dir.Write("caf\xC3\xA9.WAV", "other");
  const ToolResult result = Run(Tool::kSonadump, {"MORSE.DAT", "DOS.LST"});
  EXPECT_NE(result.out.find("  caf\xC3\xA9             data\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.err,
            "sonadump: record 1 (caf\\x82): 'caf\\x82.WAV' holds 5 bytes, the "
            "record 3; they first differ at byte 0\n"
            "sonadump: 1 of 1 record differs from DOS.LST: run sonabind "
            "DOS.LST to rebuild it\n");
  EXPECT_EQ(result.status, 1);
  // The page's list of problems quotes it so too; its row shows the text.
  const ToolResult page =
      Run(Tool::kSonadump, {"--html", "MORSE.DAT", "DOS.LST"});
  EXPECT_NE(page.out.find("<li>record 1 (caf\\x82): &#39;caf\\x82.WAV&#39; "
                          "holds 5 bytes"),
            std::string::npos)
      << page.out;
  EXPECT_NE(page.out.find("<td class=\"name\">caf&#xe9;</td>"),
            std::string::npos);
}

// sonadump's help names every option, the setting, the exit statuses and
// where its manual is, whichever way it is asked for.
TEST_F(Documented, SonadumpsHelpNamesEveryOptionAndItsManual) {
  for (const char* help : {"-h", "--help", "/?"}) {
    const ToolResult result = Run(Tool::kSonadump, {help});
    EXPECT_EQ(result.out.rfind("usage: sonadump [--json | --html] [-x DIR "
                               "[-f]] BANK [LIST]\n",
                               0),
              0u)
        << help << ": " << result.out;
    for (const char* told :
         {"--json", "--html", "-x DIR", "-f ", "--version", "SONABIND_CODEPAGE",
          "Exit status", "man sonadump"}) {
      EXPECT_NE(result.out.find(told), std::string::npos) << help << told;
    }
    EXPECT_EQ(result.err, "") << help;
    EXPECT_EQ(result.status, 0) << help;
  }
}

// A table, a JSON listing or a page that can't be written is a failure,
// status 3, with the reason.
TEST_F(Documented, SonadumpFailsWhereStandardOutputCanNotBeWritten) {
  dir.Write("A.WAV", WavFile({}));
  dir.Write("LIST", "A\r\n");
  ASSERT_EQ(Run(Tool::kSonabind, {"LIST"}).status, 0);
  ToolOptions full;
  full.stdout_to_full_device = true;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"MORSE.DAT"},
        std::vector<std::string>{"--json", "MORSE.DAT", "LIST"},
        std::vector<std::string>{"--html", "MORSE.DAT"}}) {
    const ToolResult result = Run(Tool::kSonadump, args, full);
    const std::string failed =
        "sonadump: cannot write standard output: No space left on device\n";
    ASSERT_GE(result.err.size(), failed.size()) << args[0];
    EXPECT_EQ(result.err.substr(result.err.size() - failed.size()), failed)
        << args[0] << ": " << result.err;
    EXPECT_EQ(result.status, 3) << args[0];
  }
}

// --check reads its list once, and walks it twice: a list that comes
// through a pipe is checked too.
TEST_F(Documented, CheckTakesAListThroughAPipe) {
  REQUIRE(Feature::kFifos);
  dir.Write("A.WAV", a);
  ASSERT_EQ(mkfifo((dir / "PIPE.LST").c_str(), 0644), 0);
  ToolOptions piped;
  piped.meanwhile = [&](pid_t) {
    const int writer = open((dir / "PIPE.LST").c_str(), O_WRONLY);
    EXPECT_EQ(write(writer, "A\r\nA\r\n", 6), 6);
    close(writer);
  };
  const ToolResult check = Run(Tool::kSonabind, {"--check", "PIPE.LST"}, piped);
  EXPECT_EQ(check.out,
            "line  name              file                     bytes  clip\n"
            "   1  A                 A.WAV                      100  data\n"
            "   2  A                 A.WAV                      100  data\n"
            "2 names: every file found; a run packs 2 clips\n");
  EXPECT_EQ(check.status, 0);
}

// A replaced bank is a new file: another name of the old one keeps the old
// bank.
TEST_F(Documented, AReplacedBankIsANewFile) {
  dir.Write("A.WAV", a);
  dir.Write("B.WAV", "b");
  dir.Write("A.LST", "A\r\n");
  dir.Write("AB.LST", "A\r\nB\r\n");
  ASSERT_EQ(Run(Tool::kSonabind, {"A.LST"}).status, 0);
  fs::create_hard_link(dir / "MORSE.DAT", dir / "KEPT.DAT");
  const std::uint64_t inode = InodeOf(dir / "MORSE.DAT");
  ASSERT_EQ(Run(Tool::kSonabind, {"AB.LST"}).status, 0);
  EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf(a) + RecordOf("b"));
  EXPECT_TRUE(dir.Read("KEPT.DAT") == RecordOf(a));
  EXPECT_NE(InodeOf(dir / "MORSE.DAT"), inode);
}

// The temporaries that runs killed left (".MORSE.DAT.sonabind-x7Qp2a"
// beside the bank, ".NAME.WAV.sonabind-x7Qp2a" beside the clips of -x) are
// removed by the next run there; files that only look like them are kept,
// and so is a file of two names, one of them a temporary's: no run makes
// one so, and its other name would lose its bytes.
TEST_F(Documented, TheNextRunRemovesTheTemporariesThatKilledRunsLeft) {
  dir.Write("A.WAV", a);
  dir.Write("LIST", "A\r\n");
  for (const char* name :
       {".MORSE.DAT.sonabind-x7Qp2a", ".MORSE.BAK.sonabind-Ab12Cd",
        ".MORSE.DAT.keep", "MORSE.DAT.sonabind-x7Qp2a",
        "out/.A.WAV.sonabind-x7Qp2a", "out/.MORSE.LST.sonabind-Ab12Cd",
        "out/.A.WAV.keep", "out/.B.TXT.sonabind-x7Qp2a", "NOTES.TXT"}) {
    dir.Write(name, "left by a run killed");
  }
  fs::create_hard_link(dir / "NOTES.TXT", dir / ".MORSE.BAK.sonabind-Tw0nm5");
  ASSERT_EQ(Run(Tool::kSonabind, {"LIST"}).status, 0);
  ASSERT_EQ(Run(Tool::kSonadump, {"-x", "out", "MORSE.DAT", "LIST"}).status, 0);
  EXPECT_EQ(
      dir.Contents(),
      (Contents{".MORSE.BAK.sonabind-Tw0nm5", ".MORSE.DAT.keep", "A.WAV",
                "LIST", "MORSE.DAT", "MORSE.DAT.sonabind-x7Qp2a", "NOTES.TXT",
                "out/", "out/.A.WAV.keep", "out/.B.TXT.sonabind-x7Qp2a",
                "out/A.WAV", "out/MORSE.LST"}));
}

// -x holds its folder's lock as sonabind holds the bank's: it waits for
// another run that writes there, and says so after a second.
TEST_F(Documented, AnExtractionWaitsForAnotherRunInItsFolder) {
  if (TestingWindowsBuild()) {
    GTEST_SKIP() << "a Windows build locks its folders in Windows' own way";
  }
  dir.Write("A.WAV", a);
  dir.Write("LIST", "A\r\n");
  ASSERT_EQ(Run(Tool::kSonabind, {"LIST"}).status, 0);
  fs::create_directory(dir / "out");
  // Another run holds the folder: here, the test itself, for two seconds.
  const int folder =
      open((dir / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX), 0);
  ToolOptions waiting;
  waiting.meanwhile = [&](pid_t) {
    usleep(2000 * 1000);
    close(folder);
  };
  const ToolResult result =
      Run(Tool::kSonadump, {"-x", "out", "MORSE.DAT", "LIST"}, waiting);
  EXPECT_EQ(result.err,
            "sonadump: waiting for another run that writes in 'out' to end "
            "(Ctrl-C stops this one)\n"
            "sonadump: the bank matches LIST (1 clip)\n"
            "sonadump: wrote 1 clip and MORSE.LST to out\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(dir.Read("out/A.WAV") == a);
}

// A folder is listed once a run, when a name first needs matching in it:
// a clip that comes into it later is not found there by a name in another
// case; the next run lists it anew.
TEST_F(Documented, AFolderIsListedOnceARun) {
  REQUIRE(Feature::kFifos);
  REQUIRE(Feature::kNamesDifferingInCase);
  dir.Write("SOUNDS/A.WAV", a);
  ASSERT_EQ(mkfifo((dir / "PIPE.WAV").c_str(), 0644), 0);
  dir.Write("LIST", "sounds\\a\r\nPIPE\r\nsounds\\b\r\n");
  ToolOptions later;
  later.meanwhile = [&](pid_t) {
    // Once the run waits on the pipe, the folder has been listed.
    const int writer = open((dir / "PIPE.WAV").c_str(), O_WRONLY);
    dir.Write("SOUNDS/B.WAV", "b");
    EXPECT_EQ(write(writer, "p", 1), 1);
    close(writer);
  };
  const ToolResult result = Run(Tool::kSonabind, {"LIST"}, later);
  EXPECT_EQ(result.out, "Couldn't find sounds\\b.WAV!\nOk.\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf(a) + RecordOf("p"));
  dir.Write("LATER.LST", "sounds\\b\r\n");
  EXPECT_EQ(Run(Tool::kSonabind, {"LATER.LST"}).status, 0);
}

// Where on the PATH a program is, or "".
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    folder.append("/").append(program);
    if (access(folder.c_str(), X_OK) == 0) return folder;
  }
  return "";
}

// Runs the program with args in folder, its standard error to /dev/null,
// as a shell would; its exit status, or -1 where it did not exit.
int RunIn(const std::string& folder, const std::string& program,
          const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  std::transform(
      args.begin(), args.end(), std::back_inserter(argv),
      [](const std::string& arg) { return const_cast<char*>(arg.c_str()); });
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    if (chdir(folder.c_str()) == 0 && quiet >= 0 && dup2(quiet, 2) == 2) {
      execv(program.c_str(), argv.data());
    }
    _exit(kCannotStart);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// The way sonadump gives to fit an odd clip beside itself is a command
// that sonafit runs as it stands, and sox in the same words: each makes a
// clip of the bank's format.
TEST_F(Documented, TheWayToFitAnOddClipIsACommandOfSonafitAndOfSox) {
  WavShape cd;
  cd.sample_rate = 44100;
  cd.bits_per_sample = 16;
  cd.channels = 2;
  cd.data_size = 44100;
  std::string samples;
  for (int i = 0; i < 44100 / 2; ++i)
    samples += i % 100 < 50 ? "\x10\x20" : "\xf0\xe0";
  dir.Write("CLIPS/DIT.WAV", WavFile({}));
  dir.Write("SOUNDS/ODD.WAV", WavFile(cd).substr(0, 44) + samples);
  dir.Write("GAME.LST", "CLIPS\\DIT\r\nCLIPS\\DIT\r\nSOUNDS\\ODD\r\n");
  ASSERT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  const ToolResult told = Run(Tool::kSonadump, {"MORSE.DAT", "GAME.LST"});
  const std::vector<std::string> advice =
      Between(told.err, "to fit record 3 (SOUNDS\\ODD) to the others: ",
              " (or sox, in the same words");
  ASSERT_EQ(advice.size(), 1u) << told.err;
  const std::string sounds = TestingWindowsBuild() ? "SOUNDS\\" : "SOUNDS/";
  const std::string into =
      TestingWindowsBuild() ? "SOUNDS\\FITTED\\" : "SOUNDS/FITTED/";
  ASSERT_EQ(advice[0], "sonafit " + sounds + "ODD.WAV -r 11025 -b 8 -c 1 " +
                           into + "ODD.WAV");
  std::vector<std::string> words;
  std::istringstream split(advice[0]);
  for (std::string word; split >> word;) words.push_back(word);
  words.erase(words.begin());

  // The fitted clip, packed: its record is of the others' format.
  dir.Write("FIT.LST", "SOUNDS\\FITTED\\ODD\r\n");
  const auto fitted_format = [&]() {
    const ToolResult packed = Run(Tool::kSonabind, {"FIT.LST"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    const std::vector<std::string> rows =
        Lines(Run(Tool::kSonadump, {"MORSE.DAT"}).out);
    return rows.size() == 3 ? rows[1].substr(rows[1].rfind("  ") + 2) : "";
  };
  if (ToolIsBuilt(Tool::kSonafit)) {
    const ToolResult fitted = Run(Tool::kSonafit, words);
    EXPECT_EQ(fitted.status, 0) << fitted.err;
    EXPECT_EQ(fitted_format(), "PCM 11025 Hz 8-bit mono");
    fs::remove(dir / "SOUNDS/FITTED/ODD.WAV");
  }
  const std::string sox = OnPath("sox");
  if (sox.empty() || TestingWindowsBuild()) {
    GTEST_SKIP() << "sox is not installed (Debian package sox), or the words "
                    "are a Windows build's";
  }
  // sox, once the folder is there, as the advice says.
  fs::create_directories(dir / "SOUNDS/FITTED");
  ASSERT_EQ(RunIn(dir.path(), sox, words), 0) << sox << " " << advice[0];
  EXPECT_EQ(fitted_format(), "PCM 11025 Hz 8-bit mono");
}

// Where the bank's folder takes no new file and the bank is rewritten in
// place, the new bank is built in TMPDIR first: a TMPDIR that refuses it
// leaves the bank as it was, and says which folder refused.
using DocumentedAsNobody = AsNobody<Documented>;

TEST_F(DocumentedAsNobody, ABankRewrittenInPlaceIsBuiltInTmpdirFirst) {
  dir.Write("banks/A.WAV", a);
  dir.Write("banks/LIST", "A\r\nA\r\n");
  dir.Write("banks/MORSE.DAT", RecordOf("old bank of root's"));
  ASSERT_EQ(chmod((dir / "banks/MORSE.DAT").c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir / "banks").c_str(), 0755), 0);
  fs::create_directory(dir / "scratch");
  ASSERT_EQ(chmod((dir / "scratch").c_str(), 0777), 0);
  const std::uint64_t inode = InodeOf(dir / "banks/MORSE.DAT");
  options.folder = "banks";
  options.environment = {{"TMPDIR", dir / "gone"}};
  const ToolResult refused = Run(Tool::kSonabind, {"LIST"}, options);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "sonabind: cannot build the new 'MORSE.DAT' in the temporary "
            "folder '" +
                (dir / "gone") + "/': No such file or directory\n");
  EXPECT_EQ(refused.status, 3);
  EXPECT_TRUE(dir.Read("banks/MORSE.DAT") == RecordOf("old bank of root's"));

  options.environment = {{"TMPDIR", dir / "scratch"}};
  const ToolResult rewritten = Run(Tool::kSonabind, {"LIST"}, options);
  EXPECT_EQ(rewritten.out, "Ok.\n");
  EXPECT_EQ(rewritten.status, 0) << rewritten.err;
  EXPECT_TRUE(dir.Read("banks/MORSE.DAT") == RecordOf(a) + RecordOf(a));
  EXPECT_EQ(InodeOf(dir / "banks/MORSE.DAT"), inode);
  EXPECT_EQ(dir.Contents(), (Contents{"banks/", "banks/A.WAV", "banks/LIST",
                                      "banks/MORSE.DAT", "scratch/"}));
}

}  // namespace

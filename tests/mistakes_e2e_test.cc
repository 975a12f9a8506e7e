// The real sonabind meets a keeper's ordinary mistakes: the bank named as
// the list, a typo over a good bank, lists saved by Notepad, names that
// don't fit the working folder. Each costs nothing and says what to do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"
#include "wav_fixture.h"

namespace {

namespace fs = std::filesystem;

class Mistakes : public ::testing::Test {
 protected:
  // Six clips, and the good bank that a list of them made.
  void SetUp() override {
    std::string list;
    for (unsigned i = 0; i < 6; ++i) {
      clips.push_back(Bytes(100 + i, i));
      dir.Write("SOUNDS/C" + std::to_string(i) + ".WAV", clips.back());
      list += "SOUNDS\\C" + std::to_string(i) + "\r\n";
      good_bank += RecordOf(clips.back());
    }
    dir.Write("GAME.LST", list);
    const ToolResult packed = RunTool(Tool::kSonabind, dir, {"GAME.LST"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    ASSERT_TRUE(dir.Read("MORSE.DAT") == good_bank);
  }

  TestDir dir;
  std::vector<std::string> clips;
  std::string good_bank;
};

TEST_F(Mistakes, TheBankNamedAsTheListIsRefusedBeforeAnythingIsWritten) {
  std::vector<std::string> names = {"MORSE.DAT"};
  if (Lacks(Feature::kNamesDifferingInCase).empty()) {
    names.emplace_back("morse.dat");  // found as DOS would find it
  }
  if (Lacks(Feature::kSymbolicLinks).empty()) {
    fs::create_symlink("MORSE.DAT", dir / "LINK.LST");
    names.emplace_back("LINK.LST");
  }
  for (const std::string& name : names) {
    const ToolResult result = RunTool(Tool::kSonabind, dir, {name});
    EXPECT_EQ(result.out, "") << name;
    EXPECT_EQ(result.err, "sonabind: '" + name +
                              "' is the bank this run writes, not a list\n");
    EXPECT_EQ(result.status, 3) << name;
    EXPECT_TRUE(dir.Read("MORSE.DAT") == good_bank) << name;
    EXPECT_EQ(dir.Contents().count("MORSE.BAK"), 0u) << name;
  }
}

TEST_F(Mistakes, AStopKeepsTheBankItReplacesAsMorseBak) {
  REQUIRE(Feature::kFileModes);
  ASSERT_EQ(chmod((dir / "MORSE.DAT").c_str(), 0640), 0);
  // A typo on line 2: the run writes the clip before it and says "Ok.", as
  // it must, and the good bank is kept.
  dir.Write("TYPO.LST", "SOUNDS\\C0\r\nSOUNDS\\CO1\r\nSOUNDS\\C2\r\n");
  const ToolResult typo = RunTool(Tool::kSonabind, dir, {"TYPO.LST"});
  EXPECT_EQ(typo.out, "Couldn't find SOUNDS\\CO1.WAV!\nOk.\n");
  EXPECT_EQ(
      typo.err,
      "sonabind: line 2 of 'TYPO.LST': cannot find 'SOUNDS\\CO1.WAV': did "
      "you mean 'SOUNDS\\C1'?\n"
      "sonabind: MORSE.DAT now holds the 1 clip before line 2; the "
      "previous bank (6 clips) is kept as MORSE.BAK\n");
  EXPECT_EQ(typo.status, 1);
  EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf(clips[0]));
  EXPECT_TRUE(dir.Read("MORSE.BAK") == good_bank);
  EXPECT_EQ(ModeOf(dir / "MORSE.BAK"), 0640u);

  // The same typo again loses nothing more: MORSE.BAK keeps the good bank.
  const ToolResult again = RunTool(Tool::kSonabind, dir, {"TYPO.LST"});
  EXPECT_EQ(
      again.err,
      "sonabind: line 2 of 'TYPO.LST': cannot find 'SOUNDS\\CO1.WAV': did "
      "you mean 'SOUNDS\\C1'?\n");
  EXPECT_TRUE(dir.Read("MORSE.BAK") == good_bank);

  // A stop at the first line keeps the bank too; a run that finds every
  // clip leaves MORSE.BAK alone.
  ASSERT_EQ(RunTool(Tool::kSonabind, dir, {"GAME.LST"}).status, 0);
  dir.Write("FIRST.LST", "NOPE\r\n");
  const ToolResult first = RunTool(Tool::kSonabind, dir, {"FIRST.LST"});
  EXPECT_EQ(first.err,
            "sonabind: line 1 of 'FIRST.LST': cannot find 'NOPE.WAV'\n"
            "sonabind: MORSE.DAT now holds no clip before line 1; the previous "
            "bank (6 clips) is kept as MORSE.BAK\n");
  EXPECT_EQ(dir.Read("MORSE.DAT"), "");
  dir.Write("MORSE.BAK", "kept by hand");
  ASSERT_EQ(RunTool(Tool::kSonabind, dir, {"GAME.LST"}).status, 0);
  EXPECT_EQ(dir.Read("MORSE.BAK"), "kept by hand");
  EXPECT_EQ(dir.Contents(),
            (Contents{"FIRST.LST", "GAME.LST", "MORSE.BAK", "MORSE.DAT",
                      "SOUNDS/", "SOUNDS/C0.WAV", "SOUNDS/C1.WAV",
                      "SOUNDS/C2.WAV", "SOUNDS/C3.WAV", "SOUNDS/C4.WAV",
                      "SOUNDS/C5.WAV", "TYPO.LST"}));
}

// Any run that leaves fewer clips than the bank it replaces keeps that
// bank, and MORSE.BAK goes only for a bank of as many clips or more: no
// sequence of runs loses the good bank.
TEST_F(Mistakes, NoSequenceOfRunsLosesTheGoodBank) {
  dir.Write("EMPTY.LST", "");
  dir.Write("SHORT.LST", "SOUNDS\\C0\r\nSOUNDS\\C1\r\n");
  dir.Write("T1.LST",
            "SOUNDS\\C0\r\nSOUNDS\\C1\r\nSOUNDS\\C2\r\nSOUNDS\\CX\r\n");
  dir.Write("T2.LST", "SOUNDS\\C0\r\nSOUNDS\\CY\r\n");
  const std::string three =
      RecordOf(clips[0]) + RecordOf(clips[1]) + RecordOf(clips[2]);
  const struct {
    const char* list;
    int status;
    std::string told;  // the line about the bank replaced, or ""
    std::string bank;
    std::string backup;
  } runs[] = {
      {"EMPTY.LST", 0,
       "MORSE.DAT now holds no clip, as 'EMPTY.LST' names none; the previous "
       "bank (6 clips) is kept as MORSE.BAK",
       "", good_bank},
      {"GAME.LST", 0, "", good_bank, good_bank},
      {"T1.LST", 1,
       "MORSE.DAT now holds the 3 clips before line 4; the previous bank (6 "
       "clips) is kept as MORSE.BAK",
       three, good_bank},
      // A second typo lets the 3 go, not the 6.
      {"T2.LST", 1,
       "MORSE.DAT now holds the 1 clip before line 2; the bank it replaced (3 "
       "clips) is not kept: MORSE.BAK holds a larger one (6 clips)",
       RecordOf(clips[0]), good_bank},
      {"GAME.LST", 0, "", good_bank, good_bank},
      {"SHORT.LST", 0,
       "MORSE.DAT now holds the 2 clips of 'SHORT.LST'; the previous bank (6 "
       "clips) is kept as MORSE.BAK",
       RecordOf(clips[0]) + RecordOf(clips[1]), good_bank},
  };
  for (const auto& run : runs) {
    const ToolResult result = RunTool(Tool::kSonabind, dir, {run.list});
    EXPECT_EQ(result.status, run.status) << run.list;
    if (run.told.empty()) {
      EXPECT_EQ(result.err.find("MORSE.BAK"), std::string::npos)
          << run.list << ": " << result.err;
    } else {
      EXPECT_NE(result.err.find("sonabind: " + run.told + "\n"),
                std::string::npos)
          << run.list << ": " << result.err;
    }
    EXPECT_TRUE(dir.Read("MORSE.DAT") == run.bank) << run.list;
    EXPECT_TRUE(dir.Read("MORSE.BAK") == run.backup) << run.list;
  }
}

using MistakesAsNobody = AsNobody<Mistakes>;

TEST_F(MistakesAsNobody, WhereMorseBakCanNotBeWrittenTheBankStaysAsItWas) {
  // A bank that the user may write, in a folder that takes no new file: it
  // would be rewritten in place, and there is no place for MORSE.BAK.
  dir.Write("banks/C0.WAV", clips[0]);
  dir.Write("banks/TYPO.LST", "C0\r\nCO\r\n");
  dir.Write("banks/GAME.LST", "C0\r\nC0\r\nC0\r\nC0\r\nC0\r\nC0\r\nC0\r\n");
  dir.Write("banks/MORSE.DAT", good_bank);
  ASSERT_EQ(chmod((dir / "banks/MORSE.DAT").c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir / "banks").c_str(), 0755), 0);
  options.folder = "banks";
  const ToolResult typo = RunTool(Tool::kSonabind, dir, {"TYPO.LST"}, options);
  EXPECT_EQ(typo.out, "Couldn't find CO.WAV!\n");
  EXPECT_EQ(typo.err,
            "sonabind: line 2 of 'TYPO.LST': cannot find 'CO.WAV': did you "
            "mean 'C0'?\n"
            "sonabind: cannot keep the previous bank (6 clips) as MORSE.BAK: "
            "cannot create 'MORSE.BAK': Permission denied; MORSE.DAT is left "
            "as it was: mend line 2 of 'TYPO.LST' first (did you mean "
            "'C0'?)\n");
  EXPECT_EQ(typo.status, 3);
  EXPECT_TRUE(dir.Read("banks/MORSE.DAT") == good_bank);
  EXPECT_EQ(dir.Contents().count("banks/MORSE.BAK"), 0u);
  // A run that loses no clip needs no MORSE.BAK, and is rewritten in place.
  const ToolResult longer =
      RunTool(Tool::kSonabind, dir, {"GAME.LST"}, options);
  EXPECT_EQ(longer.status, 0) << longer.err;
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += RecordOf(clips[0]);
  EXPECT_TRUE(dir.Read("banks/MORSE.DAT") == seven);
}

// Standard output redirected into the list or the bank: the shell has
// emptied it before the run, or the run would write into it. Refused,
// with where a copy of the bank is.
TEST_F(Mistakes, StandardOutputIntoTheListOrTheBankIsRefused) {
  REQUIRE(Feature::kOutputIdentity);
  const std::string list = dir.Read("GAME.LST");
  dir.Write("MORSE.BAK", good_bank);
  const struct {
    const char* into;
    bool appends;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"GAME.LST",
       false,
       {"GAME.LST"},
       "standard output is 'GAME.LST', the list itself, which the shell "
       "emptied before the run (> GAME.LST)"},
      {"GAME.LST",
       true,
       {"--check", "GAME.LST"},
       "standard output is 'GAME.LST', the list itself, which the run would "
       "write into: send it elsewhere"},
      {"MORSE.DAT",
       false,
       {"GAME.LST"},
       "standard output is 'MORSE.DAT', the bank itself, which the shell "
       "emptied before the run (> MORSE.DAT); MORSE.BAK beside it holds a "
       "bank of 6 clips"},
      {"MORSE.DAT",
       true,
       {"--check", "GAME.LST"},
       "standard output is 'MORSE.DAT', the bank itself, which the run would "
       "write into: send it elsewhere"},
  };
  for (const auto& c : cases) {
    dir.Write("GAME.LST", list);
    dir.Write("MORSE.DAT", good_bank);
    ToolOptions options;
    options.stdout_into = c.into;
    options.stdout_appends = c.appends;
    const ToolResult result = RunTool(Tool::kSonabind, dir, c.args, options);
    EXPECT_EQ(result.err, "sonabind: " + c.err + "\n") << c.into;
    EXPECT_EQ(result.status, 3) << c.into;
    if (c.appends) {
      EXPECT_TRUE(dir.Read("GAME.LST") == list) << c.into;
      EXPECT_TRUE(dir.Read("MORSE.DAT") == good_bank) << c.into;
    }
    EXPECT_TRUE(dir.Read("MORSE.BAK") == good_bank) << c.into;
  }
}

// The arguments mixed up: a file that is plainly no list is refused before
// anything is written, with what it is. DOS lists with a stray NUL or
// control byte, or names that start like a signature, stay lists.
TEST_F(Mistakes, AFileThatIsPlainlyNoListIsRefused) {
  const std::string wav = "RIFF" + std::string("\x24\x00\x00\x00", 4) +
                          "WAVEfmt " + std::string(24, '\x01');
  dir.Write("SOUNDS/Dit.wav", wav);
  dir.Write("OLD.DAT", RecordOf(wav) + RecordOf(wav));
  dir.Write("CLIPS.ZIP",
            std::string("PK\x03\x04\x14\x00\x00\x00", 8) + "SOUNDS/C0.WAV");
  dir.Write("SONABIND",
            "\x7f"
            "ELF\x02\x01\x01" +
                std::string(60, '\0'));
  dir.Write("GAME.EXE", "MZ\x90" + std::string(60, '\0') + "This program");
  dir.Write("MOVIE.AVI",
            "RIFF" + std::string("\x10\x00\x00\x00", 4) + "AVI LIST");
  std::string noise;
  for (int i = 0; i < 512; ++i) noise += static_cast<char>(i * 7 % 41);
  dir.Write("NOISE", noise);
  const struct {
    const char* list;
    const char* kind;
  } refused[] = {
      {"SOUNDS/Dit.wav", "a WAV file"}, {"OLD.DAT", "a clip bank"},
      {"CLIPS.ZIP", "a zip file"},      {"SONABIND", "a program"},
      {"GAME.EXE", "a program"},        {"MOVIE.AVI", "a RIFF file"},
      {"NOISE", "binary data"},
  };
  for (const auto& c : refused) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{c.list},
          std::vector<std::string>{"--check", c.list}}) {
      const ToolResult result = RunTool(Tool::kSonabind, dir, args);
      EXPECT_EQ(result.out, "") << c.list;
      EXPECT_EQ(result.err, std::string("sonabind: '") + c.list + "' is " +
                                c.kind + ", not a list: name the list first\n");
      EXPECT_EQ(result.status, 3) << c.list;
    }
    EXPECT_TRUE(dir.Read("MORSE.DAT") == good_bank) << c.list;
  }
  // Lists all the same: their names are looked for, as always.
  const struct {
    const char* list;
    std::string bytes;
    int status;
  } lists[] = {
      {"NULBYTE.LST", std::string("SOUNDS\\C0\0junk\r\nSOUNDS\\C1\r\n", 27), 0},
      {"RIFFLE.LST", "RIFFLE\r\nSOUNDS\\C0\r\n", 1},
      {"MZ.LST", "MZ01\r\nMZ02\r\n", 1},
      {"PADDED.LST", "SOUNDS\\C0\r\n" + std::string(500, '\x1a'), 0},
      {"ESCAPE.LST", "SOUNDS\\C0\r\n\x1b[31mX\r\n", 1},
  };
  for (const auto& c : lists) {
    dir.Write(c.list, c.bytes);
    const ToolResult result = RunTool(Tool::kSonabind, dir, {c.list});
    EXPECT_EQ(result.status, c.status) << c.list << ": " << result.err;
    EXPECT_EQ(result.err.find("not a list"), std::string::npos) << c.list;
    dir.Write("MORSE.DAT", good_bank);
    std::filesystem::remove(dir / "MORSE.BAK");
  }
}

TEST_F(Mistakes, APlainCauseIsToldWithTheLineThatStoppedTheRun) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string utf16 = std::string("\xFF\xFE", 2) +
                            std::string("S\0O\0U\0N\0D\0S\0\\\0C\0000\0", 18);
  dir.Write("lists/C9.WAV", "beside the list");
  dir.Write(
      "sm\xC3\xB8rrebr\xC3\xB8"
      "d.WAV",
      "named in UTF-8");
  const struct {
    const char* what;
    std::string list_name;
    std::string list;
    std::string err;
  } cases[] = {
      {"a byte-order mark", "BOM.LST", bom + "SOUNDS\\C0\r\n",
       "sonabind: line 1 of 'BOM.LST': cannot find "
       "'\\xef\\xbb\\xbfSOUNDS\\C0.WAV': the list starts with a UTF-8 "
       "byte-order mark, which is read as part of this name: save the list "
       "without it\n"},
      {"UTF-16", "WIDE.LST", utf16,
       "sonabind: line 1 of 'WIDE.LST': cannot find '\\xff\\xfeS.WAV': the "
       "list is UTF-16 text, every other byte NUL: save it as ANSI or "
       "UTF-8\n"},
      {"a DOS list saved in 850, read in 437", "NORDIC.LST",
       "sm\x9Brrebr\x9B"
       "d\r\n",
       "sonabind: line 1 of 'NORDIC.LST': cannot find "
       "'sm\\x9brrebr\\x9bd.WAV': in code page 850 it reads "
       "'sm\xC3\xB8rrebr\xC3\xB8"
       "d.WAV', which is there: run with SONABIND_CODEPAGE=850\n"},
      {"a name that no code page finds", "NORDIC.LST",
       "sm\x9Brrebr\x9B"
       "x\r\n",
       "sonabind: line 1 of 'NORDIC.LST': cannot find "
       "'sm\\x9brrebr\\x9bx.WAV': in code page 437 it reads "
       "'sm\xC2\xA2rrebr\xC2\xA2x.WAV'; for a list saved in another, set "
       "SONABIND_CODEPAGE to 850 or 1252\n"},
      {"Notepad's trailing spaces", "SPACES.LST",
       "SOUNDS\\C0\r\nSOUNDS\\C1  \r\n",
       "sonabind: line 2 of 'SPACES.LST': cannot find 'SOUNDS\\C1  .WAV': the "
       "name ends in 2 spaces; 'SOUNDS\\C1.WAV' is there\n"},
      {"one trailing space", "SPACE.LST", "SOUNDS\\C1 \r\n",
       "sonabind: line 1 of 'SPACE.LST': cannot find 'SOUNDS\\C1 .WAV': the "
       "name ends in a space; 'SOUNDS\\C1.WAV' is there\n"},
      {"the suffix given", "SUFFIX.LST", "SOUNDS\\C2.wav\r\n",
       "sonabind: line 1 of 'SUFFIX.LST': cannot find 'SOUNDS\\C2.wav.WAV': "
       "the name already ends in .WAV, which list names leave out; "
       "'SOUNDS\\C2.wav' is there\n"},
      {"a folder named as a clip", "FOLDER.LST", "SOUNDS\\C0\r\nsounds\\\r\n",
       "sonabind: line 2 of 'FOLDER.LST': cannot find 'sounds\\.WAV': "
       "'sounds' is a folder: name a clip in it\n"},
      {"a near name", "NEAR.LST", "SOUNDS\\C0\r\nSOUNDS\\CO\r\n",
       "sonabind: line 2 of 'NEAR.LST': cannot find 'SOUNDS\\CO.WAV': did you "
       "mean 'SOUNDS\\C0', 'SOUNDS\\C1' or 'SOUNDS\\C2'?\n"},
      {"a blank last line", "BLANK.LST", "SOUNDS\\C0\r\n\r\n",
       "sonabind: line 2 of 'BLANK.LST': cannot find '.WAV': the line is "
       "blank (a blank last line, as some editors save, names '.WAV'): "
       "remove it\n"},
      {"a name from the root", "ROOT.LST", "\\SOUNDS\\C0\r\n",
       "sonabind: line 1 of 'ROOT.LST': cannot find '\\SOUNDS\\C0.WAV': it "
       "starts at the root folder; names without one are found from the "
       "working folder, and 'SOUNDS\\C0.WAV' is there\n"},
      {"a name from a drive", "DRIVE.LST", "C:\\GAME\\SOUNDS\\C1\r\n",
       "sonabind: line 1 of 'DRIVE.LST': cannot find "
       "'C:\\GAME\\SOUNDS\\C1.WAV': it starts at drive C:; names without "
       "one are found from the working folder, and 'SOUNDS\\C1.WAV' is "
       "there\n"},
      {"a list in another folder", "lists/OTHER.LST", "C9\r\n",
       "sonabind: line 1 of 'lists/OTHER.LST': cannot find 'C9.WAV': there is "
       "'lists/C9.WAV' beside the list, but names are looked up from the "
       "working folder: run sonabind in the list's folder\n"},
  };
  for (const auto& c : cases) {
    dir.Write(c.list_name, c.list);
    dir.Write("MORSE.DAT", good_bank);
    const ToolResult result = RunTool(Tool::kSonabind, dir, {c.list_name});
    // Then the line that tells of MORSE.BAK.
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << c.what;
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_TRUE(dir.Read("MORSE.BAK") == good_bank) << c.what;
  }
}

// A host whose names can't hold a tab refuses the name itself, and says
// so instead.
TEST_F(Mistakes, ATrailingTabIsToldWhereNamesMayHoldOne) {
  REQUIRE(Feature::kControlBytesInNames);
  dir.Write("TAB.LST", "SOUNDS\\C1\t\r\n");
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"TAB.LST"});
  EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
            "sonabind: line 1 of 'TAB.LST': cannot find "
            "'SOUNDS\\C1\\x09.WAV': the name ends in a tab; 'SOUNDS\\C1.WAV' "
            "is there\n");
  EXPECT_EQ(result.status, 1);
}

TEST_F(Mistakes, BytesThatDoNotShowAreEscapedOnATerminal) {
  REQUIRE(Feature::kPlainTerminal);
  dir.Write("BOM.LST", "\xEF\xBB\xBFSOUNDS\\C0\r\n");
  ToolOptions terminal;
  terminal.stdout_to_terminal = true;
  const ToolResult shown = RunTool(Tool::kSonabind, dir, {"BOM.LST"}, terminal);
  EXPECT_EQ(shown.out,
            "Couldn't find \\xef\\xbb\\xbfSOUNDS\\C0.WAV!\r\nOk.\r\n");
  // In a file or a pipe, standard output keeps the bytes as built.
  const ToolResult kept = RunTool(Tool::kSonabind, dir, {"BOM.LST"});
  EXPECT_EQ(kept.out, "Couldn't find \xEF\xBB\xBFSOUNDS\\C0.WAV!\nOk.\n");
}

TEST_F(Mistakes, CheckTellsEveryNameAtOnceAndWritesNothing) {
  dir.Write("BIG.WAV", Bytes(60000, 9));
  dir.Write("CHECK.LST",
            "sounds\\c0\r\nSOUNDS\\CO1\r\nBIG\r\nGONE \r\nSOUNDS\\C2\r\n"
            "NOPE\r\n");
  const Contents before = dir.Contents();
  const ToolResult check =
      RunTool(Tool::kSonabind, dir, {"--check", "CHECK.LST"});
  // The file found, as the host names it: Windows opens a name in any
  // case as it stands.
  const bool windows = TestingWindowsBuild();
  EXPECT_EQ(
      check.out,
      "line  name              file                     bytes  clip\n" +
          std::string(windows ? "   1  sounds\\c0         sounds\\c0.WAV"
                              : "   1  sounds\\c0         SOUNDS/C0.WAV") +
          "              100  data\n"
          "   2  SOUNDS\\CO1        -                            -  cannot "
          "find 'SOUNDS\\CO1.WAV': did you mean 'SOUNDS\\C1'?\n"
          "   3  BIG               BIG.WAV                  60000  data, "
          "cut at 50000\n"
          "   4  GONE              -                            -  cannot "
          "find 'GONE .WAV': the name ends in a space\n"
          "   5  SOUNDS\\C2         " +
          (windows ? "SOUNDS\\C2.WAV" : "SOUNDS/C2.WAV") +
          "              102  data\n"
          "   6  NOPE              -                            -  cannot "
          "find 'NOPE.WAV'\n"
          "6 names: 3 found, 3 not; a run stops at line 2 and keeps the 1 "
          "clip before it\n");
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(dir.Contents(), before);
  EXPECT_TRUE(dir.Read("MORSE.DAT") == good_bank);

  const ToolResult sound =
      RunTool(Tool::kSonabind, dir, {"--check", "GAME.LST"});
  EXPECT_EQ(sound.out.substr(sound.out.rfind("6 names")),
            "6 names: every file found; a run packs 6 clips\n");
  EXPECT_EQ(sound.status, 0);

  // A file of that name is the list, as with --help.
  dir.Write("--check", "SOUNDS\\C0\r\n");
  EXPECT_EQ(RunTool(Tool::kSonabind, dir, {"--check", "CHECK.LST"}).out,
            "Ok.\n");
  EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf(clips[0]));
}

// --check marks what sonadump would mark in the bank: a damaged clip, a
// clip of an odd format among the others; its name column fits the
// longest name.
TEST_F(Mistakes, CheckMarksWhatSonadumpWouldAndFitsTheLongestName) {
  WavShape odd;
  odd.sample_rate = 44100;
  odd.bits_per_sample = 16;
  odd.channels = 2;
  WavShape damaged;
  damaged.riff_extra = 500;  // its header promises more than it holds
  dir.Write("WAVES/A.WAV", WavFile({}));
  dir.Write("WAVES/B.WAV", WavFile({}));
  dir.Write("WAVES/ODD.WAV", WavFile(odd));
  dir.Write("WAVES/DAMAGED.WAV", WavFile(damaged));
  dir.Write("WAVES/A CLIP WITH A LONG NAME, ALL OF 40.WAV", WavFile({}));
  dir.Write("WAVES.LST",
            "WAVES\\A\r\nWAVES\\ODD\r\nWAVES\\DAMAGED\r\nWAVES\\B\r\n"
            "WAVES\\A CLIP WITH A LONG NAME, ALL OF 40\r\n");
  const ToolResult check =
      RunTool(Tool::kSonabind, dir, {"--check", "WAVES.LST"});
  const std::string pcm = "PCM 11025 Hz 8-bit mono";
  const std::string name_column(40, ' ');
  // The file found, as the host names it: Windows opens a name as it
  // stands.
  const std::string in = TestingWindowsBuild() ? "WAVES\\" : "WAVES/";
  const auto row = [&](const char* line, const std::string& name,
                       const std::string& file, const std::string& bytes,
                       const std::string& clip) {
    return std::string(line) + "  " + name +
           name_column.substr(std::min(name.size(), std::size_t{40})) + "  " +
           file + std::string(23 - file.size(), ' ') + "  " + bytes + "  " +
           clip + "\n";
  };
  EXPECT_EQ(
      check.out,
      "line  name" + std::string(38, ' ') +
          "file                     bytes  clip\n" +
          row("   1", "WAVES\\A", in + "A.WAV", " 1044", pcm) +
          row("   2", "WAVES\\ODD", in + "ODD.WAV", " 1044",
              "PCM 44100 Hz 16-bit stereo, odd format") +
          row("   3", "WAVES\\DAMAGED", in + "DAMAGED.WAV", " 1044",
              pcm + ", damaged: its header promises 1544 bytes, the clip "
                    "holds 1044") +
          row("   4", "WAVES\\B", in + "B.WAV", " 1044", pcm) +
          "   5  WAVES\\A CLIP WITH A LONG NAME, ALL OF 40  " + in +
          "A CLIP WITH A LONG NAME, ALL OF 40.WAV   1044  " + pcm + "\n" +
          "5 names: every file found; a run packs 5 clips, 1 damaged, 1 of an "
          "odd format\n");
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(check.status, 0);
}

// A list saved as UTF-16 is told once, and its names are shown by their
// bytes, as the message shows them.
TEST_F(Mistakes, CheckTellsAUtf16ListOnce) {
  // "A\r\nB\r\n" in UTF-16: every name after the first starts with a NUL.
  dir.Write("WIDE.LST", std::string("\xFF\xFE") +
                            std::string("A\0\r\0\n\0B\0\r\0\n\0", 12));
  const ToolResult check =
      RunTool(Tool::kSonabind, dir, {"--check", "WIDE.LST"});
  EXPECT_EQ(check.out,
            "line  name              file                     bytes  clip\n"
            "   1  \\xff\\xfeA         -                            -  cannot "
            "find '\\xff\\xfeA.WAV': the list is UTF-16 text, every other byte "
            "NUL: save it as ANSI or UTF-8\n"
            "   2                    -                            -  cannot "
            "find '.WAV'\n"
            "   3                    -                            -  cannot "
            "find '.WAV'\n"
            "3 names: 0 found, 3 not; a run stops at line 1 and keeps no "
            "clip before it\n");
  EXPECT_EQ(check.status, 1);
}

}  // namespace

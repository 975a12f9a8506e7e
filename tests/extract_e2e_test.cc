// sonadump -x: the clips written into a folder, never outside it, and the
// MORSE.LST beside them that rebuilds the bank.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.h"
#include "sonadump_fixture.h"
#include "test_dir.h"

namespace {

TEST_F(Sonadump, ExtractsClipsAsTheirSourcesBegin) {
  const ToolResult named = Dump({"-x", "out", "MORSE.DAT", "LIST"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(dir.Read("out/DIT.WAV"), dit);
  EXPECT_EQ(dir.Read("out/big.WAV"),
            dir.Read("CLIPS/BIG.WAV").substr(0, 50000));
  EXPECT_EQ(dir.Read("out/RAW.WAV"), "raw bytes");

  const ToolResult numbered = Dump({"-x", "numbered", "MORSE.DAT"});
  EXPECT_EQ(numbered.status, 0) << numbered.err;
  EXPECT_EQ(dir.Read("numbered/001.WAV"), dit);
  EXPECT_EQ(dir.Read("numbered/003.WAV"), "raw bytes");

  // The extracted clips pack into the same bank again.
  const std::string bank = dir.Read("MORSE.DAT");
  dir.Write("AGAIN", "numbered\\001\nnumbered\\002\nnumbered\\003\n");
  const ToolResult repacked = RunTool(Tool::kSonabind, dir, {"AGAIN"});
  EXPECT_EQ(repacked.out, "Ok.\n");
  EXPECT_EQ(dir.Read("MORSE.DAT"), bank);
}

TEST_F(Sonadump, ExtractionListsTheClipsThatRebuildTheBank) {
  const ToolResult taken = Dump({"-x", "out", "MORSE.DAT", "LIST"});
  EXPECT_EQ(taken.status, 0) << taken.err;
  EXPECT_EQ(dir.Read("out/MORSE.LST"), "DIT\r\nbig\r\nRAW\r\n");
  ToolOptions in_out;
  in_out.folder = "out";
  EXPECT_EQ(RunTool(Tool::kSonabind, dir, {"MORSE.LST"}, in_out).out, "Ok.\n");
  EXPECT_TRUE(dir.Read("out/MORSE.DAT") == dir.Read("MORSE.DAT"));

  dir.Write("again/MORSE.LST", "mine");
  const ToolResult kept = Dump({"-x", "again", "MORSE.DAT"});
  EXPECT_EQ(kept.err,
            "sonadump: 'again/MORSE.LST' exists; -f overwrites it\n" +
                std::string(kMixed) +
                "sonadump: wrote 3 clips to again; 1 file was kept in place "
                "of its new one (-f overwrites it)\n");
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(dir.Read("again/MORSE.LST"), "mine");
  EXPECT_EQ(dir.Read("again/002.WAV").size(), 50000u);

  // A record longer than sonabind stores can't come back from its clip.
  dir.Write("FOREIGN.DAT", RecordOf(std::string(60000, 'f')));
  const ToolResult foreign = Dump({"-x", "foreign", "FOREIGN.DAT"});
  EXPECT_EQ(foreign.err,
            "sonadump: record 1 at offset 0 holds 60000 bytes, more than "
            "sonabind stores: not a bank that sonabind wrote\n"
            "sonadump: 'foreign/MORSE.LST' cannot rebuild this bank: record 1 "
            "holds 60000 bytes, more than sonabind stores\n"
            "sonadump: wrote 1 clip and MORSE.LST to foreign\n");
  EXPECT_EQ(foreign.status, 1);
  EXPECT_EQ(dir.Read("foreign/MORSE.LST"), "001\r\n");
}

TEST_F(Sonadump, ExtractionRefusesToOverwriteOrLeaveTheFolder) {
  dir.Write("out/DIT.WAV", "keep me");
  const ToolResult refused = Dump({"-x", "out", "MORSE.DAT", "LIST"});
  EXPECT_EQ(refused.err,
            "sonadump: 'out/DIT.WAV' exists; -f overwrites it\n" +
                std::string(kMixed) + kMatchesList +
                "sonadump: wrote 2 clips and MORSE.LST to out; 1 file was "
                "kept in place of its new one (-f overwrites it)\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(dir.Read("out/DIT.WAV"), "keep me");
  EXPECT_EQ(dir.Read("out/RAW.WAV"), "raw bytes");

  const ToolResult forced = Dump({"-f", "-x", "out", "MORSE.DAT", "LIST"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(dir.Read("out/DIT.WAV"), dit);

  // Names that lead elsewhere keep only their last part.
  dir.Write("EVIL", "sub\\..\\..\\..\\UP\n/ABSOLUTE\nC:\\DOS\\DRIVE\n");
  const ToolResult evil = Dump({"-x", "safe", "MORSE.DAT", "EVIL"});
  EXPECT_EQ(evil.status, 1);  // the list's files differ from the bank
  EXPECT_EQ(dir.Read("safe/UP.WAV"), dit);
  EXPECT_EQ(dir.Read("safe/ABSOLUTE.WAV").size(), 50000u);
  EXPECT_EQ(dir.Read("safe/DRIVE.WAV"), "raw bytes");
  EXPECT_EQ(dir.Contents().count("UP.WAV"), 0u);

  const ToolResult not_folder = Dump({"-x", "LIST", "MORSE.DAT"});
  EXPECT_EQ(not_folder.status, 3);
  EXPECT_EQ(not_folder.err,
            "sonadump: cannot make folder 'LIST': Not a directory\n");
}

}  // namespace

namespace {

TEST_F(Sonadump, ExtractingAgainIntoTheSameFolderNeedsNoForce) {
  ASSERT_EQ(Dump({"-x", "out", "MORSE.DAT", "LIST"}).status, 0);
  const Contents first = dir.Contents();
  const ToolResult again = Dump({"-x", "out", "MORSE.DAT", "LIST"});
  // Nothing refused: the files hold the clips.
  EXPECT_EQ(again.err, std::string(kMixed) + kMatchesList +
                           "sonadump: wrote nothing to out: 3 clips and "
                           "MORSE.LST were there already\n");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(dir.Contents(), first);
  // One changed file is kept, and told, as before.
  dir.Write("out/RAW.WAV", "changed");
  const ToolResult changed = Dump({"-x", "out", "MORSE.DAT", "LIST"});
  EXPECT_EQ(changed.err,
            "sonadump: 'out/RAW.WAV' exists; -f overwrites it\n" +
                std::string(kMixed) + kMatchesList +
                "sonadump: wrote nothing to out: 2 clips and MORSE.LST were "
                "there already; 1 file was kept in place of its new one (-f "
                "overwrites it)\n");
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(dir.Read("out/RAW.WAV"), "changed");
}

// Extracting into the keeper's own folder, -f or not, writes over no file
// that the run reads, and keeps a clip's longer source: each is told.
TEST_F(Sonadump, ExtractionWritesOverNoFileTheRunReadsNorAClipsSource) {
  WavShape big;
  big.data_size = 60000;
  const std::string source = WavFile(big);
  dir.Write("keeper/BIG.WAV", source);
  dir.Write("keeper/SOUNDS/DIT.WAV", dit);
  const std::string list = "BIG\r\nSOUNDS\\DIT\r\nBANK\r\n";
  dir.Write("keeper/MORSE.LST", list);
  dir.Write("keeper/BANK.WAV", "the clip named as the bank");
  ToolOptions in_keeper;
  in_keeper.folder = "keeper";
  ASSERT_EQ(RunTool(Tool::kSonabind, dir, {"MORSE.LST"}, in_keeper).status, 0);
  std::filesystem::rename(dir / "keeper/MORSE.DAT", dir / "keeper/BANK.WAV");
  const std::string bank = dir.Read("keeper/BANK.WAV");
  for (const bool force : {true, false}) {
    std::vector<std::string> args = {"-x", ".", "BANK.WAV", "MORSE.LST"};
    if (force) args.insert(args.begin() + 2, "-f");
    const ToolResult result = RunTool(Tool::kSonadump, dir, args, in_keeper);
    EXPECT_NE(result.err.find("sonadump: './BIG.WAV' is the file that its "
                              "clip was cut from, longer than 50000 bytes: it "
                              "is kept\n"),
              std::string::npos)
        << force << result.err;
    EXPECT_NE(result.err.find("sonadump: './BANK.WAV' is the bank this run "
                              "reads: its clip is written as 'BANK~2.WAV'\n"),
              std::string::npos)
        << force << result.err;
    EXPECT_NE(result.err.find("sonadump: './MORSE.LST' is the list this run "
                              "reads: no MORSE.LST is written in its place, "
                              "with or without -f\n"),
              std::string::npos)
        << force << result.err;
    EXPECT_EQ(result.err.find("-f overwrites"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.status, 1) << force;
    EXPECT_TRUE(dir.Read("keeper/MORSE.LST") == list);
    EXPECT_TRUE(dir.Read("keeper/BIG.WAV") == source);
    EXPECT_TRUE(dir.Read("keeper/BANK.WAV") == bank);
    EXPECT_TRUE(dir.Read("keeper/BANK~2.WAV") == "the clip named as the bank");
    EXPECT_TRUE(dir.Read("keeper/DIT.WAV") == dit);
  }
}

// A folder under a clip's name or MORSE.LST's is no file to write over, -f
// or not: the clip goes beside it, the list is not written, and the run
// says so rather than advise -f or a second run that would fare no better.
TEST_F(Sonadump, AFolderUnderAClipsNameSendsTheClipBesideIt) {
  const struct {
    const char* folder;
    int status;
    const char* told;  // the first line
  } cases[] = {
      {"out/DIT.WAV", 0,
       "sonadump: 'out/DIT.WAV' is a folder: its clip is written as "
       "'DIT~2.WAV'\n"},
      {"out/MORSE.LST", 1,
       "sonadump: 'out/MORSE.LST' is a folder: no MORSE.LST is written in its "
       "place, with or without -f\n"},
  };
  for (const auto& c : cases) {
    for (const bool force : {false, true}) {
      std::filesystem::remove_all(dir / "out");
      std::filesystem::create_directories(dir / c.folder);
      std::vector<std::string> args = {"-x", "out", "MORSE.DAT", "LIST"};
      if (force) args.insert(args.begin() + 2, "-f");
      const ToolResult result = Dump(args);
      EXPECT_EQ(result.status, c.status) << c.folder << force << result.err;
      EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), c.told)
          << force;
      EXPECT_EQ(result.err.find("run again"), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find("-f overwrites"), std::string::npos)
          << result.err;
      EXPECT_TRUE(std::filesystem::is_directory(dir / c.folder));
    }
  }
  EXPECT_EQ(dir.Read("out/DIT.WAV"), dit);  // the last run's, beside none
  std::filesystem::remove_all(dir / "out");
  std::filesystem::create_directories(dir / "out/DIT.WAV");
  ASSERT_EQ(Dump({"-x", "out", "MORSE.DAT", "LIST"}).status, 0);
  EXPECT_EQ(dir.Read("out/DIT~2.WAV"), dit);
  EXPECT_EQ(dir.Read("out/MORSE.LST"), "DIT~2\r\nbig\r\nRAW\r\n");
}

// A record that the bank ends inside of is no clip: -x writes the
// complete ones, and says why its MORSE.LST can't rebuild the bank.
TEST_F(Sonadump, ExtractionWritesOnlyCompleteClips) {
  dir.Write("CUT.DAT", RecordOf("abc") + std::string("\x10\x00", 2) + "xy");
  const ToolResult result = Dump({"-x", "out", "CUT.DAT"});
  EXPECT_EQ(result.err,
            "sonadump: record 2 at offset 5: 16 bytes declared, 2 left in the "
            "file\n"
            "sonadump: 'out/MORSE.LST' cannot rebuild this bank: the bank ends "
            "inside record 2\n"
            "sonadump: wrote 1 clip and MORSE.LST to out\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(dir.Read("out/001.WAV"), "abc");
  EXPECT_EQ(dir.Read("out/MORSE.LST"), "001\r\n");
  EXPECT_EQ(dir.Contents().count("out/002.WAV"), 0u);
}

TEST_F(Sonadump, ExtractionMakesTheFoldersOnTheWay) {
  const ToolResult deep = Dump({"-x", "a/b/c", "MORSE.DAT"});
  EXPECT_EQ(deep.status, 0) << deep.err;
  EXPECT_EQ(dir.Read("a/b/c/001.WAV"), dit);
  EXPECT_EQ(dir.Read("a/b/c/MORSE.LST"), "001\r\n002\r\n003\r\n");
}

}  // namespace

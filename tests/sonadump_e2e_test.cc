// Runs the real sonadump on banks that the real sonabind wrote, and on
// banks that it did not: the table, the JSON, the check against a list and
// the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_tool.h"
#include "sonadump_fixture.h"
#include "test_dir.h"
#include "wav_fixture.h"

namespace {

TEST_F(Sonadump, ListsEveryRecord) {
  const ToolResult result = Dump({"MORSE.DAT"});
  EXPECT_EQ(result.out,
            "record     offset  bytes  seconds  clip\n"
            "     1          0   1044    0.091  PCM 11025 Hz 8-bit mono\n"
            "     2       1046  50000    4.531  PCM 11025 Hz 8-bit mono, cut\n"
            "     3      51048      9        -  data, odd format\n"
            "3 records, 51053 bytes of clips, 51059 bytes in all; 2 PCM "
            "11025 Hz 8-bit mono, 1 data\n");
  EXPECT_EQ(result.err, kMixed);
  EXPECT_EQ(result.status, 0);
}

TEST_F(Sonadump, LabelsAndChecksAgainstTheList) {
  const ToolResult result = Dump({"MORSE.DAT", "LIST"});
  EXPECT_EQ(
      result.out,
      "record     offset  bytes  seconds  name             clip\n"
      "     1          0   1044    0.091  CLIPS\\DIT        PCM 11025 Hz "
      "8-bit mono\n"
      "     2       1046  50000    4.531  clips\\big        PCM 11025 Hz "
      "8-bit mono, cut\n"
      "     3      51048      9        -  RAW              data, odd format\n"
      "3 records, 51053 bytes of clips, 51059 bytes in all; 2 PCM "
      "11025 Hz 8-bit mono, 1 data\n");
  EXPECT_EQ(result.err, std::string(kMixed) + kMatchesList);
  EXPECT_EQ(result.status, 0);
}

TEST_F(Sonadump, RecordsPastTheListKeepTheNameColumn) {
  dir.Write("SHORT", "CLIPS\\DIT\r\n");
  const ToolResult result = Dump({"MORSE.DAT", "SHORT"});
  EXPECT_EQ(
      result.out.substr(result.out.find('\n') + 1),
      "     1          0   1044    0.091  CLIPS\\DIT        PCM 11025 Hz "
      "8-bit mono\n"
      "     2       1046  50000    4.531  -                PCM 11025 Hz "
      "8-bit mono, cut\n"
      "     3      51048      9        -  -                data, odd format\n"
      "3 records, 51053 bytes of clips, 51059 bytes in all; 2 PCM "
      "11025 Hz 8-bit mono, 1 data\n");
  EXPECT_EQ(result.status, 1);
}

TEST_F(Sonadump, JsonHasOneObjectPerRecord) {
  const ToolResult result = Dump({"--json", "MORSE.DAT", "LIST"});
  EXPECT_EQ(
      result.out,
      "{\"record\":1,\"offset\":0,\"bytes\":1044,\"name\":\"CLIPS\\\\DIT\","
      "\"kind\":\"wave\",\"format\":\"PCM 11025 Hz 8-bit mono\","
      "\"format_tag\":1,\"sample_rate\":11025,\"bits_per_sample\":8,"
      "\"channels\":1,\"seconds\":0.091,\"cut\":false,\"problem\":null,"
      "\"odd_format\":false,\"list\":\"same\"}\n"
      "{\"record\":2,\"offset\":1046,\"bytes\":50000,\"name\":"
      "\"clips\\\\big\",\"kind\":\"wave\",\"format\":\"PCM 11025 Hz "
      "8-bit mono\",\"format_tag\":1,\"sample_rate\":11025,"
      "\"bits_per_sample\":8,\"channels\":1,\"seconds\":4.531,"
      "\"cut\":true,\"source_bytes\":60044,\"source_seconds\":5.442,"
      "\"problem\":null,\"odd_format\":false,\"list\":\"same\"}\n"
      "{\"record\":3,\"offset\":51048,\"bytes\":9,\"name\":\"RAW\","
      "\"kind\":\"data\",\"odd_format\":true,\"list\":\"same\"}\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(Sonadump, ReportsEveryDifferenceFromTheList) {
  const struct {
    const char* what;
    std::string list;
    std::string err;
    std::string verdict;
  } cases[] = {
      {"a changed file", "CLIPS\\DIT\r\nOTHER\r\nRAW\r\n",
       "sonadump: record 2 (OTHER): 'OTHER.WAV' holds 5 bytes, the record "
       "50000; they first differ at byte 0\n",
       "1 of 3 records differs from CHECK"},
      // A file cut since: the bank's copy is offered, and the rebuild that
      // would lose it is advised only beside it.
      {"a shorter file", "CLIPS\\DIT\r\nclips\\big\r\nSHORT\r\n",
       "sonadump: record 3 (SHORT): 'SHORT.WAV' holds 3 bytes, the record 9; "
       "the first 3 are the same: the bank holds 6 bytes of it that the file "
       "no longer has\n",
       "1 of 3 records differs from CHECK"
       "; record 3 holds 9 bytes of 'SHORT.WAV', which holds 3 now: sonadump "
       "-x "
       "FROMBANK MORSE.DAT CHECK takes the bank's copies back (as "
       "FROMBANK/SHORT.WAV), and sonabind CHECK rebuilds the bank, keeping "
       "this one as MORSE.BAK"},
      {"an emptied file", "CLIPS\\DIT\r\nclips\\big\r\nEMPTY\r\n",
       "sonadump: record 3 (EMPTY): 'EMPTY.WAV' holds 0 bytes, the record 9; "
       "the first 0 are the same: the bank holds 9 bytes of it that the file "
       "no longer has\n",
       "1 of 3 records differs from CHECK"
       "; record 3 holds 9 bytes of 'EMPTY.WAV', which holds 0 now: sonadump "
       "-x FROMBANK MORSE.DAT CHECK takes the bank's copies back (as "
       "FROMBANK/EMPTY.WAV), and sonabind CHECK rebuilds the bank, keeping "
       "this one as MORSE.BAK"},
      {"two changed files", "OTHER\r\nclips\\big\r\nSHORT\r\n",
       "sonadump: record 1 (OTHER): 'OTHER.WAV' holds 5 bytes, the record "
       "1044; they first differ at byte 0\n"
       "sonadump: record 3 (SHORT): 'SHORT.WAV' holds 3 bytes, the record 9; "
       "the first 3 are the same: the bank holds 6 bytes of it that the file "
       "no longer has\n",
       "2 of 3 records differ from CHECK"
       "; record 3 holds 9 bytes of 'SHORT.WAV', which holds 3 now: sonadump "
       "-x "
       "FROMBANK MORSE.DAT CHECK takes the bank's copies back (as "
       "FROMBANK/SHORT.WAV), and sonabind CHECK rebuilds the bank, keeping "
       "this one as MORSE.BAK"},
      {"a missing record", "CLIPS\\DIT\r\nclips\\big\r\nRAW\r\nCLIPS\\DIT\r\n",
       "sonadump: the bank ends before record 4 (CLIPS\\DIT), which the list "
       "names\n",
       "the bank holds the first 3 of the 4 clips that CHECK names"},
      {"extra records", "CLIPS\\DIT\r\n",
       "sonadump: records 2 to 3 are extra: the list ends before them\n",
       "2 of 3 records differ from CHECK"},
      {"a file not found", "CLIPS\\DIT\r\nGONE\r\n",
       "sonadump: record 2 (GONE): cannot find 'GONE.WAV'\n"
       "sonadump: record 3 is extra: the list ends before it\n",
       "2 of 3 records differ from CHECK; sonabind CHECK would stop at line 2 "
       "and keep 1 clip: mend line 2 first"},
      // Where sonabind stopped at a missing file, the bank ends: a rebuild
      // would stop there again.
      {"the end at a file not found", "CLIPS\\DIT\r\nclips\\big\r\nRAW\r\n\r\n",
       "sonadump: the bank ends before record 4, where sonabind stops: cannot "
       "find '.WAV': the line is blank (a blank last line, as some editors "
       "save, names '.WAV'): remove it\n",
       "the bank holds the first 3 of the 4 clips that CHECK names; sonabind "
       "CHECK would stop at line 4 and keep 3 clips: mend line 4 first"},
      {"a typo", "CLIPS\\DIT\r\nclips\\bog\r\nRAW\r\n",
       "sonadump: record 2 (clips\\bog): cannot find 'clips\\bog.WAV': did "
       "you mean 'clips\\BIG'?\n",
       "1 of 3 records differs from CHECK; sonabind CHECK would stop at line "
       "2 and keep 1 clip: mend line 2 first"},
  };
  dir.Write("OTHER.WAV", "other");
  dir.Write("SHORT.WAV", "raw");
  dir.Write("EMPTY.WAV", "");
  for (const auto& c : cases) {
    dir.Write("CHECK", c.list);
    const ToolResult result = Dump({"MORSE.DAT", "CHECK"});
    // A rebuild is advised where it would find every file.
    const std::string verdict =
        c.verdict.find("would stop") == std::string::npos &&
                c.verdict.find("rebuilds") == std::string::npos
            ? c.verdict + ": run sonabind CHECK to rebuild it"
            : c.verdict;
    EXPECT_EQ(result.err, c.err + kMixed + "sonadump: " + verdict + "\n")
        << c.what;
    EXPECT_EQ(result.status, 1) << c.what;
  }
}

TEST_F(Sonadump, ListsABankPast4GiBToItsLastOffset) {
  // Records of 50,000 bytes (sparse, but for their counts) until one
  // starts past 4 GiB.
  constexpr std::uint64_t kRecordSize = 50002;
  constexpr std::uint64_t kRecords = (std::uint64_t{1} << 32) / kRecordSize + 2;
  std::vector<std::pair<std::uint64_t, std::string>> counts;
  for (std::uint64_t n = 0; n < kRecords; ++n) {
    counts.emplace_back(n * kRecordSize, "\x50\xc3");
  }
  if (!dir.WriteSparse("HUGE.DAT", kRecords * kRecordSize, counts)) {
    GTEST_SKIP() << "this file system holds no sparse file past 4 GiB";
  }
  const ToolResult result = Dump({"HUGE.DAT"});
  const std::string last_offset = std::to_string((kRecords - 1) * kRecordSize);
  ASSERT_GT((kRecords - 1) * kRecordSize, std::uint64_t{1} << 32);
  const std::string end =
      " " + std::to_string(kRecords) + " " + last_offset +
      "  50000        -  data\n" + std::to_string(kRecords) + " records, " +
      std::to_string(kRecords * 50000) + " bytes of clips, " +
      std::to_string(kRecords * kRecordSize) + " bytes in all; " +
      std::to_string(kRecords) + " data\n";
  ASSERT_GE(result.out.size(), end.size());
  EXPECT_EQ(result.out.substr(result.out.size() - end.size()), end);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(Sonadump, ChunkSizesNear4GiBDoNotWrapAround) {
  // A chunk that claims 0xFFFFFFFF bytes and holds a "fmt " chunk of its
  // own: a walk that wraps around would take that for the clip's format.
  const std::string fake_format = WavFile({}).substr(12, 24);
  const std::string clip = "RIFF" + std::string("\x24\0\0\0", 4) + "WAVE" +
                           "JUNK" + std::string(4, '\xff') + fake_format;
  dir.Write("CRAFTED.DAT", RecordOf(clip));
  const ToolResult result = Dump({"CRAFTED.DAT"});
  EXPECT_EQ(result.out.substr(result.out.find('\n') + 1),
            "     1          0     44        -  WAVE, problem\n"
            "1 records, 44 bytes of clips, 46 bytes in all; 1 WAVE\n");
  EXPECT_EQ(result.err,
            "sonadump: record 1: its 'JUNK' chunk runs past the RIFF size\n");
  EXPECT_EQ(result.status, 1);
}

// The one thing a keeper needs to see: a clip of another format than the
// rest, which the DOS program can't play as it plays them.
TEST_F(Sonadump, AClipOfAnotherFormatIsMarkedWithAWayToFitIt) {
  WavShape cd;
  cd.sample_rate = 44100;
  cd.bits_per_sample = 16;
  cd.channels = 2;
  cd.data_size = 4000;
  dir.Write("CD.WAV", WavFile(cd));
  dir.Write("ODD", "CLIPS\\DIT\r\nCD\r\nCLIPS\\DIT\r\n");
  ASSERT_EQ(RunTool(Tool::kSonabind, dir, {"ODD"}).status, 0);
  const ToolResult table = Dump({"MORSE.DAT"});
  EXPECT_EQ(table.out.substr(table.out.find('\n') + 1),
            "     1          0   1044    0.091  PCM 11025 Hz 8-bit mono\n"
            "     2       1046   4044    0.023  PCM 44100 Hz 16-bit stereo, "
            "odd format\n"
            "     3       5092   1044    0.091  PCM 11025 Hz 8-bit mono\n"
            "3 records, 6132 bytes of clips, 6138 bytes in all; 2 PCM 11025 Hz "
            "8-bit mono, 1 PCM 44100 Hz 16-bit stereo\n");
  EXPECT_EQ(table.err,
            "sonadump: record 2 is PCM 44100 Hz 16-bit stereo; the other 2 "
            "are PCM 11025 Hz 8-bit mono\n"
            "sonadump: to fit a clip to the others: sonafit IN.WAV -r 11025 "
            "-b 8 -c 1 OUT.WAV (or sox, in the same words)\n");
  EXPECT_EQ(table.status, 0);  // a mix may be meant
  const ToolResult json = Dump({"--json", "MORSE.DAT"});
  EXPECT_EQ(Between(json.out, "\"odd_format\":", ","),
            (std::vector<std::string>{"false", "true", "false"}));
  const ToolResult page = Dump({"--html", "MORSE.DAT"});
  EXPECT_EQ(Between(page.out, "<span class=\"mark ", "</span>"),
            std::vector<std::string>{"odd\">odd format"});
  // The summary names the odd one instead of "No problems found."
  EXPECT_NE(page.out.find("<p class=\"mixed\">record 2 is PCM 44100 Hz "
                          "16-bit stereo; the other 2 are PCM 11025 Hz 8-bit "
                          "mono</p>"),
            std::string::npos);
  EXPECT_EQ(page.out.find("No problems found."), std::string::npos);
  // With its list, the conversion names the odd clip's own file.
  const ToolResult named = Dump({"MORSE.DAT", "ODD"});
  EXPECT_EQ(named.err,
            "sonadump: record 2 is PCM 44100 Hz 16-bit stereo; the other 2 "
            "are PCM 11025 Hz 8-bit mono\n"
            "sonadump: to fit every clip of an odd format in one step: "
            "sonafit --like MORSE.DAT --list ODD, then sonabind FITTED/ODD\n"
            "sonadump: to fit record 2 (CD) to the others: sonafit CD.WAV -r "
            "11025 -b 8 -c 1 FITTED/CD.WAV (or sox, in the same words, once "
            "the folder FITTED is there)\n"
            "sonadump: the bank matches ODD (3 clips)\n");
}

// A listing is held until the walk ends, when the most used format is
// known: past what memory holds it waits in a scratch file, and its odd
// records are marked wherever they are, as they are in a short one.
TEST_F(Sonadump, AListingLongerThanMemoryHoldsMarksItsOddRecords) {
  constexpr int kRecords = 40000;  // rows of some 40 bytes: 1.6 MB
  const std::set<int> odd = {1, 20000, kRecords};
  std::string bank;
  for (int number = 1; number <= kRecords; ++number) {
    bank += RecordOf(odd.count(number) != 0 ? dit : "x");
  }
  dir.Write("LONG.DAT", bank);
  const ToolResult table = Dump({"LONG.DAT"});
  EXPECT_EQ(table.status, 0) << table.err;
  std::set<int> marked;
  std::istringstream rows(table.out);
  int lines = 0;
  for (std::string row; std::getline(rows, row); ++lines) {
    if (row.find(", odd format") != std::string::npos) {
      marked.insert(std::stoi(row));
    }
  }
  EXPECT_EQ(marked, odd);
  EXPECT_EQ(lines, kRecords + 2);  // the header and the totals beside them
  const ToolResult json = Dump({"--json", "LONG.DAT"});
  const std::vector<std::string> marks =
      Between(json.out, "\"odd_format\":", ",");
  ASSERT_EQ(marks.size(), std::size_t{kRecords});
  for (int number = 1; number <= kRecords; ++number) {
    EXPECT_EQ(marks[static_cast<std::size_t>(number - 1)],
              odd.count(number) != 0 ? "true" : "false")
        << number;
  }
  // Where no scratch file can be made, the rows held are shown and the run
  // fails with the reason.
  if (TestingWindowsBuild()) {
    GTEST_SKIP() << "Wine keeps a TEMP of its own: a scratch file can't be "
                    "refused a Windows build";
  }
  ToolOptions no_scratch;
  no_scratch.environment = {{"TMPDIR", dir.path() + "/gone"}};
  const ToolResult failed =
      RunTool(Tool::kSonadump, dir, {"LONG.DAT"}, no_scratch);
  EXPECT_EQ(failed.status, 3);
  // Every row held so far, the first megabyte's, and the reason, once.
  ASSERT_GE(failed.out.size(), std::size_t{1} << 20);
  EXPECT_EQ(failed.out, table.out.substr(0, failed.out.size()));
  EXPECT_EQ(failed.out.back(), '\n');
  EXPECT_EQ(failed.err, "sonadump: cannot hold the listing in '" + dir.path() +
                            "/gone/': No such file or directory\n");
}

// A bank that can be read only once, through a pipe, is marked as the
// same bank in a file.
TEST_F(Sonadump, ABankThroughAPipeIsListedAsInAFile) {
  REQUIRE(Feature::kFifos);
  const std::string bank = dir.Read("MORSE.DAT");
  ASSERT_EQ(mkfifo((dir / "PIPE.DAT").c_str(), 0644), 0);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
    ToolOptions piped;
    piped.meanwhile = [&](pid_t) {
      const int writer = open((dir / "PIPE.DAT").c_str(), O_WRONLY);
      EXPECT_EQ(write(writer, bank.data(), bank.size()),
                static_cast<ssize_t>(bank.size()));
      close(writer);
    };
    std::vector<std::string> args = options;
    args.emplace_back("PIPE.DAT");
    const ToolResult through_pipe = RunTool(Tool::kSonadump, dir, args, piped);
    args.back() = "MORSE.DAT";
    const ToolResult in_file = Dump(args);
    EXPECT_EQ(through_pipe.out, in_file.out);
    EXPECT_EQ(through_pipe.err, kMixed);
    EXPECT_NE(in_file.out.find("odd"), std::string::npos);
  }
}

TEST_F(Sonadump, TheNameColumnIsAsWideAsTheLongestName) {
  dir.Write("clips/a rather long folder name/DIT.WAV", dit);
  dir.Write("LONG", "clips\\a rather long folder name\\dit\r\nRAW\r\n");
  ASSERT_EQ(RunTool(Tool::kSonabind, dir, {"LONG"}).status, 0);
  const ToolResult table = Dump({"MORSE.DAT", "LONG"});
  EXPECT_EQ(table.out,
            "record     offset  bytes  seconds  name                          "
            "      clip\n"
            "     1          0   1044    0.091  clips\\a rather long folder "
            "name\\dit PCM 11025 Hz 8-bit mono\n"
            "     2       1046      9        -  RAW                           "
            "      data, odd format\n"
            "2 records, 1053 bytes of clips, 1057 bytes in all; 1 PCM 11025 Hz "
            "8-bit mono, 1 data\n");
}

TEST_F(Sonadump, TheBankIsFoundAsDosWouldFindIt) {
  REQUIRE(Feature::kNamesDifferingInCase);
  const ToolResult listed = Dump({"morse.dat"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, Dump({"MORSE.DAT"}).out);
}

TEST_F(Sonadump, APageIsForABrowserNotForTheScreen) {
  ToolOptions terminal;
  terminal.stdout_to_terminal = true;
  const ToolResult page =
      RunTool(Tool::kSonadump, dir, {"--html", "MORSE.DAT"}, terminal);
  EXPECT_EQ(page.out, "");
  EXPECT_EQ(page.err,
            "sonadump: --html writes a page for a browser, not for the screen: "
            "redirect it to a file, as in: sonadump --html MORSE.DAT > "
            "bank.html\n");
  EXPECT_EQ(page.status, 2);
}

// sonabind cuts only at 50,000 bytes: a shorter clip that its header
// outgrows was damaged before it was packed, and is no cut clip.
TEST_F(Sonadump, AShortClipThatItsHeaderOutgrowsIsAProblemNotACut) {
  WavShape promised;
  promised.data_size = 31632 - 44;
  dir.Write("DAMAGED.WAV", WavFile(promised).substr(0, 2000));
  dir.Write("ONE", "DAMAGED\r\n");
  const ToolResult packed = RunTool(Tool::kSonabind, dir, {"ONE"});
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  const std::string problem =
      "its header promises 31632 bytes, the clip holds 2000";
  const ToolResult table = Dump({"MORSE.DAT"});
  EXPECT_EQ(table.out.substr(table.out.find('\n') + 1),
            "     1          0   2000    0.177  PCM 11025 Hz 8-bit mono, "
            "problem\n"
            "1 records, 2000 bytes of clips, 2002 bytes in all; 1 PCM 11025 "
            "Hz 8-bit mono\n");
  EXPECT_EQ(table.err, "sonadump: record 1: " + problem + "\n");
  EXPECT_EQ(table.status, 1);
  // With its list, the problem names the clip.
  const ToolResult named = Dump({"MORSE.DAT", "ONE"});
  EXPECT_EQ(named.err, "sonadump: record 1 (DAMAGED): " + problem +
                           "\nsonadump: the bank matches ONE (1 clip)\n");
  const ToolResult json = Dump({"--json", "MORSE.DAT"});
  EXPECT_NE(json.out.find("\"cut\":false,\"problem\":\"" + problem + "\","),
            std::string::npos)
      << json.out;
  EXPECT_EQ(json.status, 1);
  const ToolResult page = Dump({"--html", "MORSE.DAT"});
  EXPECT_NE(page.out.find("<span class=\"mark problem\">" + problem),
            std::string::npos);
  EXPECT_EQ(page.out.find("mark cut"), std::string::npos);
  EXPECT_EQ(page.status, 1);
}

TEST_F(Sonadump, BanksThatSonabindDidNotWrite) {
  dir.Write("SHORT.DAT", RecordOf("abc") + std::string("\x10\x00", 2) + "xy");
  dir.Write("FOREIGN.DAT", RecordOf(std::string(60000, 'f')));
  dir.Write("TWICE.DAT", RecordOf(std::string(60000, 'f')) +
                             RecordOf(std::string(60000, 'g')));
  const struct {
    std::string bank;
    std::string out_end;
    std::string err;
  } cases[] = {
      {"SHORT.DAT", "1 records, 3 bytes of clips, 5 bytes in all; 1 data\n",
       "sonadump: record 2 at offset 5: 16 bytes declared, 2 left in the "
       "file\n"},
      {"FOREIGN.DAT",
       "1 records, 60000 bytes of clips, 60002 bytes in all; 1 data\n",
       "sonadump: record 1 at offset 0 holds 60000 bytes, more than sonabind "
       "stores: not a bank that sonabind wrote\n"},
      // Told once, however many records count too many bytes.
      {"TWICE.DAT",
       "2 records, 120000 bytes of clips, 120004 bytes in all; 2 data\n",
       "sonadump: record 1 at offset 0 holds 60000 bytes, more than sonabind "
       "stores: not a bank that sonabind wrote\n"},
  };
  for (const auto& c : cases) {
    const ToolResult result = Dump({c.bank});
    EXPECT_EQ(result.err, c.err) << c.bank;
    EXPECT_EQ(result.status, 1) << c.bank;
    ASSERT_GE(result.out.size(), c.out_end.size());
    EXPECT_EQ(result.out.substr(result.out.size() - c.out_end.size()),
              c.out_end);
  }
}

// Every clip of an odd format whose own file the list names gets a way to
// fit it, up to five, into a new file in the FITTED folder beside it; the
// rest are counted.
TEST_F(Sonadump, OddClipsAreToldAWayToFitEachBesideItself) {
  WavShape cd;
  cd.sample_rate = 44100;
  cd.bits_per_sample = 16;
  cd.channels = 2;
  std::string list;
  for (int i = 0; i < 8; ++i) list += "CLIPS\\DIT\r\n";
  for (int i = 1; i <= 7; ++i) {
    dir.Write("SOUNDS/ODD" + std::to_string(i) + ".WAV", WavFile(cd));
    list += "sounds\\odd" + std::to_string(i) + "\r\n";
  }
  dir.Write("ODD.LST", list);
  ASSERT_EQ(RunTool(Tool::kSonabind, dir, {"ODD.LST"}).status, 0);
  const ToolResult result = Dump({"MORSE.DAT", "ODD.LST"});
  const bool windows = TestingWindowsBuild();
  const std::string in = windows ? "sounds\\odd" : "SOUNDS/ODD";
  const std::string fitted_folder =
      windows ? "sounds\\FITTED" : "SOUNDS/FITTED";
  std::string told =
      "sonadump: records 9, 10, 11 and 4 more are PCM 44100 Hz 16-bit "
      "stereo; the other 8 are PCM 11025 Hz 8-bit mono\n"
      "sonadump: to fit every clip of an odd format in one step: sonafit "
      "--like MORSE.DAT --list ODD.LST, then sonabind FITTED/ODD.LST\n";
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    const std::string file = in + n;
    told.append("sonadump: to fit record ")
        .append(std::to_string(8 + i))
        .append(" (sounds\\odd")
        .append(n)
        .append(") to the others: sonafit ")
        .append(file)
        .append(".WAV -r 11025 -b 8 -c 1 ")
        .append(fitted_folder)
        .append(windows ? "\\ODD" : "/ODD")
        .append(n)
        .append(".WAV (or sox, in the same words, once the folder ")
        .append(fitted_folder)
        .append(" is there)\n");
  }
  told +=
      "sonadump: and 2 more of an odd format: sonadump --json lists them\n"
      "sonadump: the bank matches ODD.LST (15 clips)\n";
  EXPECT_EQ(result.err, told);
  EXPECT_EQ(result.status, 0);
  // The one step does what it says: a bank with no odd clip.
  if (!ToolIsBuilt(Tool::kSonafit)) return;
  const ToolResult fitted = RunTool(
      Tool::kSonafit, dir, {"--like", "MORSE.DAT", "--list", "ODD.LST"});
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  ASSERT_EQ(RunTool(Tool::kSonabind, dir, {"FITTED/ODD.LST"}).status, 0);
  const ToolResult after = Dump({"MORSE.DAT", "FITTED/ODD.LST"});
  EXPECT_EQ(after.err,
            "sonadump: the bank matches FITTED/ODD.LST (15 clips)\n");
  EXPECT_EQ(after.status, 0);
}

// The wrong file where the bank belongs is refused before anything is
// shown: a WAV file, or a device whose reads never end.
TEST_F(Sonadump, AFileThatIsNoBankIsRefused) {
  std::vector<std::pair<std::string, std::string>> cases = {
      {"CLIPS/DIT.WAV",
       "sonadump: 'CLIPS/DIT.WAV' is a WAV file, not a bank: name the bank "
       "first, as in: sonadump MORSE.DAT\n"},
  };
  if (!TestingWindowsBuild()) {
    cases.emplace_back("/dev/zero",
                       "sonadump: '/dev/zero' is a device, not a bank\n");
  }
  for (const auto& [bank, err] : cases) {
    for (const char* style : {"--json", "--html"}) {
      ToolOptions options;
      options.timeout_seconds = 20;
      const ToolResult result =
          RunTool(Tool::kSonadump, dir, {style, bank}, options);
      EXPECT_EQ(result.out, "") << bank;
      EXPECT_EQ(result.err, err) << bank;
      EXPECT_EQ(result.status, 3) << bank;
    }
  }
}

// Standard output redirected into the bank or the list is refused: the
// shell has emptied it (and MORSE.BAK may hold a copy), or the rows would
// go into it.
TEST_F(Sonadump, StandardOutputIntoTheBankOrTheListIsRefused) {
  REQUIRE(Feature::kOutputIdentity);
  const std::string bank = dir.Read("MORSE.DAT");
  const std::string list = dir.Read("LIST");
  dir.Write("MORSE.BAK", bank);
  const struct {
    const char* into;
    bool appends;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"MORSE.DAT",
       false,
       {"--html", "MORSE.DAT"},
       "standard output is 'MORSE.DAT', the bank itself, which the shell "
       "emptied before the run (> MORSE.DAT); MORSE.BAK beside it holds a "
       "bank of 3 clips"},
      {"MORSE.DAT",
       true,
       {"MORSE.DAT"},
       "standard output is 'MORSE.DAT', the bank itself, which the run "
       "would write into: send it elsewhere"},
      {"LIST",
       true,
       {"--json", "MORSE.DAT", "LIST"},
       "standard output is 'LIST', the list itself, which the run would "
       "write into: send it elsewhere"},
  };
  for (const auto& c : cases) {
    dir.Write("MORSE.DAT", bank);
    ToolOptions options;
    options.stdout_into = c.into;
    options.stdout_appends = c.appends;
    const ToolResult result = RunTool(Tool::kSonadump, dir, c.args, options);
    EXPECT_EQ(result.err, "sonadump: " + c.err + "\n") << c.into;
    EXPECT_EQ(result.status, 3) << c.into;
    EXPECT_TRUE(dir.Read("LIST") == list) << c.into;
    if (c.appends) {
      EXPECT_TRUE(dir.Read("MORSE.DAT") == bank) << c.into;
    }
  }
}

TEST_F(Sonadump, CommandLine) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  } cases[] = {
      {{}, 2, "sonadump: no bank named\nusage: sonadump"},
      {{"-q", "MORSE.DAT"}, 2, "sonadump: unknown option '-q'\n"},
      {{"MORSE.DAT", "LIST", "MORE"}, 2, "sonadump: too many operands\n"},
      {{"-x"}, 2, "sonadump: -x needs a folder\n"},
      {{"-f", "MORSE.DAT"},
       2,
       "sonadump: -f needs -x: it lets extraction "
       "overwrite files\n"},
      {{"-x", "--json", "MORSE.DAT"},
       2,
       "sonadump: -x needs a folder, not '--json' (write ./--json for a "
       "folder of that name)\n"},
      {{"--json", "--html", "MORSE.DAT"},
       2,
       "sonadump: --json and --html exclude each other\n"},
      {{"NONE.DAT"},
       3,
       "sonadump: cannot open 'NONE.DAT': No such file or directory\n"},
      {{"MORSE.DAT", "NONE.LST"},
       3,
       "sonadump: cannot open list file 'NONE.LST': No such file or "
       "directory\n"},
      // The bank and the list mixed up, or a clip named as the list.
      {{"LIST", "MORSE.DAT"},
       3,
       "sonadump: 'LIST' looks like a list, not a bank: name the bank first, "
       "as in: sonadump MORSE.DAT LIST\n"},
      {{"MORSE.DAT", "CLIPS/DIT.WAV"},
       3,
       "sonadump: 'CLIPS/DIT.WAV' is a WAV file, not a list: name the bank "
       "first, then its list\n"},
      {{"CLIPS/DIT.WAV"},
       3,
       "sonadump: 'CLIPS/DIT.WAV' is a WAV file, not a bank: name the bank "
       "first, as in: sonadump MORSE.DAT\n"},
  };
  for (const auto& c : cases) {
    const ToolResult result = Dump(c.args);
    EXPECT_EQ(result.status, c.status) << c.err_start;
    EXPECT_EQ(result.err.substr(0, c.err_start.size()), c.err_start);
  }
  EXPECT_EQ(dir.Contents().count("--json/"), 0u);
  // A bank that can't be read shows no table, not even its header.
  const ToolResult folder = Dump({"CLIPS"});
  EXPECT_EQ(folder.out, "");
  EXPECT_EQ(folder.err, "sonadump: cannot read 'CLIPS': Is a directory\n");
  EXPECT_EQ(folder.status, 3);
  const ToolResult help = Dump({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, 16), "usage: sonadump ");
  // DOS's way to ask, as sonabind takes it.
  const ToolResult dos_help = Dump({"/?"});
  EXPECT_EQ(dos_help.out, help.out);
  EXPECT_EQ(dos_help.err, "");
  EXPECT_EQ(dos_help.status, 0);
  EXPECT_EQ(Dump({"--version"}).out, "sonadump 1.0\n");
}

// The bytes that a base64 text stands for.
// A bank that ends inside a record past the list's whole ones matches it
// in those alone, and the verdict says so: its status is 1.
TEST_F(Sonadump, ABankThatEndsInsideARecordDoesNotMatchItsList) {
  dir.Write("A.WAV", "aa");
  dir.Write("ONE.LST", "A\r\n");
  // A count of 5, low byte first, and 2 of its bytes.
  dir.Write("ENDS.DAT", RecordOf("aa") + std::string("\x05\0", 2) + "ab");
  const ToolResult result = Dump({"ENDS.DAT", "ONE.LST"});
  EXPECT_EQ(result.err,
            "sonadump: record 2 at offset 4: 5 bytes declared, 2 left in the "
            "file\n"
            "sonadump: the bank's 1 clip matches ONE.LST, but it ends inside "
            "record 2: run sonabind ONE.LST to rebuild it\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace

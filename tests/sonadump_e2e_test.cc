// Runs the real sonadump on banks that the real sonabind wrote, and on
// banks that it did not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"
#include "wav_fixture.h"

namespace {

class Sonadump : public ::testing::Test {
 protected:
  // A folder with WAV clips, a list of them and the bank sonabind made.
  void SetUp() override {
    WavShape big;
    big.data_size = 60000;
    dir.Write("CLIPS/DIT.WAV", dit);
    dir.Write("CLIPS/BIG.WAV", WavFile(big));
    dir.Write("RAW.WAV", "raw bytes");
    dir.Write("LIST", "CLIPS\\DIT\r\nclips\\big\r\nRAW\r\n");
    const ToolResult packed = RunTool(Tool::kSonabind, dir, {"LIST"});
    ASSERT_EQ(packed.status, 0) << packed.err;
  }
  ToolResult Dump(const std::vector<std::string>& args) {
    return RunTool(Tool::kSonadump, dir, args);
  }

  TestDir dir;
  const std::string dit = WavFile({});
};

// The fixture's bank holds one record of raw data among its WAVE clips.
constexpr char kMixed[] =
    "sonadump: record 3 is data; the other 2 are PCM 11025 Hz 8-bit mono\n";

TEST_F(Sonadump, ListsEveryRecord) {
  const ToolResult result = Dump({"MORSE.DAT"});
  EXPECT_EQ(result.out,
            "record     offset  bytes  seconds  clip\n"
            "     1          0   1044    0.091  PCM 11025 Hz 8-bit mono\n"
            "     2       1046  50000    4.531  PCM 11025 Hz 8-bit mono, cut\n"
            "     3      51048      9        -  data\n"
            "3 records, 51053 bytes of clips, 51059 bytes in all; 2 PCM "
            "11025 Hz 8-bit mono, 1 data\n");
  EXPECT_EQ(result.err, kMixed);
  EXPECT_EQ(result.status, 0);
}

TEST_F(Sonadump, LabelsAndChecksAgainstTheList) {
  const ToolResult result = Dump({"MORSE.DAT", "LIST"});
  EXPECT_EQ(result.out,
            "record     offset  bytes  seconds  name             clip\n"
            "     1          0   1044    0.091  CLIPS\\DIT        PCM 11025 Hz "
            "8-bit mono\n"
            "     2       1046  50000    4.531  clips\\big        PCM 11025 Hz "
            "8-bit mono, cut\n"
            "     3      51048      9        -  RAW              data\n"
            "3 records, 51053 bytes of clips, 51059 bytes in all; 2 PCM "
            "11025 Hz 8-bit mono, 1 data\n");
  EXPECT_EQ(result.err, kMixed);
  EXPECT_EQ(result.status, 0);
}

TEST_F(Sonadump, RecordsPastTheListKeepTheNameColumn) {
  dir.Write("SHORT", "CLIPS\\DIT\r\n");
  const ToolResult result = Dump({"MORSE.DAT", "SHORT"});
  EXPECT_EQ(result.out.substr(result.out.find('\n') + 1),
            "     1          0   1044    0.091  CLIPS\\DIT        PCM 11025 Hz "
            "8-bit mono\n"
            "     2       1046  50000    4.531  -                PCM 11025 Hz "
            "8-bit mono, cut\n"
            "     3      51048      9        -  -                data\n"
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
      "\"channels\":1,\"seconds\":0.091,\"cut\":false,\"problem\":null}\n"
      "{\"record\":2,\"offset\":1046,\"bytes\":50000,\"name\":"
      "\"clips\\\\big\",\"kind\":\"wave\",\"format\":\"PCM 11025 Hz "
      "8-bit mono\",\"format_tag\":1,\"sample_rate\":11025,"
      "\"bits_per_sample\":8,\"channels\":1,\"seconds\":4.531,"
      "\"cut\":true,\"problem\":null}\n"
      "{\"record\":3,\"offset\":51048,\"bytes\":9,\"name\":\"RAW\","
      "\"kind\":\"data\"}\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(Sonadump, ReportsTheFirstDifferenceFromTheList) {
  const struct {
    const char* what;
    std::string list;
    std::string err;
  } cases[] = {
      {"a changed file", "CLIPS\\DIT\r\nOTHER\r\nRAW\r\n",
       "sonadump: record 2 (OTHER): differs from 'OTHER.WAV': first differs "
       "at byte 0\n"},
      {"a shorter file", "CLIPS\\DIT\r\nclips\\big\r\nSHORT\r\n",
       "sonadump: record 3 (SHORT): differs from 'SHORT.WAV': the record "
       "holds 9 bytes, the file gives 3\n"},
      {"a missing record", "CLIPS\\DIT\r\nclips\\big\r\nRAW\r\nCLIPS\\DIT\r\n",
       "sonadump: the bank ends before record 4 (CLIPS\\DIT), which the list "
       "names\n"},
      {"an extra record", "CLIPS\\DIT\r\n",
       "sonadump: record 2 is extra: the list ends before it\n"},
      {"a file not found", "CLIPS\\DIT\r\nGONE\r\n",
       "sonadump: record 2 (GONE): cannot find 'GONE.WAV'\n"},
      // Where sonabind stopped at a missing file, the bank ends.
      {"the end at a file not found", "CLIPS\\DIT\r\nclips\\big\r\nRAW\r\n\r\n",
       "sonadump: the bank ends before record 4 (): cannot find '.WAV', where "
       "sonabind stops\n"},
  };
  dir.Write("OTHER.WAV", "other");
  dir.Write("SHORT.WAV", "raw");
  for (const auto& c : cases) {
    dir.Write("CHECK", c.list);
    const ToolResult result = Dump({"MORSE.DAT", "CHECK"});
    EXPECT_EQ(result.err, c.err + kMixed) << c.what;
    EXPECT_EQ(result.status, 1) << c.what;
  }
}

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
  EXPECT_EQ(kept.err, "sonadump: 'again/MORSE.LST' exists; -f overwrites it\n" +
                          std::string(kMixed));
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
            "holds 60000 bytes, more than sonabind stores\n");
  EXPECT_EQ(foreign.status, 1);
  EXPECT_EQ(dir.Read("foreign/MORSE.LST"), "001\r\n");
}

TEST_F(Sonadump, ExtractionRefusesToOverwriteOrLeaveTheFolder) {
  dir.Write("out/DIT.WAV", "keep me");
  const ToolResult refused = Dump({"-x", "out", "MORSE.DAT", "LIST"});
  EXPECT_EQ(refused.err, "sonadump: 'out/DIT.WAV' exists; -f overwrites it\n" +
                             std::string(kMixed));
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

TEST_F(Sonadump, BanksThatSonabindDidNotWrite) {
  dir.Write("SHORT.DAT", RecordOf("abc") + std::string("\x10\x00", 2) + "xy");
  dir.Write("FOREIGN.DAT", RecordOf(std::string(60000, 'f')));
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
  EXPECT_EQ(Dump({"--version"}).out, "sonadump 1.0\n");
}

// The bytes that a base64 text stands for.
std::string FromBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<unsigned>(kAlphabet.find(c));
    if ((count += 6) >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

// Every piece of text between start and end markers, in order.
std::vector<std::string> Between(const std::string& text,
                                 const std::string& start,
                                 const std::string& end) {
  std::vector<std::string> pieces;
  for (std::size_t at = text.find(start); at != std::string::npos;
       at = text.find(start, at + 1)) {
    const std::size_t from = at + start.size();
    pieces.push_back(text.substr(from, text.find(end, from) - from));
  }
  return pieces;
}

TEST_F(Sonadump, PageHoldsEveryClipAndEscapesEveryText) {
  dir.Write("HOSTILE",
            "CLIPS\\DIT\r\n<img src=x onerror=alert(1)>&amp;\"'\r\n"
            "\x1b[31m\xe9\r\n");
  const ToolResult page = Dump({"--html", "MORSE.DAT", "HOSTILE"});
  EXPECT_EQ(page.status, 1);  // the list's files differ from the bank
  const std::string& html = page.out;
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(html.find("<meta http-equiv=\"Content-Security-Policy\" "
                      "content=\"default-src 'none'; media-src data:; "),
            std::string::npos);
  // Nothing to fetch, nothing to run.
  for (const char* outside :
       {"http:", "https:", "<script", " src=\"x", "<img"}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
  EXPECT_EQ(Between(html, "<td class=\"name\">", "</td>"),
            (std::vector<std::string>{
                "CLIPS\\DIT",
                "&lt;img src=x onerror=alert(1)&gt;&amp;amp;&quot;&#39;",
                "\\x1b[31m&#xe9;"}));
  // The players hold the clips themselves; the raw record has none.
  const std::vector<std::string> clips =
      Between(html, "src=\"data:audio/wav;base64,", "\"");
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_TRUE(FromBase64(clips[0]) == dit);
  EXPECT_TRUE(FromBase64(clips[1]) ==
              dir.Read("CLIPS/BIG.WAV").substr(0, 50000));
  EXPECT_NE(html.find("<td>9 bytes of data</td></tr>"), std::string::npos);
  EXPECT_EQ(Between(html, "<svg class=\"wave\"", "</svg>").size(), 2u);
  EXPECT_NE(html.find("<span class=\"mark cut\">cut</span>"),
            std::string::npos);
  EXPECT_NE(html.find("<p>3 records, 51053 bytes of clips, 51059 bytes in "
                      "all, 4.622 seconds of sound</p>\n<p>Formats: 2 PCM "
                      "11025 Hz 8-bit mono, 1 data</p>"),
            std::string::npos);
  EXPECT_NE(html.find("<li>record 2 (&lt;img src=x"), std::string::npos);
  EXPECT_EQ(html.substr(html.size() - 16), "</body>\n</html>\n");
}

// The most memory that the tool held at once, as its process tells while
// it runs: counted from its start, unlike the rusage of a child forked
// from this test, which starts as large as the test is.
long PeakMemoryKib(const TestDir& dir, const std::vector<std::string>& args) {
  std::string test_name;
  std::getline(std::ifstream("/proc/self/comm"), test_name);
  long peak = 0;
  ToolOptions watched;
  watched.meanwhile = [&peak, &test_name](pid_t tool) {
    const std::string status = "/proc/" + std::to_string(tool) + "/status";
    for (bool running = true; running; usleep(500)) {
      std::ifstream in(status);
      running = false;
      bool started = false;  // the tool, not yet the fork of this test
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("Name:", 0) == 0) {
          started = line.find(test_name) == std::string::npos;
        }
        if (line.rfind("VmHWM:", 0) == 0) {
          running = true;  // a zombie has no memory left to tell
          if (started)
            peak = std::max(peak, std::strtol(line.c_str() + 6, nullptr, 10));
        }
      }
    }
  };
  (void)RunTool(Tool::kSonadump, dir, args, watched);
  return peak;
}

TEST_F(Sonadump, PageStreamsInFlatMemory) {
  if (TestingWindowsBuild() || !std::ifstream("/proc/self/status")) {
    GTEST_SKIP() << "the tool's memory is not to be seen here";
  }
  {
    // Written in a scope of their own: the tool's peak counts the test's
    // memory at the moment it is started.
    WavShape full;
    full.data_size = 50000 - 44;
    const std::string clip = RecordOf(WavFile(full));
    std::string records;
    for (int i = 0; i < 40; ++i) records += clip;
    dir.Write("SMALL.DAT", records);
    std::string large;
    for (int i = 0; i < 20; ++i) large += records;
    dir.Write("LARGE.DAT", large);  // 800 clips, 40 MB
  }
  const long small = PeakMemoryKib(dir, {"--html", "SMALL.DAT"});
  const long big = PeakMemoryKib(dir, {"--html", "LARGE.DAT"});
  ASSERT_GT(small, 0);
  EXPECT_LT(big, small + 1024) << "a page 20 times as long took " << big
                               << " KiB at its peak, against " << small;
}

}  // namespace

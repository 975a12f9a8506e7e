// sonadump --html: one page that holds every clip, draws the waveforms it
// can, escapes every text and is written in flat memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "sonadump_fixture.h"
#include "test_dir.h"
#include "wav_fixture.h"

namespace {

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
                "CLIPS\\<wbr>DIT",
                "&lt;img src=x onerror=alert(1)&gt;&amp;amp;&quot;&#39;",
                "\\x1b[31m&#x0398;"}));
  // The players hold the clips themselves; the raw record has none.
  const std::vector<std::string> clips =
      Between(html, "src=\"data:audio/wav;base64,", "\"");
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_TRUE(FromBase64(clips[0]) == dit);
  EXPECT_TRUE(FromBase64(clips[1]) ==
              dir.Read("CLIPS/BIG.WAV").substr(0, 50000));
  EXPECT_NE(html.find("<td>9 bytes of data</td></tr>"), std::string::npos);
  EXPECT_EQ(Between(html, "<svg class=\"wave\"", "</svg>").size(), 2u);
  // The cut clip tells how much of its file's sound it keeps.
  EXPECT_NE(html.find("<span class=\"mark cut\">cut: 4.53 s of 5.44 s "
                      "kept</span>"),
            std::string::npos);
  EXPECT_NE(html.find("<p>3 records, 51053 bytes of clips, 51059 bytes in "
                      "all, 4.622 seconds of sound</p>\n<p>Formats: 2 PCM "
                      "11025 Hz 8-bit mono, 1 data</p>"),
            std::string::npos);
  EXPECT_NE(html.find("<li>record 2 (&lt;img src=x"), std::string::npos);
  // The raw record is of another format than the rest, and the files the
  // hostile list names are missing: each row says so, and the summary
  // names the odd one.
  EXPECT_NE(
      html.find(
          "<td class=\"clip\">data<span class=\"mark odd\">odd format</span>"),
      std::string::npos);
  EXPECT_EQ(
      Between(html, "<span class=\"mark problem\">", "</span>"),
      (std::vector<std::string>{"its file is missing", "its file is missing"}));
  EXPECT_NE(html.find("<p class=\"mixed\">record 3 is data; the other 2 are "
                      "PCM 11025 Hz 8-bit mono</p>"),
            std::string::npos);
  EXPECT_EQ(html.substr(html.size() - 16), "</body>\n</html>\n");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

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
  if (kSanitized) {
    // AddressSanitizer's shadow and its allocator's caches, which grow
    // with the load on the machine, outweigh the bound checked here.
    GTEST_SKIP() << "a sanitized tool's memory is the sanitizer's";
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

// A page that would pass 100 MB is told before it is written, at about its
// size: 400,000 small records make one.
TEST_F(Sonadump, APageThatWouldPass100MbIsToldFirst) {
  const std::string record = RecordOf(Bytes(10, 3));
  std::string records;
  for (int i = 0; i < 400000; ++i) records += record;
  dir.Write("MANY.DAT", records);
  ToolOptions into_file;
  into_file.stdout_into = dir / "MANY.html";
  const ToolResult result =
      RunTool(Tool::kSonadump, dir, {"--html", "MANY.DAT"}, into_file);
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string told = "sonadump: the page will be about ";
  ASSERT_EQ(result.err.substr(0, told.size()), told) << result.err;
  const double megabytes =
      std::strtod(result.err.c_str() + told.size(), nullptr);
  const double written =
      static_cast<double>(dir.Read("MANY.html").size()) / 1e6;
  EXPECT_GT(written, 100.0);
  EXPECT_NEAR(megabytes, written, 0.05 * written);
  (void)std::remove((dir / "MANY.html").c_str());
}

}  // namespace

namespace {

// The rows of a page, record by record.
std::vector<std::string> RowsOf(const std::string& html) {
  return Between(html, "<tr id=\"record-", "</tr>");
}

// A waveform is drawn for 8- and 16-bit PCM, mono or stereo, and for no
// other clip, which still gets its player; a record that differs from its
// file is marked so.
TEST_F(Sonadump, APageDrawsThe8And16BitClipsAndMarksWhatDiffers) {
  WavShape stereo16;
  stereo16.bits_per_sample = 16;
  stereo16.channels = 2;
  WavShape mono24;
  mono24.bits_per_sample = 24;
  mono24.data_size = 999;
  WavShape stereo8;
  stereo8.channels = 2;
  dir.Write("WAVES/S16.WAV", WavFile(stereo16));
  dir.Write("WAVES/M24.WAV", WavFile(mono24));
  dir.Write("WAVES/S8.WAV", WavFile(stereo8));
  dir.Write("WAVES.LST",
            "CLIPS\\DIT\r\nWAVES\\S16\r\nWAVES\\M24\r\nWAVES\\S8\r\n");
  ASSERT_EQ(RunTool(Tool::kSonabind, dir, {"WAVES.LST"}).status, 0);
  dir.Write("WAVES/S8.WAV", dit);  // another clip since
  const ToolResult page = Dump({"--html", "MORSE.DAT", "WAVES.LST"});
  const std::vector<std::string> rows = RowsOf(page.out);
  ASSERT_EQ(rows.size(), 4u) << page.out;
  const struct {
    const char* name;
    bool drawn;
    bool differs;
  } expected[] = {{"CLIPS\\<wbr>DIT", true, false},
                  {"WAVES\\<wbr>S16", true, false},
                  {"WAVES\\<wbr>M24", false, false},
                  {"WAVES\\<wbr>S8", true, true}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& row = rows[i];
    EXPECT_NE(row.find(std::string("<td class=\"name\">") + expected[i].name +
                       "</td>"),
              std::string::npos)
        << row;
    EXPECT_EQ(row.find("<svg class=\"wave\"") != std::string::npos,
              expected[i].drawn)
        << expected[i].name;
    EXPECT_NE(row.find("src=\"data:audio/wav;base64,"), std::string::npos)
        << expected[i].name;
    EXPECT_EQ(row.find("<span class=\"mark problem\">differs from its "
                       "file</span>") != std::string::npos,
              expected[i].differs)
        << expected[i].name;
  }
  EXPECT_EQ(page.status, 1);
}

// A bank that comes through a pipe is read once, as it is written: its
// page marks no record odd, but its summary and standard error still name
// the odd ones.
TEST_F(Sonadump, APageOfABankThroughAPipeNamesItsOddRecordsOnlyInItsSummary) {
  REQUIRE(Feature::kFifos);
  const std::string bank = dir.Read("MORSE.DAT");
  ASSERT_EQ(mkfifo((dir / "PIPE.DAT").c_str(), 0644), 0);
  ToolOptions piped;
  piped.meanwhile = [&](pid_t) {
    const int writer = open((dir / "PIPE.DAT").c_str(), O_WRONLY);
    EXPECT_EQ(write(writer, bank.data(), bank.size()),
              static_cast<ssize_t>(bank.size()));
    close(writer);
  };
  const ToolResult page =
      RunTool(Tool::kSonadump, dir, {"--html", "PIPE.DAT"}, piped);
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(RowsOf(page.out).size(), 3u);
  EXPECT_EQ(page.out.find("<span class=\"mark odd\">"), std::string::npos);
  EXPECT_NE(page.out.find("<p class=\"mixed\">record 3 is data; the other 2 "
                          "are PCM 11025 Hz 8-bit mono</p>"),
            std::string::npos);
  EXPECT_EQ(page.err, kMixed);
  // From a file, the same bank's page marks it.
  EXPECT_NE(Dump({"--html", "MORSE.DAT"}).out.find("<span class=\"mark odd\">"),
            std::string::npos);
}

}  // namespace

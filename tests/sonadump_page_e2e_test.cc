// sonadump --html: one page that holds every clip, escapes every text and
// is written in flat memory.
#include <gtest/gtest.h>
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
  const double megabytes = std::atof(result.err.c_str() + told.size());
  const double written =
      static_cast<double>(dir.Read("MANY.html").size()) / 1e6;
  EXPECT_GT(written, 100.0);
  EXPECT_NEAR(megabytes, written, 0.05 * written);
  (void)std::remove((dir / "MANY.html").c_str());
}

}  // namespace

// The folder that sonadump's end-to-end tests start from: WAV clips, a
// list of them and the bank that the real sonabind made of it.
#ifndef SONABIND_TESTS_SONADUMP_FIXTURE_H_
#define SONABIND_TESTS_SONADUMP_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"
#include "wav_fixture.h"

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

// The fixture's bank holds one record of raw data among its WAVE clips:
// it is told, with the conversion that would fit a clip to the others.
inline constexpr char kMixed[] =
    "sonadump: record 3 is data; the other 2 are PCM 11025 Hz 8-bit mono\n"
    "sonadump: to fit a clip to the others: sonafit IN.WAV -r 11025 -b 8 -c 1 "
    "OUT.WAV (or sox, in the same words)\n";

// The verdict on the fixture's bank, checked against its own list.
inline constexpr char kMatchesList[] =
    "sonadump: the bank matches LIST (3 clips)\n";

#endif  // SONABIND_TESTS_SONADUMP_FIXTURE_H_

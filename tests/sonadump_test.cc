/*
 * Calls Dump directly, without starting the tool, to check what a caller gets back: the exit code,
 * the fatal error, the findings and the counts in the report. A RecordingSink keeps printed output
 * and warnings apart, and neither carries the "sonadump: " prefix here.
 */
#include "sonadump/sonadump.h"

#include <gtest/gtest.h>

#include <string>

#include "recording_sink.h"
#include "test_dir.h"
#include "wav_fixture.h"

namespace {

TEST(SonadumpTest, DumpPrintsTheListingAndTellsTheFindingsApart) {
  TestDir dir;
  WavShape short_of_header;
  // The header promises 100 bytes more than the 1044 written.
  short_of_header.riff_extra = 100;
  // The records take 1046, 5 and 1046 bytes, so the lone last byte sits at offset 2097: half of a
  // count.
  dir.Write("BANK", RecordOf(WavFile({})) + RecordOf("raw") +
                        RecordOf(WavFile(short_of_header)) + "\x05");
  DumpOptions options;
  options.bank = dir / "BANK";
  options.style = ListingStyle::kJson;
  RecordingSink messages;
  std::string error;
  DumpReport report;
  EXPECT_EQ(Dump(options, &messages, &error, &report), kDumpExitProblem);
  EXPECT_EQ(error, "");
  EXPECT_EQ(messages.printed.substr(0, 22), "{\"record\":1,\"offset\":0");
  // What a page words its own way: three whole records, two problems (the
  // short header, the last record cut), one of another format.
  EXPECT_EQ(report.records, 3u);
  EXPECT_EQ(report.problems, 2u);
  EXPECT_EQ(report.odd_records, 1u);
  EXPECT_EQ(report.list_verdict, "");
  EXPECT_EQ(messages.warned,
            "record 3: its header promises 1144 bytes, the clip holds 1044\n"
            "record 4 at offset 2097: the file ends inside its byte count\n"
            "record 2 is data; the other 2 are PCM 11025 Hz 8-bit mono\n"
            "to fit a clip to the others: sonafit IN.WAV -r 11025 -b 8 -c 1 "
            "OUT.WAV (or sox, in the same words)\n");
}

TEST(SonadumpTest, ABankThatCannotBeOpenedIsFatalAndPrintsNothing) {
  TestDir dir;
  DumpOptions options;
  options.bank = dir / "NONE";
  RecordingSink messages;
  std::string error;
  // The report may be left out. A fatal failure goes to error, not to the sink.
  EXPECT_EQ(Dump(options, &messages, &error), kDumpExitFatal);
  EXPECT_EQ(error,
            "cannot open '" + (dir / "NONE") + "': No such file or directory");
  EXPECT_EQ(messages.printed, "");
  EXPECT_EQ(messages.warned, "");
}

}  // namespace

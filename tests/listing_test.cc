#include "sonadump/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bank_summary.h"
#include "recording_sink.h"
#include "test_dir.h"
#include "wav_fixture.h"

namespace {

// Lists clips as sonadump does, each record counted before its row, with
// rows held up to most_held bytes; the table's text, and what was told.
RecordingSink ListTable(const std::vector<std::string>& clips,
                        std::uint64_t most_held) {
  RecordingSink messages;
  Listing listing(ListingStyle::kTable, "BANK", 0, &messages, most_held);
  BankSummary summary;
  FormatNames names;
  std::uint64_t offset = 0;
  std::string error;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    ClipRecord record;
    record.number = i + 1;
    record.offset = offset;
    record.size = record.present = clips[i].size();
    record.data = reinterpret_cast<const unsigned char*>(clips[i].data());
    offset += 2 + clips[i].size();
    const ClipInfo info = DescribeClip(record.data, record.present);
    const std::string& format = names.Of(info);
    CountRecord(&summary, record, info, format);
    RecordView view;
    view.record = &record;
    view.info = &info;
    view.format = &format;
    view.format_at = summary.last_format;
    EXPECT_TRUE(listing.Row(view, summary, &error)) << error;
  }
  EXPECT_TRUE(listing.ShowHeldRows(summary, &error)) << error;
  listing.End(summary, {});
  return messages;
}

// The records of another format than most are marked once the walk ends;
// a bank too long to hold its rows so far shows them as they come from
// then on, each marked by the records before it, and says so.
TEST(ListingTest, RowsAreMarkedAtTheEndOrAsTheyComePastWhatIsHeld) {
  const std::string raw = "raw";
  const std::string wave = WavFile({});
  // Data first: it is the most used format until the fifth record.
  const std::vector<std::string> clips = {raw,  raw,  wave, wave,
                                          wave, wave, raw};
  const auto odd_rows = [](const std::string& table) {
    std::vector<std::string> odd;
    for (std::size_t at = 0;
         (at = table.find(", odd format\n", at)) != std::string::npos; ++at) {
      odd.push_back(table.substr(table.rfind('\n', at) + 1, 6));
    }
    return odd;
  };
  const RecordingSink held = ListTable(clips, HeldRows::kMostHeld);
  EXPECT_EQ(held.warned, "");
  EXPECT_EQ(odd_rows(held.printed),
            (std::vector<std::string>{"     1", "     2", "     7"}))
      << held.printed;

  // Past 80 bytes, which two rows fill: those two are shown at once, data
  // the most used so far; the third and fourth, waves, are odd as they
  // come (the fourth ties, and the first used wins); the fifth makes the
  // wave the most used, so the seventh is odd.
  const RecordingSink streamed = ListTable(clips, 80);
  EXPECT_EQ(streamed.warned,
            "the rows of the 2 records so far pass 80 bytes: they are shown "
            "now, and every row after as it comes, an odd format marked by "
            "the records before it\n");
  EXPECT_EQ(odd_rows(streamed.printed),
            (std::vector<std::string>{"     3", "     4", "     7"}))
      << streamed.printed;
  // The totals are the whole bank's either way.
  EXPECT_EQ(held.printed.substr(held.printed.rfind("7 records")),
            streamed.printed.substr(streamed.printed.rfind("7 records")));
}

}  // namespace

#include "core/bank_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A summary of records whose clips have the given formats, in order.
BankSummary Summarize(const std::vector<std::string>& formats) {
  BankSummary summary;
  ClipRecord record;
  for (const std::string& format : formats) {
    ++record.number;
    ClipInfo info;  // "data" unless it is one of the two WAVE formats below
    if (format != "data") {
      info.is_wave = info.has_format = true;
      info.format_tag = 1;
      info.channels = 1;
      info.bits_per_sample = 8;
      info.sample_rate = format == "8000" ? 8000 : 11025;
    }
    CountRecord(&summary, record, info, FormatName(info));
  }
  return summary;
}

TEST(BankSummaryTest, NamesTheRecordsThatDifferFromTheMostUsedFormat) {
  const std::string k8000 = "PCM 8000 Hz 8-bit mono";
  const std::string k11025 = "PCM 11025 Hz 8-bit mono";
  const struct {
    std::vector<std::string> formats;
    std::string counts;
    std::string mixed;
  } cases[] = {
      {{}, "", ""},
      {{"8000", "8000"}, "2 " + k8000, ""},
      {{"8000", "11025", "8000"},
       "2 " + k8000 + ", 1 " + k11025,
       "record 2 is " + k11025 + "; the other 2 are " + k8000},
      // Ties go to the format met first.
      {{"11025", "8000"},
       "1 " + k11025 + ", 1 " + k8000,
       "record 2 is " + k8000 + "; record 1 is " + k11025},
      {{"data", "8000", "8000", "11025", "11025", "8000", "data", "data",
        "data", "data", "8000", "8000", "8000"},
       "6 " + k8000 + ", 5 data, 2 " + k11025,
       "records 1, 7, 8 and 2 more are data, records 4 and 5 are " + k11025 +
           "; the other 6 are " + k8000},
  };
  for (const auto& c : cases) {
    const BankSummary summary = Summarize(c.formats);
    EXPECT_EQ(FormatCounts(summary), c.counts);
    EXPECT_EQ(MixedFormats(summary), c.mixed);
  }
}

}  // namespace

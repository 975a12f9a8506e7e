#include "sonadump/html_page.h"

#include <gtest/gtest.h>

#include <string>

#include "sha256.h"
#include "test_dir.h"
#include "wav_fixture.h"

namespace {

// The page's policy lets the browser apply its one style by its hash:
// the two must not drift apart.
TEST(HtmlPageTest, ThePolicyNamesTheStyleByItsHash) {
  const std::string page = HtmlPageStart("MORSE.DAT", true);
  const std::vector<std::string> styles = Between(page, "<style>", "</style>");
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_NE(page.find("style-src '" + PolicyHash(styles[0]) + "'"),
            std::string::npos)
      << "the style's hash is " << PolicyHash(styles[0]);
}

// The size told before a page is written is near the page's: each row's
// estimate within a tenth of its bytes, for clips of every kind.
TEST(HtmlPageTest, ARowsSizeIsKnownBeforeItIsWritten) {
  WavShape stereo;
  stereo.channels = 2;
  stereo.bits_per_sample = 16;
  stereo.data_size = 40000;
  WavShape ulaw;
  ulaw.format_tag = 7;
  ulaw.data_size = 20000;
  for (const std::string& clip :
       {WavFile({}), WavFile(stereo), WavFile(ulaw), std::string(30000, 'x')}) {
    ClipRecord record;
    record.number = 1;
    record.data = reinterpret_cast<const unsigned char*>(clip.data());
    record.size = record.present = clip.size();
    const ClipInfo info = DescribeClip(record.data, record.present);
    const std::string format = FormatName(info);
    RecordView view;
    view.record = &record;
    view.info = &info;
    view.format = &format;
    std::string row;
    AppendHtmlRow(view, false, &row);
    const double about = static_cast<double>(HtmlRowBytesAbout(record, info));
    EXPECT_NEAR(about / static_cast<double>(row.size()), 1.0, 0.1) << format;
  }
}

}  // namespace

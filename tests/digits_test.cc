#include "sonadump/digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// What printf makes of the same figure: glibc rounds the exact double,
// ties to even, as to_chars does.
std::string Printed(double seconds, int decimals) {
  char text[64];
  const int written =
      std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
  return written > 0 ? std::string(text) : std::string();
}

TEST(DigitsTest, SecondsAsTheExactDoubleRounds) {
  const struct {
    double seconds;
    int decimals;
    const char* text;
  } cases[] = {
      {0.0, 3, "0.000"},
      {0.1824, 3, "0.182"},
      {6.5, 0, "6"},           // a tie: to even
      {7.5, 0, "8"},           // a tie: to even
      {0.0625, 3, "0.062"},    // an exact tie at the last decimal
      {0.0005, 3, "0.001"},    // not a tie: 0.0005 is a little above it
      {0.0125, 2, "0.01"},     // nor this: a little below
      {59.9999, 3, "60.000"},  // rounding carries into the whole seconds
      // Just below a tie, though the product with 1000 rounds onto it.
      {65535.9995, 3, "65535.999"},
      {4294967295.0 / 3, 3, "1431655765.000"},  // past the integer path
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Digits(c.seconds, c.decimals).view(), c.text)
        << c.seconds << " to " << c.decimals << " decimals";
  }
}

// Every length that a clip's bytes and byte rate can give, as a listing
// and a page show them, reads as printf reads it.
TEST(DigitsTest, EveryClipLengthReadsAsPrintfReadsIt) {
  for (const std::uint32_t byte_rate :
       {1u, 3u, 8000u, 11025u, 22050u, 44100u, 88200u, 176400u, 384000u}) {
    for (std::uint32_t bytes = 0; bytes <= 50000; ++bytes) {
      const double seconds = static_cast<double>(bytes) / byte_rate;
      for (const int decimals : {2, 3}) {
        ASSERT_EQ(Digits(seconds, decimals).view(), Printed(seconds, decimals))
            << bytes << " bytes at " << byte_rate << " a second";
      }
    }
  }
}

}  // namespace

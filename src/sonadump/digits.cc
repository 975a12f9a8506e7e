#include "digits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

Digits::Digits(std::uint64_t value) {
  length_ = static_cast<std::size_t>(
      std::to_chars(text_, text_ + sizeof text_, value).ptr - text_);
}

namespace {

constexpr std::uint64_t kPowersOfTen[] = {1,     10,     100,    1000,
                                          10000, 100000, 1000000};

// Seconds at up to six decimals as an integer count of their last unit,
// where rounding that as an integer gives what rounding the exact double
// gives: its scaled value below 2^30, so that the product is exact to
// 2^-23, and clearly away from a tie. False where it may not be.
bool RoundsAsInteger(double seconds, int decimals, std::uint64_t* units) {
  if (decimals < 0 || decimals > 6 || std::signbit(seconds)) return false;
  const double scaled = seconds * static_cast<double>(kPowersOfTen[decimals]);
  if (!(scaled < 1073741824.0)) return false;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-6) return false;
  *units = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  return true;
}

}  // namespace

Digits::Digits(double seconds, int decimals) {
  // A listing formats a figure for each record: most are written from an
  // integer, far faster than the general rounding below, to the same text.
  std::uint64_t units = 0;
  if (RoundsAsInteger(seconds, decimals, &units)) {
    const std::uint64_t power = kPowersOfTen[decimals];
    char* end = std::to_chars(text_, text_ + sizeof text_, units / power).ptr;
    if (decimals > 0) {
      *end++ = '.';
      std::uint64_t rest = units % power;
      for (int i = decimals - 1; i >= 0; --i) {
        end[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
      }
      end += decimals;
    }
    length_ = static_cast<std::size_t>(end - text_);
    return;
  }
#if defined(__cpp_lib_to_chars)
  length_ = static_cast<std::size_t>(
      std::to_chars(text_, text_ + sizeof text_, seconds,
                    std::chars_format::fixed, decimals)
          .ptr -
      text_);
#else
  // Libraries without floating-point to_chars (emscripten's libc++):
  // printf rounds the same, correctly, and seconds of a clip fit.
  const int written =
      std::snprintf(text_, sizeof text_, "%.*f", decimals, seconds);
  length_ = written < 0
                ? 0
                : std::min(static_cast<std::size_t>(written), sizeof text_ - 1);
#endif
}

#include "digits.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

Digits::Digits(std::uint64_t value) {
  length_ = static_cast<std::size_t>(
      std::to_chars(text_, text_ + sizeof text_, value).ptr - text_);
}

Digits::Digits(double seconds, int decimals) {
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

#include "digits.h"

#include <charconv>

Digits::Digits(std::uint64_t value) {
  length_ = static_cast<std::size_t>(
      std::to_chars(text_, text_ + sizeof text_, value).ptr - text_);
}

Digits::Digits(double seconds, int decimals) {
  length_ = static_cast<std::size_t>(
      std::to_chars(text_, text_ + sizeof text_, seconds,
                    std::chars_format::fixed, decimals)
          .ptr -
      text_);
}

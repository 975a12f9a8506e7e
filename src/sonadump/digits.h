// The decimal digits of a number, or of seconds to the millisecond, built
// without allocating: with 100,000 records, formatting them is most of the
// cost of a listing.
#ifndef SONABIND_SONADUMP_DIGITS_H_
#define SONABIND_SONADUMP_DIGITS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

class Digits {
 public:
  explicit Digits(std::uint64_t value);
  // Seconds to the millisecond, or to the given number of decimals.
  explicit Digits(double seconds, int decimals = 3);
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[64];
  std::size_t length_;
};

#endif  // SONABIND_SONADUMP_DIGITS_H_

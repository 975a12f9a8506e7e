// A count and its noun, as every message of the tools writes them.
#ifndef SONABIND_CORE_COUNTED_H_
#define SONABIND_CORE_COUNTED_H_

#include <cstdint>
#include <string>

// "1 clip", "2 clips".
inline std::string Clips(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " clip" : " clips");
}

#endif  // SONABIND_CORE_COUNTED_H_

#include "escape.h"

void AppendHex(unsigned value, int digits, std::string* out, bool upper) {
  const char* hex_digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out->push_back(hex_digits[(value >> shift) & 0xF]);
  }
}

std::string Escaped(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsControlByte(byte)) {
      shown += "\\x";
      AppendHex(byte, 2, &shown);
    } else {
      shown += c;
    }
  }
  return shown;
}

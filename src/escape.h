// Text from files (names, chunk ids) made safe to show: every rule that
// turns a byte into hex digits is here.
#ifndef SONABIND_ESCAPE_H_
#define SONABIND_ESCAPE_H_

#include <string>
#include <string_view>

// Appends the lowest `digits` hex digits of value, most significant first,
// in lower case unless upper.
void AppendHex(unsigned value, int digits, std::string* out,
               bool upper = false);

// True for the bytes that drive a terminal rather than show: below 0x20,
// and DEL.
inline bool IsControlByte(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// text with every control byte written as \xHH, so that a name read from a
// file can't drive the terminal that shows it.
std::string Escaped(std::string_view text);

#endif  // SONABIND_ESCAPE_H_

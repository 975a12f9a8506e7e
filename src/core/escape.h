// Text from files (names, chunk ids) made safe to show: every rule that
// turns a byte into hex digits is here.
#ifndef SONABIND_CORE_ESCAPE_H_
#define SONABIND_CORE_ESCAPE_H_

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

// text with every byte that doesn't show as itself written as \xHH: the
// control bytes, so that a name read from a file can't drive the terminal
// that shows it; the bytes that are no UTF-8 (a name in a code page), which
// a terminal would show as one and the same mark; and the UTF-8 of
// characters that show as nothing or as a plain space (a byte-order mark,
// zero-width and other spaces, C1 controls), so that a name that holds
// them can't pass for one without.
std::string Escaped(std::string_view text);

// UTF-8 text as a JSON string of printable ASCII, quotes included: each
// other character as \uXXXX (a pair of them past U+FFFF), and a byte that
// is no UTF-8 as the character of its value.
std::string JsonString(std::string_view text);

#endif  // SONABIND_CORE_ESCAPE_H_

// UTF-8, read and written one character at a time.
#ifndef SONABIND_CORE_UTF8_H_
#define SONABIND_CORE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence at text[at], its character
// in *code; 0 when the bytes there are no such sequence (a lone byte from
// 0x80 up, an overlong form, a surrogate).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t* code);

// True when text is well-formed UTF-8 throughout.
bool IsUtf8(std::string_view text);

// How many characters text shows: its UTF-8 sequences, each byte that is
// none counted alone.
std::size_t TextWidth(std::string_view text);

// Appends code as UTF-8.
void AppendUtf8(char32_t code, std::string* out);

#endif  // SONABIND_CORE_UTF8_H_

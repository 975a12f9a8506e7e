#include "escape.h"

#include <algorithm>
#include <iterator>

#include "utf8.h"

void AppendHex(unsigned value, int digits, std::string* out, bool upper) {
  const char* hex_digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out->push_back(hex_digits[(value >> shift) & 0xF]);
  }
}

namespace {

// The characters that show as nothing, or as a space that is not one.
struct CharacterRange {
  char32_t first;
  char32_t last;
};
constexpr CharacterRange kInvisible[] = {
    {0x0080, 0x00A0},    // C1 controls, no-break space
    {0x00AD, 0x00AD},    // soft hyphen
    {0x034F, 0x034F},    // combining grapheme joiner
    {0x061C, 0x061C},    // Arabic letter mark
    {0x115F, 0x1160},    // Hangul fillers
    {0x180B, 0x180F},    // Mongolian selectors and vowel separator
    {0x2000, 0x200F},    // spaces of other widths, zero-width ones, marks
    {0x2028, 0x202F},    // line and paragraph separators, embeddings
    {0x205F, 0x206F},    // mathematical space, word joiner, invisibles
    {0x3000, 0x3000},    // ideographic space
    {0x3164, 0x3164},    // Hangul filler
    {0xFE00, 0xFE0F},    // variation selectors
    {0xFEFF, 0xFEFF},    // zero-width no-break space: the byte-order mark
    {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
    {0xFFF0, 0xFFFB},    // specials
    {0xE0000, 0xE0FFF},  // tags and variation selectors supplement
};

bool IsInvisible(char32_t code) {
  return std::any_of(std::begin(kInvisible), std::end(kInvisible),
                     [code](const CharacterRange& range) {
                       return code >= range.first && code <= range.last;
                     });
}

void AppendEscapedBytes(std::string_view bytes, std::string* out) {
  for (const char c : bytes) {
    out->append("\\x");
    AppendHex(static_cast<unsigned char>(c), 2, out);
  }
}

}  // namespace

std::string Escaped(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (IsControlByte(byte)) {
      AppendEscapedBytes(text.substr(at, 1), &shown);
      ++at;
      continue;
    }
    if (byte < 0x80) {
      shown += text[at];
      ++at;
      continue;
    }
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(text, at, &code);
    if (length == 0) {
      AppendEscapedBytes(text.substr(at, 1), &shown);  // not UTF-8
      ++at;
    } else if (IsInvisible(code)) {
      AppendEscapedBytes(text.substr(at, length), &shown);
      at += length;
    } else {
      shown.append(text.substr(at, length));
      at += length;
    }
  }
  return shown;
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    char32_t code = 0;
    std::size_t length = DecodeUtf8(text, at, &code);
    if (length == 0) {
      code = static_cast<unsigned char>(c);
      length = 1;
    }
    at += length;
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (code >= 0x20 && code < 0x7F) {
      json += c;
    } else if (code < 0x10000) {
      json += "\\u";
      AppendHex(static_cast<unsigned>(code), 4, &json);
    } else {
      const char32_t above = code - 0x10000;
      json += "\\u";
      AppendHex(static_cast<unsigned>(0xD800 + (above >> 10)), 4, &json);
      json += "\\u";
      AppendHex(static_cast<unsigned>(0xDC00 + (above & 0x3FF)), 4, &json);
    }
  }
  return json + "\"";
}

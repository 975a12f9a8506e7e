#include "core/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "core/utf8.h"

namespace {

TEST(CodePageTest, ANameIsTextByOneRule) {
  const struct {
    const char* what;
    std::string bytes;
    CodePage code_page;
    std::string text;
  } cases[] = {
      {"ASCII stays", "SOUNDS\\DIT", CodePage::k437, "SOUNDS\\DIT"},
      {"UTF-8 stays, whatever the code page", "caf\xC3\xA9", CodePage::k850,
       "caf\xC3\xA9"},
      {"DOS 437: 0x82 is e acute", "caf\x82", CodePage::k437, "caf\xC3\xA9"},
      {"DOS 850 as well", "CAF\x90", CodePage::k850, "CAF\xC3\x89"},
      {"437 and 850 part above 0x9F", "\xD5", CodePage::k437, "\xE2\x95\x92"},
      {"850's dotless i there", "\xD5", CodePage::k850, "\xC4\xB1"},
      {"Windows 1252", "caf\xE9", CodePage::k1252, "caf\xC3\xA9"},
      {"1252's euro and oe", "\x80\x9C", CodePage::k1252,
       "\xE2\x82\xAC\xC5\x93"},
      {"1252's undefined bytes are C1 controls", "\x81", CodePage::k1252,
       "\xC2\x81"},
      {"one bad byte makes it all code page", "\xC3\xA9\x82", CodePage::k437,
       "\xE2\x94\x9C\xE2\x8C\x90\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameText(c.bytes, c.code_page), c.text) << c.what;
    EXPECT_TRUE(IsUtf8(NameText(c.bytes, c.code_page))) << c.what;
  }
}

TEST(CodePageTest, LettersFoldAsTheCodePagesHaveThem) {
  const struct {
    std::string upper;
    std::string lower;
  } cases[] = {
      {"DIT", "dit"},
      {"CAF\xC3\x89", "caf\xC3\xA9"},                            // É é
      {"\xC3\x86\xC3\x98\xC3\x85", "\xC3\xA6\xC3\xB8\xC3\xA5"},  // ÆØÅ
      {"\xC5\x92\xC5\xA0\xC5\xBD\xC5\xB8", "\xC5\x93\xC5\xA1\xC5\xBE\xC3\xBF"},
      {"\xCE\xA3\xCE\xA6", "\xCF\x83\xCF\x86"},  // ΣΦ σφ
      {"\xC3\x97", "\xC3\x97"},                  // × has no small letter
      {"\xC3\x9F", "\xC3\x9F"},                  // nor does ß
      {"A\x82", "a\x82"},                        // a bad byte stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldCase(c.upper), c.lower) << c.upper;
    EXPECT_EQ(FoldCase(c.lower), c.lower) << c.lower;
  }
}

// A name typed into the page goes into the list in its code page where
// every character has a byte there, and back to the same text.
TEST(CodePageTest, TextIsWrittenInACodePageWhereItFits) {
  const struct {
    const char* text;
    CodePage code_page;
    const char* bytes;  // nullptr where it does not fit
  } cases[] = {
      {"CLIPS\\DIT", CodePage::k437, "CLIPS\\DIT"},
      {"CAF\xC3\x89", CodePage::k437, "CAF\x90"},  // CAFÉ
      {"CAF\xC3\x89", CodePage::k850, "CAF\x90"},
      {"CAF\xC3\x89", CodePage::k1252, "CAF\xC9"},
      {"\xC5\x92UVRE", CodePage::k1252, "\x8CUVRE"},   // ŒUVRE
      {"\xC5\x92UVRE", CodePage::k437, nullptr},       // 437 has no Œ
      {"\xE2\x82\xAC", CodePage::k850, nullptr},       // nor 850 a €
      {"\xF0\x9F\x8E\xB5", CodePage::k1252, nullptr},  // nor any a 🎵
      {"A\x90", CodePage::k437, nullptr},  // bytes that are no UTF-8
  };
  for (const auto& c : cases) {
    std::string bytes = "kept";
    EXPECT_EQ(Utf8ToCodePage(c.text, c.code_page, &bytes), c.bytes != nullptr)
        << c.text;
    EXPECT_EQ(bytes, c.bytes != nullptr ? c.bytes : "kept") << c.text;
  }
  for (const CodePage code_page : kCodePages) {
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      const std::string one(1, static_cast<char>(byte));
      std::string back;
      ASSERT_TRUE(
          Utf8ToCodePage(CodePageToUtf8(one, code_page), code_page, &back));
      EXPECT_EQ(back, one) << static_cast<int>(code_page) << " " << byte;
    }
  }
}

TEST(CodePageTest, TheSettingNamesACodePage) {
  CodePage code_page = CodePage::k1252;
  EXPECT_TRUE(CodePageNamed(nullptr, &code_page));
  EXPECT_EQ(code_page, CodePage::k437);
  EXPECT_TRUE(CodePageNamed("", &code_page));
  EXPECT_EQ(code_page, CodePage::k437);
  EXPECT_TRUE(CodePageNamed("850", &code_page));
  EXPECT_EQ(code_page, CodePage::k850);
  EXPECT_TRUE(CodePageNamed("1252", &code_page));
  EXPECT_EQ(code_page, CodePage::k1252);
  EXPECT_FALSE(CodePageNamed("65001", &code_page));
  EXPECT_FALSE(CodePageNamed("cp850", &code_page));
}

}  // namespace

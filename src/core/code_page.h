// The code pages that lists are saved in: DOS's 437 (the US) and 850
// (Western Europe), and Windows' 1252. A name is text by one rule
// wherever it is matched or shown: its bytes when they are well-formed
// UTF-8, else each byte from 0x80 up as the code page's character.
#ifndef SONABIND_CORE_CODE_PAGE_H_
#define SONABIND_CORE_CODE_PAGE_H_

#include <string>
#include <string_view>

enum class CodePage { k437 = 437, k850 = 850, k1252 = 1252 };

// Every code page that the tools know, the default first.
constexpr CodePage kCodePages[] = {CodePage::k437, CodePage::k850,
                                   CodePage::k1252};

// The setting that chooses the code page, for sonabind and sonadump.
constexpr char kCodePageSetting[] = "SONABIND_CODEPAGE";

// The code page that a value of the setting names (437 for an unset or
// empty one); false for a code page the tools don't know.
bool CodePageNamed(const char* value, CodePage* code_page);

// "437, 850 and 1252": the code pages that the setting may name.
std::string KnownCodePages();

// The code page that the setting names in this process's environment;
// false with *error set, naming program, when the tools don't know it.
bool CodePageOfSetting(const char* program, CodePage* code_page,
                       std::string* error);

// bytes as UTF-8 text: themselves when they are well-formed UTF-8, else
// every byte from 0x80 up as code_page's character.
std::string NameText(std::string_view bytes, CodePage code_page);

// UTF-8 text as bytes of code_page, for a name written into a list: ASCII
// as it is, every other character as the code page's byte for it. False,
// touching nothing, where one has none or the text is no UTF-8.
bool Utf8ToCodePage(std::string_view text, CodePage code_page,
                    std::string* bytes);

// Every byte of bytes from 0x80 up as code_page's character, in UTF-8.
std::string CodePageToUtf8(std::string_view bytes, CodePage code_page);

// UTF-8 text with its capital letters in lower case: ASCII, the Latin
// letters of the code pages (É and é are one letter), Greek; what is not
// well-formed stays as it is. Two names are one DOS name when these are
// equal.
std::string FoldCase(std::string_view text);

// text with its ASCII capitals alone in lower case, every other byte as it
// is: how DOS compares the ASCII names that it knows.
std::string LowerAscii(std::string text);

#endif  // SONABIND_CORE_CODE_PAGE_H_

// A page to see and hear a bank: one self-contained HTML5 document with a
// row per record, each with a picture of its waveform and a player that
// holds the clip itself. The page loads nothing and runs no script; every
// text from the bank or the list is escaped.
#ifndef SONABIND_SONADUMP_HTML_PAGE_H_
#define SONABIND_SONADUMP_HTML_PAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bank_summary.h"
#include "record_view.h"

// The page up to its first row; named adds the column of clip names.
std::string HtmlPageStart(const std::string& bank_name, bool named);

// Appends the record's row; named as in HtmlPageStart.
void AppendHtmlRow(const RecordView& view, bool named, std::string* row);

// The rest of the page: the bank's summary with the problems found, which
// the page shows at its top, and the end of the document.
std::string HtmlPageEnd(const std::string& bank_name,
                        const BankSummary& summary,
                        const std::vector<std::string>& problems);

// About the bytes that AppendHtmlRow gives the record, for a warning
// before a page grows too large to open.
std::uint64_t HtmlRowBytesAbout(const ClipRecord& record, const ClipInfo& info);

// UTF-8 text as HTML character data or an attribute's value: markup
// characters as entities, control bytes as \xHH, other characters outside
// ASCII by their numbers, and a byte that is no UTF-8 as the character of
// its value.
std::string HtmlText(std::string_view text);

#endif  // SONABIND_SONADUMP_HTML_PAGE_H_

/*
 * Prints a bank's listing as a table, as JSON with one object per line, or as an HTML page. A
 * caller makes one Listing, calls Row for each record and End once after the last; the first of
 * these calls prints the header through Start, so an empty bank still gets a header and totals,
 * while JSON gets neither. Row builds each record's text in row_ with the Append function of its
 * style and prints it whole. The header and row functions of the table must agree on the column
 * widths.
 */
#include "listing.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "console.h"
#include "html_page.h"

namespace {

// Puts text right-aligned in width columns at out, then a space; returns
// the end. Room: width or the text's size, whichever is more, plus one.
char* PutColumn(char* out, std::string_view text, std::size_t width) {
  // Longer text isn't cut but pushes the rest of the row to the right. Text "42" in width 6
  // becomes four spaces, "42" and a space, 7 characters in all.
  if (text.size() < width) {
    std::memset(out, ' ', width - text.size());
    out += width - text.size();
  }
  std::memcpy(out, text.data(), text.size());
  out += text.size();
  *out++ = ' ';
  return out;
}

// The width of the name column, its space included.
constexpr std::size_t kNameWidth = 17;

}  // namespace

// to_chars writes no closing NUL, so the length is worked out from the end it returns.
Digits::Digits(std::uint64_t value) {
  length_ = static_cast<std::size_t>(
      std::to_chars(text_, text_ + sizeof text_, value).ptr - text_);
}

// Three decimals and a point, whatever the locale: 1.5 gives "1.500", which is a valid JSON number
// as well.
Digits::Digits(double seconds) {
  length_ = static_cast<std::size_t>(std::to_chars(text_, text_ + sizeof text_,
                                                   seconds,
                                                   std::chars_format::fixed, 3)
                                         .ptr -
                                     text_);
}

Listing::Listing(ListingStyle style, std::string bank_name, bool named,
                 Console* console)
    : style_(style),
      bank_name_(std::move(bank_name)),
      named_(named),
      console_(console) {}

void Listing::Row(const RecordView& view) {
  Start();
  row_.clear();
  switch (style_) {
    case ListingStyle::kTable:
      AppendTableRow(view, named_, &row_);
      break;
    case ListingStyle::kJson:
      AppendJsonRow(view, &row_);
      break;
    case ListingStyle::kHtml:
      AppendHtmlRow(view, named_, &row_);
      break;
  }
  Print(console_, row_);
}

void Listing::End(const BankSummary& summary) {
  Start();
  if (style_ == ListingStyle::kTable) Print(console_, TableTotals(summary));
  if (style_ == ListingStyle::kHtml) {
    Print(console_, HtmlPageEnd(bank_name_, summary));
  }
}

void Listing::Start() {
  if (started_) return;
  started_ = true;
  if (style_ == ListingStyle::kTable) Print(console_, TableHeader(named_));
  if (style_ == ListingStyle::kHtml) {
    Print(console_, HtmlPageStart(bank_name_, named_));
  }
}

std::string TableHeader(bool named) {
  char header[80];
  char* end = header;
  end = PutColumn(end, "record", 6);
  end = PutColumn(end, "offset", 10);
  end = PutColumn(end, "bytes", 6);
  end = PutColumn(end, "seconds", 8);
  return std::string(header, end) +
         (named ? " name             clip\n" : " clip\n");
}

void AppendTableRow(const RecordView& view, bool name_column,
                    std::string* row) {
  const ClipRecord& record = *view.record;
  const ClipInfo& info = *view.info;
  // The four numbers are put together first and appended at once: each is
  // at most 20 digits (or a seconds figure below 65536.000).
  char numbers[4 * (20 + 1) + 1];
  char* end = numbers;
  end = PutColumn(end, Digits(record.number).view(), 6);
  end = PutColumn(end, Digits(record.offset).view(), 10);
  // The braces pick the integer constructor: another integer type could convert equally well to
  // std::uint64_t or double, and the call would be ambiguous.
  end = PutColumn(end, Digits(std::uint64_t{record.size}).view(), 6);
  end = PutColumn(end, info.has_format ? Digits(info.seconds).view() : "-", 8);
  *end++ = ' ';
  row->append(numbers, static_cast<std::size_t>(end - numbers));
  if (name_column) {
    // A record past the end of the list has no name, but keeps its column.
    const std::string shown = view.name != nullptr ? Escaped(*view.name) : "-";
    row->append(shown);
    // Pads to 17 columns and leaves at least one space: a 9-character name gets 8 spaces, one of
    // 16 or more gets 1.
    row->append(shown.size() < kNameWidth - 1 ? kNameWidth - shown.size() : 1,
                ' ');
  }
  row->append(*view.format);
  if (info.cut) row->append(", cut");
  if (!info.problem.empty()) row->append(", problem");
  row->push_back('\n');
}

std::string TableTotals(const BankSummary& summary) {
  std::string totals = Totals(summary);
  if (summary.records > 0) totals += "; " + FormatCounts(summary);
  return totals + "\n";
}

void AppendJsonRow(const RecordView& view, std::string* row) {
  const ClipRecord& record = *view.record;
  const ClipInfo& info = *view.info;
  const std::size_t start = row->size();
  // A row still at its starting size means that this is the first field, which opens the object;
  // later ones get a comma. Text already in the row is kept. The value goes in as it is, so it
  // must already be JSON.
  const auto field = [row, start](std::string_view key,
                                  std::string_view value) {
    row->append(row->size() == start ? "{\"" : ",\"").append(key).append("\":");
    row->append(value);
  };
  field("record", Digits(record.number).view());
  field("offset", Digits(record.offset).view());
  field("bytes", Digits(std::uint64_t{record.size}).view());
  if (view.name != nullptr) field("name", JsonString(*view.name));
  field("kind", info.is_wave ? "\"wave\"" : "\"data\"");
  if (info.has_format) {
    field("format", JsonString(*view.format));
    field("format_tag", Digits(std::uint64_t{info.format_tag}).view());
    field("sample_rate", Digits(std::uint64_t{info.sample_rate}).view());
    field("bits_per_sample",
          Digits(std::uint64_t{info.bits_per_sample}).view());
    field("channels", Digits(std::uint64_t{info.channels}).view());
    field("seconds", Digits(info.seconds).view());
  }
  if (info.is_wave) {
    field("cut", info.cut ? "true" : "false");
    field("problem", info.problem.empty() ? "null" : JsonString(info.problem));
  }
  row->append("}\n");
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    // Where char is signed, byte 0xE9 would be negative and its upper half would index outside the
    // digits.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      static const char kHexDigits[] = "0123456789abcdef";
      json += "\\u00";
      json += kHexDigits[byte >> 4];
      json += kHexDigits[byte & 0xF];
    } else {
      json += c;
    }
  }
  return json + "\"";
}

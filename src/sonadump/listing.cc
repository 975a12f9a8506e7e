#include "listing.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/escape.h"
#include "core/utf8.h"
#include "digits.h"
#include "html_page.h"

namespace {

// What a held row of an odd format gets in place of the first of its
// bytes that hold its mark: a table's row ends with a remark, a JSON
// object's odd_format is true. Neither can be part of a name: a table
// escapes its control bytes, JSON its quotes.
constexpr std::string_view kTablePlain = "\n";
constexpr std::string_view kTableOdd = ", odd format\n";
constexpr std::string_view kJsonPlain = "\"odd_format\":false";
constexpr std::string_view kJsonOdd = "\"odd_format\":true";

// Puts text right-aligned in width columns at out, then a space; returns
// the end. Room: width or the text's size, whichever is more, plus one.
char* PutColumn(char* out, std::string_view text, std::size_t width) {
  if (text.size() < width) {
    std::memset(out, ' ', width - text.size());
    out += width - text.size();
  }
  std::memcpy(out, text.data(), text.size());
  out += text.size();
  *out++ = ' ';
  return out;
}

// "same", "differs", "missing" or "extra", as --json gives a record's
// verdict; null without a list.
std::string_view VerdictJson(ListVerdict verdict) {
  switch (verdict) {
    case ListVerdict::kUnchecked:
      break;
    case ListVerdict::kSame:
      return "\"same\"";
    case ListVerdict::kDiffers:
      return "\"differs\"";
    case ListVerdict::kMissing:
      return "\"missing\"";
    case ListVerdict::kExtra:
      return "\"extra\"";
  }
  return "null";
}

// The bytes of a name as hex, for a name outside ASCII whose text alone
// would not give them back; "" for an ASCII one.
std::string HexBytes(std::string_view bytes) {
  std::string hex;
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
      })) {
    return hex;
  }
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) AppendHex(static_cast<unsigned char>(c), 2, &hex);
  return hex;
}

// The table's first line, with a column of clip names name_width wide, or
// none for 0.
std::string TableHeader(std::size_t name_width) {
  char header[80];
  char* end = header;
  end = PutColumn(end, "record", 6);
  end = PutColumn(end, "offset", 10);
  end = PutColumn(end, "bytes", 6);
  end = PutColumn(end, "seconds", 8);
  std::string text(header, end);
  text.append(" ");
  if (name_width > 0) text.append("name").append(name_width - 3, ' ');
  return text + "clip\n";
}

// Appends the record's row of the table, unmarked; name_width as in
// TableHeader.
void AppendTableRow(const RecordView& view, std::size_t name_width,
                    std::string* row) {
  const ClipRecord& record = *view.record;
  const ClipInfo& info = *view.info;
  // The four numbers are put together first and appended at once: each is
  // at most 20 digits (or a seconds figure below 65536.000).
  char numbers[4 * (20 + 1) + 1];
  char* end = numbers;
  end = PutColumn(end, Digits(record.number).view(), 6);
  end = PutColumn(end, Digits(record.offset).view(), 10);
  end = PutColumn(end, Digits(std::uint64_t{record.size}).view(), 6);
  end = PutColumn(end, info.has_format ? Digits(info.seconds).view() : "-", 8);
  if (name_width == 0) *end++ = ' ';
  row->append(numbers, static_cast<std::size_t>(end - numbers));
  if (name_width > 0) {
    // A record past the end of the list has no name, but keeps its column.
    const std::string shown = view.name != nullptr ? Escaped(*view.name) : "-";
    const std::size_t width = TextWidth(shown);
    row->append(" ").append(shown);
    row->append(width < name_width ? name_width + 1 - width : 1, ' ');
  }
  row->append(*view.format);
  if (info.cut) row->append(", cut");
  if (!info.problem.empty()) row->append(", problem");
  row->push_back('\n');
}

// "3 records, 51053 bytes of clips, 51059 bytes in all; 2 PCM 11025 Hz
// 8-bit mono, 1 data", the table's last line.
std::string TableTotals(const BankSummary& summary) {
  std::string totals = Totals(summary);
  if (summary.records > 0) totals += "; " + FormatCounts(summary);
  return totals + "\n";
}

}  // namespace

void AppendJsonRow(const RecordView& view, std::string* row) {
  const ClipRecord& record = *view.record;
  const ClipInfo& info = *view.info;
  const std::size_t start = row->size();
  const auto field = [row, start](std::string_view key,
                                  std::string_view value) {
    row->append(row->size() == start ? "{\"" : ",\"").append(key).append("\":");
    row->append(value);
  };
  field("record", Digits(record.number).view());
  field("offset", Digits(record.offset).view());
  field("bytes", Digits(std::uint64_t{record.size}).view());
  if (view.name != nullptr) {
    field("name", JsonString(*view.name));
    const std::string hex = HexBytes(*view.name_bytes);
    if (!hex.empty()) field("name_bytes", "\"" + hex + "\"");
  }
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
    if (info.cut) {
      field("source_bytes", Digits(info.source_bytes).view());
      field("source_seconds", Digits(info.source_seconds).view());
    }
    field("problem", info.problem.empty() ? "null" : JsonString(info.problem));
  }
  field("odd_format", "false");
  field("list", VerdictJson(view.list));
  row->append("}\n");
}

Listing::Listing(ListingStyle style, std::string bank_name,
                 std::size_t name_width, MessageSink* messages,
                 std::uint64_t most_held)
    : style_(style),
      bank_name_(std::move(bank_name)),
      name_width_(name_width),
      messages_(messages),
      most_held_(most_held) {}

bool Listing::Row(const RecordView& view, const BankSummary& summary,
                  std::string* error) {
  row_.clear();
  switch (style_) {
    case ListingStyle::kTable:
      AppendTableRow(view, name_width_, &row_);
      break;
    case ListingStyle::kJson:
      AppendJsonRow(view, &row_);
      break;
    case ListingStyle::kHtml:
      Start();
      AppendHtmlRow(view, name_width_ > 0, &row_);
      messages_->Print(row_);
      return true;
  }
  if (past_held_) {
    Print(row_,
          summary.formats.size() > 1 &&
              view.format_at != summary.format_at.at(MostUsedFormat(summary)));
    return true;
  }
  if (!held_.Hold(row_, view.format_at, error)) return false;
  if (held_.size() < most_held_) return true;
  // A bank too long to hold its rows to the end: a pipe without end, say.
  messages_->Warn("the rows of the " + std::to_string(view.record->number) +
                  " records so far pass " + std::to_string(most_held_) +
                  " bytes: they are shown now, and every row after as it "
                  "comes, an odd format marked by the records before it");
  past_held_ = true;
  return ShowHeldRows(summary, error);
}

void Listing::Print(std::string_view rows, bool odd) {
  if (!odd) {
    messages_->Print(rows);
    return;
  }
  const bool table = style_ == ListingStyle::kTable;
  const std::string_view plain = table ? kTablePlain : kJsonPlain;
  const std::string_view marked = table ? kTableOdd : kJsonOdd;
  while (!rows.empty()) {
    const std::string_view row = rows.substr(0, rows.find('\n') + 1);
    const std::size_t mark = row.find(plain);
    messages_->Print(row.substr(0, mark));
    messages_->Print(marked);
    messages_->Print(row.substr(mark + plain.size()));
    rows.remove_prefix(row.size());
  }
}

bool Listing::ShowHeldRows(const BankSummary& summary, std::string* error) {
  if (held_.empty()) return true;
  Start();
  const std::size_t common =
      summary.formats.empty() ? 0
                              : summary.format_at.at(MostUsedFormat(summary));
  return held_.Release(
      [this, common](std::string_view rows, std::size_t format) {
        Print(rows, format != common);
      },
      error);
}

void Listing::End(const BankSummary& summary,
                  const std::vector<std::string>& problems) {
  Start();
  if (style_ == ListingStyle::kTable) messages_->Print(TableTotals(summary));
  if (style_ == ListingStyle::kHtml) {
    messages_->Print(HtmlPageEnd(bank_name_, summary, problems));
  }
}

void Listing::Start() {
  if (started_) return;
  started_ = true;
  if (style_ == ListingStyle::kTable) {
    messages_->Print(TableHeader(name_width_));
  }
  if (style_ == ListingStyle::kHtml) {
    messages_->Print(HtmlPageStart(bank_name_, name_width_ > 0));
  }
}

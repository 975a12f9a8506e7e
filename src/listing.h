// How sonadump shows a bank: a table for people, one JSON object per record
// for scripts, or a page to see and hear it (html_page.h). Each is built
// record by record, so that a listing streams whatever the bank's size.
#ifndef SONABIND_LISTING_H_
#define SONABIND_LISTING_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "bank_reader.h"
#include "bank_summary.h"
#include "console.h"
#include "wav_info.h"

// One record as a listing shows it.
struct RecordView {
  const ClipRecord* record;
  const ClipInfo* info;
  const std::string* format;  // FormatName(*info)
  const std::string* name;    // its clip name from the list, or nullptr
};

enum class ListingStyle { kTable, kJson, kHtml };

// A listing in one style on standard output. Its start waits for the first
// row or the end, so that a bank that can't be read shows no header.
class Listing {
 public:
  // named: the records have clip names from a list (a column of them).
  Listing(ListingStyle style, std::string bank_name, bool named,
          Console* console);

  void Row(const RecordView& view);
  // The totals or the page's summary, and the end of the page.
  void End(const BankSummary& summary);

 private:
  void Start();

  const ListingStyle style_;
  const std::string bank_name_;
  const bool named_;
  Console* const console_;
  bool started_ = false;
  std::string row_;  // reused for every row
};

// The table's first line; named adds the column of clip names.
std::string TableHeader(bool named);

// Appends the record's row of the table; name_column as in TableHeader.
void AppendTableRow(const RecordView& view, bool name_column, std::string* row);

// "3 records, 51053 bytes of clips, 51059 bytes in all; 2 PCM 11025 Hz
// 8-bit mono, 1 data", the table's last line.
std::string TableTotals(const BankSummary& summary);

// Appends the record's JSON object and a line end.
void AppendJsonRow(const RecordView& view, std::string* row);

// text as a JSON string, quotes included. Names are DOS bytes, not UTF-8:
// each byte from 0x80 up stands for itself, as \u0080 to \u00ff.
std::string JsonString(std::string_view text);

// The decimal digits of a number, or of seconds to the millisecond, built
// without allocating: with 100,000 records, formatting them is most of
// the cost of a listing.
class Digits {
 public:
  explicit Digits(std::uint64_t value);
  explicit Digits(double seconds);
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[64];
  std::size_t length_;
};

#endif  // SONABIND_LISTING_H_

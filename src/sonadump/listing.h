// How sonadump shows a bank: a table for people, one JSON object per record
// for scripts, or a page to see and hear it (html_page.h). Each is built
// record by record, so that a listing streams whatever the bank's size.
#ifndef SONABIND_SONADUMP_LISTING_H_
#define SONABIND_SONADUMP_LISTING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bank_summary.h"
#include "core/message_sink.h"
#include "held_rows.h"
#include "record_view.h"

enum class ListingStyle { kTable, kJson, kHtml };

// Appends the record's JSON object, its odd_format false, and a line end.
void AppendJsonRow(const RecordView& view, std::string* row);

// A listing in one style, printed through messages. Its start waits for
// the first row shown or the end, so that a bank that can't be read shows
// no header. A table's or JSON's rows are held until the walk ends
// (held_rows.h), when the records of an odd format are known; a page's
// rows are shown as they come, marked by a survey made before the walk.
class Listing {
 public:
  // name_width: the widest clip name that the list gives the records, for
  // a column of them, or 0 without a list.
  // Rows are held up to most_held bytes.
  Listing(ListingStyle style, std::string bank_name, std::size_t name_width,
          MessageSink* messages, std::uint64_t most_held = HeldRows::kMostHeld);

  // Shows or holds the record's row, summary counting it and the records
  // before. Past the bytes that may be held, the rows held are shown,
  // and every one after as it comes, marked by the records before it (with
  // a word). False with *error set if it can't be held.
  bool Row(const RecordView& view, const BankSummary& summary,
           std::string* error);
  // Shows the rows held, each marked where its format is not the one that
  // most of summary's records have, and holds none after: at the end of a
  // walk, or where it stopped early. False with *error set if they can't
  // be read back.
  bool ShowHeldRows(const BankSummary& summary, std::string* error);
  // The totals or the page's summary, with the problems found, and the end
  // of the page.
  void End(const BankSummary& summary,
           const std::vector<std::string>& problems);

 private:
  void Start();
  // Prints rows of one format, each marked odd where odd is set.
  void Print(std::string_view rows, bool odd);

  const ListingStyle style_;
  const std::string bank_name_;
  const std::size_t name_width_;
  MessageSink* const messages_;
  const std::uint64_t most_held_;
  bool started_ = false;
  std::string row_;  // reused for every row
  HeldRows held_;
  bool past_held_ = false;  // rows go as they come, marked by those before
};

#endif  // SONABIND_SONADUMP_LISTING_H_

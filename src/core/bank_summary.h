// What a whole bank holds, gathered record by record: its totals and its
// formats with their counts.
#ifndef SONABIND_CORE_BANK_SUMMARY_H_
#define SONABIND_CORE_BANK_SUMMARY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bank_reader.h"
#include "wav_info.h"

struct FormatCount {
  std::string format;  // as FormatName gives it
  std::uint64_t records = 0;
  std::vector<std::uint64_t> first_records;  // the first few, for messages
};

struct BankSummary {
  std::uint64_t records = 0;
  std::uint64_t clip_bytes = 0;
  std::uint64_t bank_bytes = 0;      // walked, up to any truncated record
  double seconds = 0;                // of all the clips' sound
  std::vector<FormatCount> formats;  // in order of first use
  std::map<std::string, std::size_t> format_at;  // format to its index
  std::size_t last_format = 0;  // the index of the last record's format
};

// Adds a record, what its clip is and its FormatName to the totals.
void CountRecord(BankSummary* summary, const ClipRecord& record,
                 const ClipInfo& info, const std::string& format);

// Walks the rest of bank, counting each record into *summary, and hands
// each record with what its clip is to each, when given; *examples, when
// given, gets the first record of each format. False with *error set if
// reading fails.
bool SummarizeBank(
    BankReader* bank, BankSummary* summary, std::vector<ClipInfo>* examples,
    std::string* error,
    const std::function<void(const ClipRecord&, const ClipInfo&)>& each = {});

// "3 records, 51053 bytes of clips, 51059 bytes in all".
std::string Totals(const BankSummary& summary);

// The formats, most used first (ties in order of first use), each with
// its count: "7 PCM 8000 Hz 8-bit mono, 1 data".
std::string FormatCounts(const BankSummary& summary);

// The format that most records have (on a tie, the one met first); "" for
// a bank of no records.
std::string MostUsedFormat(const BankSummary& summary);

// For a bank whose clips do not share one format, a line that names the
// records differing from the most used one: "record 5 is PCM 11025 Hz
// 16-bit mono; the other 7 are PCM 8000 Hz 8-bit mono". Empty otherwise.
std::string MixedFormats(const BankSummary& summary);

#endif  // SONABIND_CORE_BANK_SUMMARY_H_

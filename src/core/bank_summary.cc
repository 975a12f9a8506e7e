#include "bank_summary.h"

#include <algorithm>

namespace {

// Record numbers named for each differing format; the rest are counted.
constexpr std::size_t kNamedRecords = 3;

// The formats' indexes, most used first, ties in order of first use.
std::vector<std::size_t> ByUse(const BankSummary& summary) {
  std::vector<std::size_t> order(summary.formats.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(
      order.begin(), order.end(), [&summary](std::size_t a, std::size_t b) {
        return summary.formats[a].records > summary.formats[b].records;
      });
  return order;
}

// "record 5 is", "records 5 and 9 are", "records 5, 9, 12 and 4 more are".
std::string RecordsAre(const FormatCount& count) {
  const std::vector<std::uint64_t>& named = count.first_records;
  if (count.records == 1) return RecordName(named[0]) + " is";
  std::string text = "records ";
  const std::uint64_t unnamed = count.records - named.size();
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i > 0) text += i + 1 == named.size() && unnamed == 0 ? " and " : ", ";
    text += std::to_string(named[i]);
  }
  if (unnamed > 0) text += " and " + std::to_string(unnamed) + " more";
  return text + " are";
}

}  // namespace

void CountRecord(BankSummary* summary, const ClipRecord& record,
                 const ClipInfo& info, const std::string& format) {
  ++summary->records;
  summary->clip_bytes += record.size;
  summary->seconds += info.seconds;
  // Most banks hold one format, or runs of a few: the last one first.
  std::size_t index = summary->last_format;
  if (index >= summary->formats.size() ||
      summary->formats[index].format != format) {
    auto at = summary->format_at.find(format);
    if (at == summary->format_at.end()) {
      at = summary->format_at.emplace(format, summary->formats.size()).first;
      summary->formats.push_back({at->first, 0, {}});
    }
    index = summary->last_format = at->second;
  }
  FormatCount& count = summary->formats[index];
  ++count.records;
  if (count.first_records.size() < kNamedRecords) {
    count.first_records.push_back(record.number);
  }
}

std::string Totals(const BankSummary& summary) {
  return std::to_string(summary.records) + " records, " +
         std::to_string(summary.clip_bytes) + " bytes of clips, " +
         std::to_string(summary.bank_bytes) + " bytes in all";
}

std::string FormatCounts(const BankSummary& summary) {
  std::string text;
  for (const std::size_t i : ByUse(summary)) {
    if (!text.empty()) text += ", ";
    text += std::to_string(summary.formats[i].records) + " " +
            summary.formats[i].format;
  }
  return text;
}

std::string MostUsedFormat(const BankSummary& summary) {
  if (summary.formats.empty()) return "";
  return summary.formats[ByUse(summary)[0]].format;
}

std::string MixedFormats(const BankSummary& summary) {
  if (summary.formats.size() < 2) return "";
  const std::vector<std::size_t> order = ByUse(summary);
  std::string text;
  for (std::size_t i = 1; i < order.size(); ++i) {
    const FormatCount& count = summary.formats[order[i]];
    if (!text.empty()) text += ", ";
    text += RecordsAre(count) + " " + count.format;
  }
  const FormatCount& most = summary.formats[order[0]];
  // "the other 1 is" reads badly: a lone record is named as the rest are.
  if (most.records == 1)
    return text + "; " + RecordsAre(most) + " " + most.format;
  return text + "; the other " + std::to_string(most.records) + " are " +
         most.format;
}

bool SummarizeBank(
    BankReader* bank, BankSummary* summary, std::vector<ClipInfo>* examples,
    std::string* error,
    const std::function<void(const ClipRecord&, const ClipInfo&)>& each) {
  ClipRecord record;
  RecordStatus walk;
  FormatNames format_names;
  while ((walk = ReadClipRecord(bank, &record, error)) ==
         RecordStatus::kRecord) {
    const ClipInfo info = DescribeClip(record.data, record.present);
    CountRecord(summary, record, info, format_names.Of(info));
    if (examples != nullptr && examples->size() < summary->formats.size()) {
      examples->push_back(info);
    }
    if (each) each(record, info);
  }
  return walk != RecordStatus::kError;
}

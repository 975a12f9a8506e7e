/*
 * Walks a bank once and hands each whole record to the listing and the summary, and to the list
 * check and the extraction when the options name them. The parts report into one shared set of
 * findings, which settles the exit status after the walk. Work that needs the whole bank, such as
 * comparing record counts, naming the last extracted clips and printing the summary, waits until
 * the records run out.
 */
#include "sonadump.h"

#include <new>
#include <string>

#include "bank_format.h"
#include "bank_reader.h"
#include "bank_summary.h"
#include "extract.h"
#include "findings.h"
#include "list_check.h"
#include "wav_info.h"

namespace {

// One walk of a bank, fanned out to the modules that the options ask for:
// the listing and the summary always, the check against a list and the
// extraction when named. Each module tells its own findings.
class DumpRun {
 public:
  DumpRun(const DumpOptions& options, MessageSink* messages)
      : options_(options),
        checking_(!options.list.empty()),
        extracting_(!options.extract_folder.empty()),
        findings_(messages),
        listing_(options.style, options.bank, checking_, messages) {}

  int Run(std::string* error) {
    if (!Start(error)) return kDumpExitFatal;
    ClipRecord record;
    RecordStatus walk;
    // Ends on a clean end, a truncated record or an error; record then still holds the truncated
    // one, which End reports.
    while ((walk = ReadClipRecord(&bank_, &record, error)) ==
           RecordStatus::kRecord) {
      if (!Take(record, error)) return kDumpExitFatal;
    }
    if (walk == RecordStatus::kError || !End(walk, record, error)) {
      return kDumpExitFatal;
    }
    // Asked only after End, which can still add findings.
    return findings_.any() ? kDumpExitProblem : kDumpExitClean;
  }

 private:
  bool Start(std::string* error) {
    // The extraction starts last because it makes its folder: a bank or list that fails first
    // leaves no folder behind.
    return OpenBank(options_.bank, &bank_, error) &&
           (!checking_ ||
            StartListCheck(options_.list, &check_, &findings_, error)) &&
           (!extracting_ ||
            StartExtraction(options_.extract_folder, options_.overwrite,
                            &extraction_, error));
  }

  bool Take(const ClipRecord& record, std::string* error) {
    // Told for the first such record only; it and the later ones are still listed and extracted.
    if (record.size > kMaxClipSize && !told_foreign_) {
      findings_.Problem(RecordName(record.number) + " at offset " +
                        std::to_string(record.offset) + " holds " +
                        std::to_string(record.size) +
                        " bytes, more than sonabind stores: not a bank that "
                        "sonabind wrote");
      told_foreign_ = true;
    }
    ListStatus label = ListStatus::kEnd;
    if (checking_) {
      label = CheckRecord(&check_, record, &name_, &findings_, error);
      if (label == ListStatus::kError) return false;
    }
    // Null without a list, or when the list gives this record no name; the extraction then names
    // the file by number, record 7 as 007.
    const std::string* name = label == ListStatus::kName ? &name_ : nullptr;
    const ClipInfo info = DescribeClip(record.data, record.present);
    if (!info.problem.empty()) {
      findings_.Problem(RecordName(record.number) + ": " + info.problem);
    }
    const std::string format = FormatName(info);
    CountRecord(&summary_, record, info, format);
    listing_.Row({&record, &info, &format, name});
    std::string file_name;
    // Only kError stops the walk: a file kept because it exists, or a clip still pending in its
    // batch, does not.
    return !extracting_ ||
           ExtractClip(&extraction_, record, name, &file_name, &findings_,
                       error) != ExtractStatus::kError;
  }

  // After the walk ended with walk (record: the truncated one, if so).
  bool End(RecordStatus walk, const ClipRecord& record, std::string* error) {
    summary_.bank_bytes = bank_.offset;
    if (walk == RecordStatus::kTruncated) {
      findings_.Problem(TruncationFinding(record));
      // Take never saw this record, so no file is written for it. This must come before
      // FinishExtraction, which tells why MORSE.LST can't rebuild the bank.
      if (extracting_) SkipTruncatedRecord(&extraction_, record);
    }
    if (checking_ &&
        !FinishListCheck(&check_, bank_.records_read, &findings_, error)) {
      return false;
    }
    if (extracting_ && FinishExtraction(&extraction_, &findings_, error) ==
                           ExtractStatus::kError) {
      return false;
    }
    const std::string mixed = MixedFormats(summary_);
    if (!mixed.empty()) findings_.Note(mixed);  // a mix may be meant
    // Comes last so that the problem count includes what the steps above found.
    listing_.End(summary_, findings_.problems());
    return true;
  }

  const DumpOptions& options_;
  // Declared before listing_, whose constructor reads it: members are initialized in declaration
  // order.
  const bool checking_;
  const bool extracting_;
  Findings findings_;
  Listing listing_;
  BankReader bank_;
  BankSummary summary_;
  ListCheck check_;
  Extraction extraction_;
  std::string name_;           // the record's clip name, with a list
  bool told_foreign_ = false;  // a count above the limit was told
};

}  // namespace

int Dump(const DumpOptions& options, MessageSink* messages,
         std::string* error) {
  try {
    return DumpRun(options, messages).Run(error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return kDumpExitFatal;
  }
}

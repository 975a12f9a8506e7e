#include "sonadump.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/bank_format.h"
#include "core/bank_reader.h"
#include "core/bank_summary.h"
#include "core/byte_source.h"
#include "core/code_page.h"
#include "core/escape.h"
#include "core/fitted_name.h"
#include "core/host.h"
#include "core/list_open.h"
#include "core/list_reader.h"
#include "core/name_match.h"
#include "core/out_of_memory.h"
#include "core/run_files.h"
#include "core/utf8.h"
#include "core/wav_info.h"
#include "extract.h"
#include "findings.h"
#include "frontend/name_column.h"
#include "frontend/words.h"
#include "html_page.h"
#include "list_check.h"

namespace {

// What a page needs before its first row, from a first walk of the bank:
// the format that most records have, so that the others are marked as
// they are shown, and the page's size, to warn of a large one. A table and
// JSON hold their rows instead, and walk the bank once.
struct Survey {
  std::string common_format;     // "" when the bank holds one format or none
  std::uint64_t page_bytes = 0;  // about
};

// A page larger than this is told before it is written: browsers are slow
// to open one, or fail.
constexpr std::uint64_t kLargePage = std::uint64_t{100} * 1000 * 1000;

// "230 MB", "1.1 GB".
std::string AboutBytes(std::uint64_t bytes) {
  if (bytes < std::uint64_t{1000} * 1000 * 1000) {
    return std::to_string(bytes / 1000000) + " MB";
  }
  const std::uint64_t tenths = bytes / 100000000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
         " GB";
}

// path as a word of a command line, quoted where it holds more than
// letters, digits and the marks of a path.
std::string CommandWord(const std::string& path) {
  const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::strchr("._-/\\:", c) != nullptr;
  });
  return plain ? path : "\"" + path + "\"";
}

// Where sonafit puts the fitted copy of the file at path, a clip or a
// list, as it names it (core/fitted_name.h): SOUNDS/FITTED/CD.WAV for
// SOUNDS/CD.WAV.
std::string FittedCopy(const std::string& path, FittedKind kind) {
  std::string fitted;
  if (FittedPath(path, kind, &fitted)) return fitted;
  // A folder that can't be listed names the copy by its own name alone.
  const std::string folder = FolderOf(path);
  return folder + kFittedFolder + "/" +
         FittedFileName(path.substr(folder.size()), kind, {});
}

// "sonafit SOUNDS/CD.WAV -r 11025 -b 8 -c 1 SOUNDS/FITTED/CD.WAV (or sox,
// in the same words, once the folder SOUNDS/FITTED is there)", the
// conversion that fits the clip in the file at path ("IN.WAV" to
// "OUT.WAV" for one not known) to the common format, into the file that
// sonafit makes of it by default; "" where the common format is none that
// sonafit fits to: plain PCM of 8, 16, 24 or 32 bits, one channel or two.
std::string Conversion(const ClipInfo& common, const std::string& path) {
  const unsigned bits = common.bits_per_sample;
  if (!IsPcm(common) || bits % 8 != 0 || bits == 0 || bits > 32 ||
      common.channels == 0 || common.channels > 2) {
    return "";
  }
  const std::string fitted =
      path.empty() ? "OUT.WAV" : FittedCopy(path, FittedKind::kClip);
  const std::string folder = FolderOf(fitted);
  return "sonafit " + CommandWord(path.empty() ? "IN.WAV" : path) + " -r " +
         std::to_string(common.sample_rate) + " -b " + std::to_string(bits) +
         " -c " + std::to_string(common.channels) + " " + CommandWord(fitted) +
         (folder.empty()
              ? " (or sox, in the same words)"
              : " (or sox, in the same words, once the folder " +
                    CommandWord(folder.substr(0, folder.size() - 1)) +
                    " is there)");
}

// The odd clips whose conversion is told by their own files, at most; the
// rest are counted.
constexpr std::size_t kOddFilesTold = 5;

// A clip whose conversion can be told by its own file, should its format
// prove odd.
struct OddCandidate {
  std::uint64_t record = 0;
  std::string label;  // LabelledRecord's
  std::string path;
};

// One walk of a bank, fanned out to the modules that the options ask for:
// the listing and the summary always, the check against a list and the
// extraction when named. Each module tells its own findings.
class DumpRun {
 public:
  DumpRun(const DumpOptions& options, MessageSink* messages)
      : options_(options),
        checking_(!options.list.empty()),
        extracting_(!options.extract_folder.empty()),
        messages_(messages),
        run_files_(messages),
        findings_(messages) {}

  int Run(std::string* error) {
    if (!Start(error)) {
      // A wait that gave way to a signal, before anything was written.
      if (!extracting_ || DeferredSignal() == 0) return kDumpExitFatal;
      findings_.Note("stopped by " + SignalName(DeferredSignal()) +
                     " before the first record: nothing is written");
      return kDumpExitProblem;
    }
    Listing listing(options_.style, options_.bank, name_width_, messages_);
    ClipRecord record;
    RecordStatus walk;
    while ((walk = ReadClipRecord(&bank_, &record, error)) ==
           RecordStatus::kRecord) {
      if (!Take(record, &listing, error)) return StopEarly(&listing, error);
      if (extracting_ && DeferredSignal() != 0) {
        return StopBySignal(&listing, record.number);
      }
    }
    // A bank that keeps the run waiting (a pipe) gives way to the signal.
    if (walk == RecordStatus::kError && extracting_ && DeferredSignal() != 0) {
      return StopBySignal(&listing, bank_.records_read);
    }
    if (walk == RecordStatus::kError || !End(walk, record, &listing, error)) {
      return StopEarly(&listing, error);
    }
    return findings_.any() ? kDumpExitProblem : kDumpExitClean;
  }

  // What the walk found, once Run has returned.
  const DumpReport& report() const { return report_; }

 private:
  // Ends a run that failed with *error: the rows of the records walked are
  // shown, and an extraction under way names and lists what it has
  // written, and the error says how to go on.
  int StopEarly(Listing* listing, std::string* error) {
    const std::string unshown = ShowRowsSoFar(listing);
    if (!unshown.empty()) *error += "; " + unshown;
    if (extracting_ && extraction_.state != nullptr) {
      const std::string stopped = StoppedExtraction();
      if (!stopped.empty()) *error += "; " + stopped;
    }
    return kDumpExitFatal;
  }

  // Ends an extraction stopped by a signal, noted after the record of that
  // number: what it wrote is named and listed, and told.
  int StopBySignal(Listing* listing, std::uint64_t number) {
    const std::string unshown = ShowRowsSoFar(listing);
    if (!unshown.empty()) findings_.Note(unshown);
    findings_.Note("stopped by " + SignalName(DeferredSignal()) +
                   " after record " + std::to_string(number) + ": " +
                   StoppedExtraction());
    return kDumpExitProblem;
  }

  // Shows the rows of the records walked, for a walk that stops early;
  // returns why they can't be, or "".
  std::string ShowRowsSoFar(Listing* listing) {
    std::string unshown;
    return listing->ShowHeldRows(summary_, &unshown) ? "" : unshown;
  }

  // What an extraction that stops early leaves, and how to finish it; ""
  // where it wrote nothing.
  std::string StoppedExtraction() {
    if (!StopExtraction(&extraction_, &findings_)) return "";
    return ExtractionSummary(extraction_, *messages_) +
           "; the same command run again finishes the job";
  }

  bool Start(std::string* error) {
    // A run that writes files keeps what it reads, to write over none.
    if (extracting_ || run_files_.WritesStreamsIntoFiles()) {
      run_files_.KeepReads();
    }
    bank_matcher_.code_page = options_.code_page;
    check_.matcher.code_page = options_.code_page;
    std::string note, opened;
    const bool bank_opened = OpenDosBank(&bank_matcher_, options_.bank, &bank_,
                                         &opened, &note, error);
    if (!note.empty()) findings_.Note(note);
    if (!bank_opened ||
        !Reads(FileRole::kBank, options_.bank, *bank_.source, error) ||
        !IsABank(error)) {
      return false;
    }
    // The keeper's MORSE.BAK beside it takes no word of this run either.
    FileClash clash;
    if (!run_files_.KeepsBackupBeside(opened, &clash)) {
      *error = ClashWords(clash);
      return false;
    }
    if (options_.style == ListingStyle::kHtml && !SurveyBank(opened, error)) {
      return false;
    }
    // A run that writes files knows every file it reads before the first
    // write: the list's clips too.
    const bool planning =
        checking_ && (extracting_ || run_files_.WritesStreamsIntoFiles());
    if (checking_) {
      name_width_ = kNarrowestNameColumn;
      const bool measuring = options_.style == ListingStyle::kTable;
      if (((measuring || planning) && !ReadListOnceIfPiped(error)) ||
          (measuring && !MeasureNames(error)) ||
          !StartListCheck(options_.list, &run_files_, &check_, &findings_,
                          error, piped_list_ ? &list_bytes_ : nullptr)) {
        return false;
      }
    }
    if (planning && !PlanClips(error)) return false;
    run_files_.AllReadsKnown();
    return !extracting_ ||
           StartExtraction(options_.extract_folder, options_.overwrite,
                           options_.code_page, &run_files_, &extraction_,
                           error);
  }

  // Tells the run's files of the file that source reads, as role: false
  // with *error set where the run writes it.
  bool Reads(FileRole role, const std::string& path, const ByteSource& source,
             std::string* error) {
    RunFile read;
    read.role = role;
    read.name = path;
    FileClash clash;
    if (!source.Identity(&read.identity) || run_files_.Reads(read, &clash)) {
      return true;
    }
    *error = ClashWords(clash);
    return false;
  }

  // A list that is read more than once (measured, planned, then checked)
  // and can be read only once (a pipe, /dev/stdin) is read whole now, and
  // each walk reads its bytes: told to the run's files as the list.
  bool ReadListOnceIfPiped(std::string* error) {
    PathStatus status;
    if (StatusOf(options_.list, &status) &&
        (!status.exists || status.is_regular)) {
      return true;  // a file, which reads again; or none, told in its open
    }
    NameMatcher matcher;
    matcher.code_page = options_.code_page;
    ListReader list;
    std::string note;
    FileKind kind = FileKind::kMaybeList;
    // What else it is, the check tells from the bytes.
    if (OpenRunList(&matcher, options_.list, &run_files_, &list, &note, &kind,
                    error) == ListOpened::kFailed ||
        !ReadWholeList(&list, &list_bytes_, error)) {
      return false;
    }
    piped_list_ = true;
    return true;
  }

  // Opens the list for one walk: its file, or the bytes read from its pipe.
  bool OpenTheList(NameMatcher* matcher, ListReader* list, std::string* note,
                   std::string* error) {
    if (!piped_list_) {
      return OpenList(matcher, options_.list, list, note, error);
    }
    StartList(std::make_unique<MemorySource>(list_bytes_), options_.list, list);
    return true;
  }

  // Tells the run's files of every file that the list names, found as a
  // run finds it but not opened (no pipe is waited on); a name that finds
  // none is none that the run reads.
  bool PlanClips(std::string* error) {
    NameMatcher matcher;
    matcher.code_page = options_.code_page;
    ListReader list;
    std::string note, name, file_name, path;
    std::vector<std::string> candidates;
    if (!OpenTheList(&matcher, &list, &note, error)) return false;
    ListStatus line;
    while ((line = ReadClipName(&list, &name, error)) == ListStatus::kName) {
      WavFileName(name, &file_name);
      RunFile read;
      read.role = FileRole::kClip;
      read.name = file_name;
      read.line = list.line;
      read.list = options_.list;
      // The folder's listing finds the path without a look at each name;
      // only a name that it can't settle is matched as a run matches it.
      const bool planned =
          PlanFile(&matcher, file_name, &path) != PlannedFile::kNone;
      if (!(planned ? IdentityOfPath(path, &read.identity)
                    : IdentityOfPath(file_name, &read.identity) ||
                          (MatchDosName(&matcher, file_name, &path, &candidates,
                                        &note) == MatchStatus::kFound &&
                           IdentityOfPath(path, &read.identity)))) {
        continue;
      }
      FileClash clash;
      if (!run_files_.Reads(read, &clash)) {
        *error = ClashWords(clash);
        return false;
      }
    }
    return line != ListStatus::kError;
  }

  // False, with *error set, for a bank whose first bytes read as a list or
  // a WAV file, named where the bank was meant, or that can't be read.
  bool IsABank(std::string* error) {
    constexpr std::size_t kLookedAt = 512;
    std::string_view first;
    if (!PeekBank(&bank_, kLookedAt, &first, error)) return false;
    if (LooksLikeList(first)) {
      *error = "'" + options_.bank +
               "' looks like a list, not a bank: name the bank first, as in: "
               "sonadump MORSE.DAT " +
               options_.bank;
      return false;
    }
    // A bank's first bytes are a count; a WAV file's, its RIFF header.
    const FileKind kind = NoListKind(first);
    if (kind == FileKind::kWav) {
      *error =
          Say("'{file}' is {kind}, not a bank: name the bank first, as in: "
              "sonadump MORSE.DAT",
              {{"file", options_.bank}, {"kind", KindWords(kind)}});
      return false;
    }
    return true;
  }

  // Walks the bank at path, a file that can be read twice, for survey_. A
  // bank that can't be read twice (a pipe) goes unsurveyed: its page marks
  // no format as odd, which its summary tells.
  bool SurveyBank(const std::string& path, std::string* error) {
    PathStatus status;
    if (!StatusOf(path, &status) || !status.is_regular) return true;
    BankReader bank;
    if (!OpenBank(path, &bank, error)) return false;
    BankSummary summary;
    if (!SummarizeBank(&bank, &summary, nullptr, error,
                       [this](const ClipRecord& record, const ClipInfo& info) {
                         survey_.page_bytes += HtmlRowBytesAbout(record, info);
                       })) {
      return false;
    }
    if (survey_.page_bytes > kLargePage) {
      findings_.Note("the page will be about " +
                     AboutBytes(survey_.page_bytes) +
                     ", more than a browser opens with ease: --json lists the "
                     "bank without its clips, or a smaller bank makes a "
                     "smaller page");
    }
    if (summary.formats.size() > 1) {
      survey_.common_format = MostUsedFormat(summary);
    }
    return true;
  }

  // The widest clip name that the list gives, as the table shows it.
  bool MeasureNames(std::string* error) {
    NameMatcher matcher;
    matcher.code_page = options_.code_page;
    ListReader list;
    std::string note, name;
    if (!OpenTheList(&matcher, &list, &note, error)) return false;
    std::size_t widest = 0;
    ListStatus line;
    while ((line = ReadClipName(&list, &name, error)) == ListStatus::kName) {
      widest = std::max(widest,
                        TextWidth(ShownName(name, options_.code_page, false)));
    }
    name_width_ = NameColumnWidth(widest);
    return line != ListStatus::kError;
  }

  // Takes one record through every module that the options ask for.
  bool Take(const ClipRecord& record, Listing* listing, std::string* error) {
    if (record.size > kMaxClipSize) TellForeign(record);
    ListVerdict verdict = ListVerdict::kUnchecked;
    const std::string* name = nullptr;
    if (checking_ && !Check(record, &name, &verdict, error)) return false;
    const ClipInfo info = DescribeClip(record.data, record.present);
    if (!info.problem.empty()) {
      findings_.Problem(LabelledRecord(record.number, name) + ": " +
                        info.problem);
    }
    const std::string& format = format_names_.Of(info);
    CountRecord(&summary_, record, info, format);
    if (examples_.size() < summary_.formats.size()) examples_.push_back(info);
    KeepClipFile(record, info, name);
    RecordView view;
    view.record = &record;
    view.info = &info;
    view.format = &format;
    view.format_at = summary_.last_format;
    view.name = name != nullptr ? &name_text_ : nullptr;
    view.name_bytes = name;
    view.list = verdict;
    view.odd_format =
        !survey_.common_format.empty() && format != survey_.common_format;
    std::string file_name;
    return listing->Row(view, summary_, error) &&
           (!extracting_ ||
            ExtractClip(&extraction_, record, name, &file_name, &findings_,
                        error) != ExtractStatus::kError);
  }

  // Keeps the first clips of each format whose own files are there, for
  // a conversion told by file should the format prove odd.
  void KeepClipFile(const ClipRecord& record, const ClipInfo& info,
                    const std::string* name) {
    if (!info.has_format || name == nullptr ||
        check_.clip.status != ClipStatus::kRead) {
      return;
    }
    if (files_.size() < summary_.formats.size()) {
      files_.resize(summary_.formats.size());
    }
    std::vector<OddCandidate>& files = files_[summary_.last_format];
    if (files.size() < kOddFilesTold) {
      files.push_back(OddCandidate{record.number,
                                   LabelledRecord(record.number, name),
                                   check_.clip.read.path});
    }
  }

  // The first clips of an odd format with their own files, in the bank's
  // order; common is the index of the format that most records have.
  // True where every record of a format but the common one is a WAVE
  // clip with a format, which sonafit reads: data is no sound to fit.
  bool EveryOddIsWave(std::size_t common) const {
    for (std::size_t i = 0; i < examples_.size(); ++i) {
      if (i != common && !examples_[i].has_format) return false;
    }
    return true;
  }

  std::vector<OddCandidate> OddFiles(std::size_t common) const {
    std::vector<OddCandidate> odd;
    for (std::size_t format = 0; format < files_.size(); ++format) {
      if (format == common) continue;
      odd.insert(odd.end(), files_[format].begin(), files_[format].end());
    }
    std::sort(odd.begin(), odd.end(),
              [](const OddCandidate& a, const OddCandidate& b) {
                return a.record < b.record;
              });
    if (odd.size() > kOddFilesTold) odd.resize(kOddFilesTold);
    return odd;
  }

  // A record above sonabind's limit, told once: the bank is another's.
  void TellForeign(const ClipRecord& record) {
    if (told_foreign_) return;
    told_foreign_ = true;
    findings_.Problem(RecordName(record.number) + " at offset " +
                      std::to_string(record.offset) + " holds " +
                      std::to_string(record.size) +
                      " bytes, more than sonabind stores: not a bank that "
                      "sonabind wrote");
  }

  // Checks the record against the list's next name: *name gets that name's
  // bytes (nullptr past the list's end), and name_text_ its text. False
  // with *error set when the list can't be read.
  bool Check(const ClipRecord& record, const std::string** name,
             ListVerdict* verdict, std::string* error) {
    const ListStatus label =
        CheckRecord(&check_, record, &name_, verdict, &findings_, error);
    if (label == ListStatus::kError) return false;
    if (label == ListStatus::kName) {
      name_text_ = NameText(name_, options_.code_page);
      *name = &name_;
    }
    return true;
  }

  // After the walk ended with walk (record: the truncated one, if so).
  bool End(RecordStatus walk, const ClipRecord& record, Listing* listing,
           std::string* error) {
    if (!listing->ShowHeldRows(summary_, error)) return false;
    summary_.bank_bytes = bank_.offset;
    if (walk == RecordStatus::kTruncated) {
      findings_.Problem(TruncationFinding(record));
      if (extracting_) SkipTruncatedRecord(&extraction_, record);
      check_.ends_inside = record.number;
    }
    if (checking_ &&
        !FinishListCheck(&check_, bank_.records_read, &findings_, error)) {
      return false;
    }
    if (extracting_ && FinishExtraction(&extraction_, &findings_, error) ==
                           ExtractStatus::kError) {
      return false;
    }
    // A mix may be meant: it is told, with a way to mend it, but no
    // problem.
    const std::string mixed = MixedFormats(summary_);
    if (!mixed.empty()) {
      findings_.Note(mixed);
      const std::size_t common = summary_.format_at[MostUsedFormat(summary_)];
      const std::vector<OddCandidate> odd_files = OddFiles(common);
      // With a list whose every name finds its file, one step fits them
      // all, into a list that packs a bank with none (a name that finds
      // none stops that step as it would stop sonabind).
      if (checking_ && check_.unpackable == 0 && EveryOddIsWave(common) &&
          !Conversion(examples_[common], "").empty()) {
        findings_.Note(
            "to fit every clip of an odd format in one step: "
            "sonafit --like " +
            CommandWord(options_.bank) + " --list " +
            CommandWord(options_.list) + ", then sonabind " +
            CommandWord(FittedCopy(options_.list, FittedKind::kList)));
      }
      if (odd_files.empty()) {
        const std::string conversion = Conversion(examples_[common], "");
        if (!conversion.empty()) {
          findings_.Note("to fit a clip to the others: " + conversion);
        }
      }
      for (const OddCandidate& file : odd_files) {
        const std::string conversion = Conversion(examples_[common], file.path);
        if (!conversion.empty()) {
          findings_.Note("to fit " + file.label +
                         " to the others: " + conversion);
        }
      }
      const std::uint64_t odd =
          summary_.records - summary_.formats[common].records;
      if (!odd_files.empty() && odd > odd_files.size()) {
        findings_.Note("and " + std::to_string(odd - odd_files.size()) +
                       " more of an odd format: sonadump --json lists them");
      }
    }
    report_.records = bank_.records_read;
    report_.problems = findings_.problems().size();
    if (summary_.formats.size() > 1) {
      const std::size_t common = summary_.format_at[MostUsedFormat(summary_)];
      report_.odd_records = summary_.records - summary_.formats[common].records;
    }
    if (checking_) {
      report_.list_verdict = ListVerdictLine(check_, bank_.records_read,
                                             options_.list, options_.bank);
      findings_.Note(report_.list_verdict);
    }
    if (extracting_) {
      report_.extraction = ExtractionSummary(extraction_, *messages_);
      findings_.Note(report_.extraction);
    }
    listing->End(summary_, findings_.problems());
    return true;
  }

  const DumpOptions& options_;
  const bool checking_;
  const bool extracting_;
  MessageSink* messages_;
  RunFiles run_files_;  // every file the run reads and writes
  Findings findings_;
  Survey survey_;               // for a page
  std::size_t name_width_ = 0;  // of the names' column; 0 without a list
  // The list's bytes, where it is a pipe that is walked more than once.
  bool piped_list_ = false;
  std::string list_bytes_;
  NameMatcher bank_matcher_;
  BankReader bank_;
  BankSummary summary_;
  FormatNames format_names_;  // each record's, made once for a run of one
  ListCheck check_;
  Extraction extraction_;
  std::string name_;                // the record's clip name, with a list
  std::string name_text_;           // the same as text
  std::vector<ClipInfo> examples_;  // the first record of each format
  // By format, the first clips that have their own files.
  std::vector<std::vector<OddCandidate>> files_;
  bool told_foreign_ = false;  // a count above the limit was told
  DumpReport report_;          // what the walk found, once it ends
};

}  // namespace

int Dump(const DumpOptions& options, MessageSink* messages, std::string* error,
         DumpReport* report) {
  return UnlessOutOfMemory(kDumpExitFatal, error, [&] {
    DumpRun run(options, messages);
    const int status = run.Run(error);
    if (report != nullptr) *report = run.report();
    return status;
  });
}

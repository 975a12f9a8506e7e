#include "dump.h"

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "bank_format.h"
#include "bank_reader.h"
#include "bank_summary.h"
#include "console.h"
#include "extract.h"
#include "host.h"
#include "list_check.h"
#include "listing.h"
#include "wav_info.h"

namespace {

constexpr char kUsage[] =
    "usage: sonadump [--json | --html] [-x DIR [-f]] BANK [LIST]\n";

constexpr char kHelpText[] =
    "Lists the clip records of BANK, a sonabind clip bank, checks that they\n"
    "end exactly at the end of the file, and that every WAVE clip's bytes\n"
    "agree with its header.\n"
    "\n"
    "  LIST      label each record with its clip name from this WAV list,\n"
    "            and check it against the first bytes of its WAV file\n"
    "  --json    one JSON object per record, instead of the table\n"
    "  --html    a page that shows and plays every clip, instead of the\n"
    "            table\n"
    "  -x DIR    write every clip into DIR, as NNN.WAV or, with LIST, as\n"
    "            its clip name's last part and .WAV, and a list of them,\n"
    "            DIR/MORSE.LST, from which sonabind rebuilds the same bank\n"
    "  -f        let -x overwrite files\n"
    "  -h, --help  show this text\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 the bank is sound (and matches LIST); 1 a problem in the\n"
    "bank, a difference from LIST or a file -x would not overwrite; 2 a bad\n"
    "command line; 3 a file that could not be opened, read or written.\n";

struct Options {
  std::string bank;
  std::string list;            // empty: no check
  std::string extract_folder;  // empty: no extraction
  ListingStyle style = ListingStyle::kTable;
  bool overwrite = false;
};

enum class Command { kDump, kHelp, kVersion, kBad };

bool IsOption(const std::string& arg) {
  return arg.size() >= 2 && arg[0] == '-';
}

Command ParseOptions(int argc, const char* const* argv, Options* options,
                     std::string* error) {
  std::vector<std::string> operands;
  bool options_ended = false;
  bool styled = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_ended || !IsOption(arg)) {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-h" || arg == "--help") {
      return Command::kHelp;
    } else if (arg == "--version") {
      return Command::kVersion;
    } else if (arg == "--json" || arg == "--html") {
      const ListingStyle style =
          arg == "--json" ? ListingStyle::kJson : ListingStyle::kHtml;
      if (styled && options->style != style) {
        *error = "--json and --html exclude each other";
        return Command::kBad;
      }
      options->style = style;
      styled = true;
    } else if (arg == "-f") {
      options->overwrite = true;
    } else if (arg == "-x") {
      if (++i == argc || argv[i][0] == '\0') {
        *error = "-x needs a folder";
        return Command::kBad;
      }
      if (IsOption(argv[i])) {
        *error = std::string("-x needs a folder, not '") + argv[i] +
                 "' (write ./" + argv[i] + " for a folder of that name)";
        return Command::kBad;
      }
      options->extract_folder = argv[i];
    } else {
      *error = "unknown option '" + arg + "'";
      return Command::kBad;
    }
  }
  if (options->overwrite && options->extract_folder.empty()) {
    *error = "-f needs -x: it lets extraction overwrite files";
    return Command::kBad;
  }
  if (operands.empty() || operands.size() > 2) {
    *error = operands.empty() ? "no bank named" : "too many operands";
    return Command::kBad;
  }
  options->bank = operands[0];
  if (operands.size() == 2) options->list = operands[1];
  return Command::kDump;
}

// One walk of a bank: what each record adds to the listing, the summary,
// the check and the extraction, and what the end of the bank tells. Every
// failure comes back in *error; findings about the bank are told as they
// are met and make the status 1.
class DumpRun {
 public:
  DumpRun(const Options& options, Console* console)
      : options_(options),
        console_(console),
        listing_(options.style, options.bank, !options.list.empty(), console) {}

  bool Start(std::string* error) {
    if (!OpenBank(options_.bank, &bank_, error)) return false;
    if (!options_.list.empty()) {
      const bool started =
          StartListCheck(options_.list, &check_, &notes_, error);
      TellNotes();
      if (!started) return false;
    }
    return options_.extract_folder.empty() ||
           StartExtraction(options_.extract_folder, options_.overwrite,
                           &extraction_, error);
  }

  // Reads the next record into *record: kRecord, or how the walk ended.
  RecordStatus Next(ClipRecord* record, std::string* error) {
    return ReadClipRecord(&bank_, record, error);
  }

  bool Record(const ClipRecord& record, std::string* error) {
    if (record.size > kMaxClipSize) {
      const std::string holds = " holds " + std::to_string(record.size) +
                                " bytes, more than sonabind stores";
      CannotRebuild(RecordName(record.number) + holds);
      if (!told_foreign_) {
        Found(RecordName(record.number) + " at offset " +
              std::to_string(record.offset) + holds +
              ": not a bank that sonabind wrote");
        told_foreign_ = true;
      }
    }
    ListStatus label = ListStatus::kEnd;
    if (!options_.list.empty()) {
      label = CheckRecord(&check_, record, &name_, &notes_, error);
      if (label == ListStatus::kError) return false;
      TellNotes();
      TellDifference();
    }
    const std::string* clip_name =
        label == ListStatus::kName ? &name_ : nullptr;
    const ClipInfo info = DescribeClip(record.data, record.present);
    if (!info.problem.empty()) {
      Found(RecordName(record.number) + ": " + info.problem);
    }
    const std::string format = FormatName(info);
    CountRecord(&summary_, record, info, format);
    listing_.Row({&record, &info, &format, clip_name});
    return options_.extract_folder.empty() || Extract(record, clip_name, error);
  }

  // After the walk ended with walk (record: the truncated one, if so).
  bool End(RecordStatus walk, const ClipRecord& record, std::string* error) {
    summary_.bank_bytes = bank_.offset;
    if (walk == RecordStatus::kTruncated) {
      Found(TruncationFinding(record));
      CannotRebuild("the bank ends inside " + RecordName(record.number));
    }
    if (!options_.list.empty()) {
      if (!FinishListCheck(&check_, bank_.records_read, &notes_, error)) {
        return false;
      }
      TellNotes();
      TellDifference();
    }
    if (!options_.extract_folder.empty() && !FinishExtract(error)) return false;
    const std::string mixed = MixedFormats(summary_);
    if (!mixed.empty()) Warn(*console_, mixed);  // a mix may be meant
    listing_.End(summary_);
    return true;
  }

  int status() const {
    return summary_.findings.empty() && !refused_ ? kDumpExitClean
                                                  : kDumpExitProblem;
  }

 private:
  bool Extract(const ClipRecord& record, const std::string* clip_name,
               std::string* error) {
    std::string file_name, note;
    const ExtractStatus written =
        ExtractClip(&extraction_, record, clip_name, &file_name, &note, error);
    if (written == ExtractStatus::kError) return false;
    if (!note.empty()) Warn(*console_, note);
    if (written == ExtractStatus::kExists) Refused(file_name);
    return true;
  }

  bool FinishExtract(std::string* error) {
    std::string note;
    const ExtractStatus written = FinishExtraction(&extraction_, &note, error);
    if (written == ExtractStatus::kError) return false;
    if (!note.empty()) Warn(*console_, note);
    if (written == ExtractStatus::kExists) Refused(kRebuildListName);
    if (!unrebuildable_.empty()) {
      Found("'" + options_.extract_folder + "/" + kRebuildListName +
            "' cannot rebuild this bank: " + unrebuildable_);
    }
    return true;
  }

  // Tells a finding about the bank, and keeps it for the summary.
  void Found(const std::string& finding) {
    Warn(*console_, finding);
    summary_.findings.push_back(finding);
  }

  void TellNotes() {
    for (const std::string& note : notes_) Warn(*console_, note);
    notes_.clear();
  }

  // The list's first difference from the bank is told once.
  void TellDifference() {
    if (!difference_told_ && !check_.difference.empty()) {
      Found(check_.difference);
      difference_told_ = true;
    }
  }

  void CannotRebuild(const std::string& why) {
    if (unrebuildable_.empty()) unrebuildable_ = why;
  }

  void Refused(const std::string& file_name) {
    Warn(*console_, "'" + options_.extract_folder + "/" + file_name +
                        "' exists; -f overwrites it");
    refused_ = true;
  }

  const Options& options_;
  Console* console_;
  Listing listing_;
  BankReader bank_;
  ListCheck check_;
  Extraction extraction_;
  BankSummary summary_;
  std::vector<std::string> notes_;  // lines worth telling, in hand
  std::string name_;                // the record's clip name, with a list
  bool told_foreign_ = false;       // a count above the limit was told
  bool difference_told_ = false;
  std::string unrebuildable_;  // why MORSE.LST will not give this bank again
  bool refused_ = false;       // a file that extraction would not overwrite
};

// Lists, checks and extracts; kDumpExitFatal with *error set on a failure.
int Dump(const Options& options, Console* console, std::string* error) {
  DumpRun run(options, console);
  if (!run.Start(error)) return kDumpExitFatal;
  ClipRecord record;
  RecordStatus walk;
  while ((walk = run.Next(&record, error)) == RecordStatus::kRecord) {
    if (!run.Record(record, error)) return kDumpExitFatal;
  }
  if (walk == RecordStatus::kError || !run.End(walk, record, error)) {
    return kDumpExitFatal;
  }
  return run.status();
}

}  // namespace

int RunSonadump(int argc, const char* const* argv) {
  SetUpSignals();
  Console console{"sonadump"};
  BufferStandardOutput(console);
  Options options;
  std::string error;
  switch (ParseOptions(argc, argv, &options, &error)) {
    case Command::kHelp:
      Print(&console, std::string(kUsage) + "\n" + kHelpText);
      return Finish(&console, kDumpExitClean, kDumpExitFatal);
    case Command::kVersion:
      Print(&console, "sonadump " SONABIND_VERSION "\n");
      return Finish(&console, kDumpExitClean, kDumpExitFatal);
    case Command::kBad:
      Warn(console, error);
      WarnUsage(kUsage);
      return Finish(&console, kDumpExitUsage, kDumpExitFatal);
    case Command::kDump:
      break;
  }
  int status = kDumpExitFatal;
  try {
    status = Dump(options, &console, &error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  if (status == kDumpExitFatal) Warn(console, error);
  return Finish(&console, status, kDumpExitFatal);
}

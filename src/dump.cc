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
#include "html_page.h"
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

enum class Style { kTable, kJson, kHtml };

struct Options {
  std::string bank;
  std::string list;            // empty: no check
  std::string extract_folder;  // empty: no extraction
  Style style = Style::kTable;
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
      const Style style = arg == "--json" ? Style::kJson : Style::kHtml;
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

// The listing in the chosen style. Its start waits for the first row or
// the end, so that a bank that can't be read shows no header.
class Listing {
 public:
  Listing(const Options& options, Console* console)
      : options_(options), console_(console) {}

  void Row(const RecordView& view) {
    Start();
    row_.clear();
    switch (options_.style) {
      case Style::kTable:
        AppendTableRow(view, !options_.list.empty(), &row_);
        break;
      case Style::kJson:
        AppendJsonRow(view, &row_);
        break;
      case Style::kHtml:
        AppendHtmlRow(view, !options_.list.empty(), &row_);
        break;
    }
    Print(console_, row_);
  }

  void End(const BankSummary& summary) {
    Start();
    if (options_.style == Style::kTable) Print(console_, TableTotals(summary));
    if (options_.style == Style::kHtml)
      Print(console_, HtmlPageEnd(options_.bank, summary));
  }

 private:
  void Start() {
    if (started_) return;
    started_ = true;
    if (options_.style == Style::kTable) {
      Print(console_, TableHeader(!options_.list.empty()));
    }
    if (options_.style == Style::kHtml) {
      Print(console_, HtmlPageStart(options_.bank, !options_.list.empty()));
    }
  }

  const Options& options_;
  Console* console_;
  bool started_ = false;
  std::string row_;
};

// Tells each message, and keeps it as a finding about the bank.
void Found(Console* console, BankSummary* summary, const std::string& finding) {
  Warn(*console, finding);
  summary->findings.push_back(finding);
}

std::string RecordName(std::uint64_t number) {
  return "record " + std::to_string(number);
}

// Lists, checks and extracts; kDumpExitFatal with *error set on a failure.
int Dump(const Options& options, Console* console, std::string* error) {
  BankReader bank;
  if (!OpenBank(options.bank, &bank, error)) return kDumpExitFatal;
  std::vector<std::string> notes;  // lines worth telling, in hand
  const bool checking = !options.list.empty();
  ListCheck check;
  if (checking) {
    const bool started = StartListCheck(options.list, &check, &notes, error);
    for (const std::string& line : notes) Warn(*console, line);
    if (!started) return kDumpExitFatal;
  }
  const bool extracting = !options.extract_folder.empty();
  Extraction extraction;
  if (extracting && !StartExtraction(options.extract_folder, options.overwrite,
                                     &extraction, error)) {
    return kDumpExitFatal;
  }

  Listing listing(options, console);
  BankSummary summary;
  bool difference_told = false;  // the list's first difference, once
  const auto tell_difference = [&] {
    if (!difference_told && !check.difference.empty()) {
      Found(console, &summary, check.difference);
      difference_told = true;
    }
  };
  std::string unrebuildable;  // why MORSE.LST will not give this bank again
  bool refused = false;       // a file that extraction would not overwrite
  ClipRecord record;
  std::string name;
  std::string file_name;
  std::string note;
  RecordStatus walk;
  while ((walk = ReadClipRecord(&bank, &record, error)) ==
         RecordStatus::kRecord) {
    if (record.size > kMaxClipSize && unrebuildable.empty()) {
      const std::string holds = " holds " + std::to_string(record.size) +
                                " bytes, more than sonabind stores";
      unrebuildable = RecordName(record.number) + holds;
      Found(console, &summary,
            RecordName(record.number) + " at offset " +
                std::to_string(record.offset) + holds +
                ": not a bank that sonabind wrote");
    }
    ListStatus label = ListStatus::kEnd;
    if (checking) {
      notes.clear();
      label = CheckRecord(&check, record, &name, &notes, error);
      if (label == ListStatus::kError) return kDumpExitFatal;
      for (const std::string& line : notes) Warn(*console, line);
      tell_difference();
    }
    const std::string* clip_name = label == ListStatus::kName ? &name : nullptr;
    const ClipInfo info = DescribeClip(record.data, record.present);
    if (!info.problem.empty()) {
      Found(console, &summary, RecordName(record.number) + ": " + info.problem);
    }
    const std::string format = FormatName(info);
    CountRecord(&summary, record, info, format);
    listing.Row({&record, &info, &format, clip_name});
    if (extracting) {
      const ExtractStatus written =
          ExtractClip(&extraction, record, clip_name, &file_name, &note, error);
      if (written == ExtractStatus::kError) return kDumpExitFatal;
      if (!note.empty()) Warn(*console, note);
      note.clear();
      if (written == ExtractStatus::kExists) {
        Warn(*console, "'" + options.extract_folder + "/" + file_name +
                           "' exists; -f overwrites it");
        refused = true;
      }
    }
  }
  if (walk == RecordStatus::kError) return kDumpExitFatal;
  summary.bank_bytes = bank.offset;
  if (walk == RecordStatus::kTruncated) {
    Found(console, &summary, TruncationFinding(record));
    if (unrebuildable.empty()) {
      unrebuildable = "the bank ends inside " + RecordName(record.number);
    }
  }
  if (checking) {
    notes.clear();
    if (!FinishListCheck(&check, bank.records_read, &notes, error)) {
      return kDumpExitFatal;
    }
    for (const std::string& line : notes) Warn(*console, line);
    tell_difference();
  }
  if (extracting) {
    const ExtractStatus written = FinishExtraction(&extraction, &note, error);
    if (written == ExtractStatus::kError) return kDumpExitFatal;
    if (!note.empty()) Warn(*console, note);
    const std::string list_path =
        options.extract_folder + "/" + kRebuildListName;
    if (written == ExtractStatus::kExists) {
      Warn(*console, "'" + list_path + "' exists; -f overwrites it");
      refused = true;
    }
    if (!unrebuildable.empty()) {
      Found(console, &summary,
            "'" + list_path + "' cannot rebuild this bank: " + unrebuildable);
    }
  }
  const std::string mixed = MixedFormats(summary);
  if (!mixed.empty()) Warn(*console, mixed);  // a mix may be meant
  listing.End(summary);
  return summary.findings.empty() && !refused ? kDumpExitClean
                                              : kDumpExitProblem;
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
      WarnUsage(console, kUsage);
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

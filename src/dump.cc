#include "dump.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "bank_format.h"
#include "bank_reader.h"
#include "clip_file.h"
#include "console.h"
#include "extract.h"
#include "host.h"
#include "list_reader.h"
#include "name_match.h"
#include "wav_info.h"

namespace {

constexpr char kUsage[] =
    "usage: sonadump [--json] [-x DIR [-f]] BANK [LIST]\n";

constexpr char kHelpText[] =
    "Lists the clip records of BANK, a sonabind clip bank, and checks that\n"
    "they end exactly at the end of the file.\n"
    "\n"
    "  LIST      label each record with its clip name from this WAV list,\n"
    "            and check it against the first bytes of its WAV file\n"
    "  --json    one JSON object per record, instead of the table\n"
    "  -x DIR    write every clip into DIR, as NNN.WAV or, with LIST,\n"
    "            as its clip name's last part and .WAV\n"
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
  bool json = false;
  bool overwrite = false;
};

enum class Command { kDump, kHelp, kVersion, kBad };

Command ParseOptions(int argc, const char* const* argv, Options* options,
                     std::string* error) {
  std::vector<std::string> operands;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-h" || arg == "--help") {
      return Command::kHelp;
    } else if (arg == "--version") {
      return Command::kVersion;
    } else if (arg == "--json") {
      options->json = true;
    } else if (arg == "-f") {
      options->overwrite = true;
    } else if (arg == "-x") {
      if (++i == argc || argv[i][0] == '\0') {
        *error = "-x needs a folder";
        return Command::kBad;
      }
      options->extract_folder = argv[i];
    } else {
      *error = "unknown option '" + arg + "'";
      return Command::kBad;
    }
  }
  if (operands.empty() || operands.size() > 2) {
    *error = operands.empty() ? "no bank named" : "too many operands";
    return Command::kBad;
  }
  options->bank = operands[0];
  if (operands.size() == 2) options->list = operands[1];
  return Command::kDump;
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Names are DOS bytes, not UTF-8: each byte stands for itself.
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

// Rows are built by hand: with 100,000 records, formatting them is most of
// the cost of a listing.
class Digits {
 public:
  explicit Digits(std::uint64_t value) {
    length_ = static_cast<std::size_t>(
        std::to_chars(text_, text_ + sizeof text_, value).ptr - text_);
  }
  explicit Digits(double seconds) {
    length_ = static_cast<std::size_t>(
        std::to_chars(text_, text_ + sizeof text_, seconds,
                      std::chars_format::fixed, 3)
            .ptr -
        text_);
  }
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[64];
  std::size_t length_;
};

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

// Appends text right-aligned in width columns, then a space.
void AppendColumn(std::string* row, std::string_view text, std::size_t width) {
  char column[80];
  row->append(column, static_cast<std::size_t>(PutColumn(column, text, width) -
                                               column));
}

std::string TableHeader(bool named) {
  std::string header;
  AppendColumn(&header, "record", 6);
  AppendColumn(&header, "offset", 10);
  AppendColumn(&header, "bytes", 6);
  AppendColumn(&header, "seconds", 8);
  return header + (named ? " name             clip\n" : " clip\n");
}

void AppendTableRow(const ClipRecord& record, const ClipInfo& info,
                    const std::string* name, std::string* row) {
  // The four numbers are put together first and appended at once: each is
  // at most 20 digits (or a seconds figure below 65536.000).
  char numbers[4 * (20 + 1) + 1];
  char* end = numbers;
  end = PutColumn(end, Digits(record.number).view(), 6);
  end = PutColumn(end, Digits(record.offset).view(), 10);
  end = PutColumn(end, Digits(std::uint64_t{record.size}).view(), 6);
  end = PutColumn(end, info.has_format ? Digits(info.seconds).view() : "-", 8);
  *end++ = ' ';
  row->append(numbers, static_cast<std::size_t>(end - numbers));
  if (name != nullptr) {
    const std::string shown = Escaped(*name);
    row->append(shown);
    row->append(shown.size() < 16 ? 17 - shown.size() : 1, ' ');
  }
  row->append(FormatName(info));
  if (info.cut) row->append(", cut");
  row->push_back('\n');
}

void AppendJsonRow(const ClipRecord& record, const ClipInfo& info,
                   const std::string* name, std::string* row) {
  const auto field = [row](std::string_view key, std::string_view value) {
    row->append(row->empty() ? "{\"" : ",\"").append(key).append("\":");
    row->append(value);
  };
  field("record", Digits(record.number).view());
  field("offset", Digits(record.offset).view());
  field("bytes", Digits(std::uint64_t{record.size}).view());
  if (name != nullptr) field("name", JsonString(*name));
  field("kind", info.is_wave ? "\"wave\"" : "\"data\"");
  if (info.has_format) {
    field("format", JsonString(FormatName(info)));
    field("format_tag", Digits(std::uint64_t{info.format_tag}).view());
    field("sample_rate", Digits(std::uint64_t{info.sample_rate}).view());
    field("bits_per_sample",
          Digits(std::uint64_t{info.bits_per_sample}).view());
    field("channels", Digits(std::uint64_t{info.channels}).view());
    field("seconds", Digits(info.seconds).view());
  }
  if (info.is_wave) field("cut", info.cut ? "true" : "false");
  row->append("}\n");
}

// How a record differs from the clip read from its file, or "".
std::string Difference(const ClipRecord& record, const unsigned char* clip,
                       std::size_t size) {
  const std::size_t common = std::min(record.size, size);
  const auto differ = std::mismatch(record.data, record.data + common, clip);
  if (differ.first != record.data + common) {
    return "first differs at byte " +
           std::to_string(differ.first - record.data);
  }
  if (record.size != size) {
    return "the record holds " + std::to_string(record.size) +
           " bytes, the file gives " + std::to_string(size);
  }
  return "";
}

// Checks the bank against the clips that a list names, as sonabind would
// pack them today; only the first difference is reported.
struct ListCheck {
  ListReader list;
  NameMatcher matcher;
  AlignedBlock clip = NewAlignedBlock(kMaxClipSize);
  bool ended = false;     // no names are left in the list
  bool differed = false;  // a difference was reported
};

enum class Label { kNamed, kUnnamed, kFatal };

// Takes the list's next name for the record into *name and reports the
// record's first difference from its file. kUnnamed once the list has
// ended; kFatal, with *error set, when reading the list fails.
Label CheckRecord(ListCheck* check, const ClipRecord& record, Console* console,
                  std::string* name, std::string* error) {
  if (check->ended) return Label::kUnnamed;
  const ListStatus line = ReadClipName(&check->list, name, error);
  if (line == ListStatus::kError) return Label::kFatal;
  const std::string where = "record " + std::to_string(record.number);
  if (line == ListStatus::kEnd) {
    check->ended = true;
    if (!check->differed) {
      Warn(*console, where + " is extra: the list ends before it");
      check->differed = true;
    }
    return Label::kUnnamed;
  }
  if (check->differed) return Label::kNamed;
  const std::string file_name = WavFileName(*name);
  ClipRead read;
  const ClipStatus outcome = ReadClip(
      &check->matcher, file_name,
      reinterpret_cast<unsigned char*>(check->clip.get()), kMaxClipSize, &read);
  if (!read.note.empty()) Warn(*console, read.note);
  std::string difference;
  if (outcome == ClipStatus::kNotFound) {
    difference = "Couldn't find " + file_name;
  } else if (outcome == ClipStatus::kUnreadable) {
    difference = "Couldn't read " + file_name;
  } else {
    difference = Difference(
        record, reinterpret_cast<const unsigned char*>(check->clip.get()),
        read.size);
    if (!difference.empty())
      difference = "differs from " + file_name + ": " + difference;
  }
  if (!difference.empty()) {
    Warn(*console, where + " (" + *name + ") " + difference);
    check->differed = true;
  }
  return Label::kNamed;
}

// Lists, checks and extracts; kDumpFatal with *error set on a failure.
int Dump(const Options& options, Console* console, std::string* error) {
  BankReader bank;
  if (!OpenBank(options.bank, &bank, error)) return kDumpFatal;
  ListCheck check;
  const bool checking = !options.list.empty();
  if (checking) {
    std::string note;
    const bool opened =
        OpenList(&check.matcher, options.list, &check.list, &note, error);
    if (!note.empty()) Warn(*console, note);
    if (!opened) return kDumpFatal;
  }
  const bool extracting = !options.extract_folder.empty();
  if (extracting) {
    if (!MakeFolder(options.extract_folder)) {
      *error = SystemError("cannot make folder", options.extract_folder, errno);
      return kDumpFatal;
    }
  }

  if (!options.json) Print(console, TableHeader(checking));
  int status = kDumpSound;
  bool noted_foreign = false;
  std::uint64_t clip_bytes = 0;
  ClipRecord record;
  std::string name;
  std::string row;
  RecordStatus walk;
  while ((walk = ReadClipRecord(&bank, &record, error)) ==
         RecordStatus::kRecord) {
    if (record.size > kMaxClipSize && !noted_foreign) {
      Warn(*console, "record " + std::to_string(record.number) + " at offset " +
                         std::to_string(record.offset) + " holds " +
                         std::to_string(record.size) +
                         " bytes, more than sonabind stores: not a bank that "
                         "sonabind wrote");
      noted_foreign = true;
      status = kDumpProblem;
    }
    const Label label = checking
                            ? CheckRecord(&check, record, console, &name, error)
                            : Label::kUnnamed;
    if (label == Label::kFatal) return kDumpFatal;
    const bool named = label == Label::kNamed;
    const ClipInfo info = DescribeClip(record.data, record.present);
    const std::string* shown_name = named ? &name : nullptr;
    row.clear();
    if (options.json) {
      AppendJsonRow(record, info, shown_name, &row);
    } else {
      AppendTableRow(record, info, shown_name, &row);
    }
    Print(console, row);
    clip_bytes += record.size;
    if (extracting) {
      const std::string file = named ? ExtractedClipName(name, record.number)
                                     : NumberedClipName(record.number);
      std::string note;
      const ExtractStatus written =
          WriteClipFile(options.extract_folder, file, record.data,
                        record.present, options.overwrite, &note, error);
      if (!note.empty()) Warn(*console, note);
      switch (written) {
        case ExtractStatus::kWritten:
          break;
        case ExtractStatus::kExists:
          Warn(*console, "'" + options.extract_folder + "/" + file +
                             "' exists; -f overwrites it");
          status = kDumpProblem;
          break;
        case ExtractStatus::kError:
          return kDumpFatal;
      }
    }
  }
  if (walk == RecordStatus::kError) return kDumpFatal;
  // The clips' names, synced once for all of them.
  if (extracting && !SyncFolder(options.extract_folder)) {
    Warn(*console,
         SystemError("cannot sync the folder", options.extract_folder, errno));
  }
  if (walk == RecordStatus::kTruncated) {
    Warn(*console, *error);
    status = kDumpProblem;
  }
  if (checking && !check.ended && !check.differed &&
      walk == RecordStatus::kEnd) {
    const ListStatus line = ReadClipName(&check.list, &name, error);
    if (line == ListStatus::kError) return kDumpFatal;
    if (line == ListStatus::kName) {
      Warn(*console, "record " + std::to_string(bank.records_read + 1) +
                         " is missing: the bank ends before " +
                         WavFileName(name));
      check.differed = true;
    }
  }
  if (check.differed) status = kDumpProblem;
  if (!options.json) {
    Print(console, std::to_string(bank.records_read) + " records, " +
                       std::to_string(clip_bytes) + " bytes of clips, " +
                       std::to_string(bank.offset) + " bytes in all\n");
  }
  return status;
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
      return Finish(&console, kDumpSound, kDumpFatal);
    case Command::kVersion:
      Print(&console, "sonadump " SONABIND_VERSION "\n");
      return Finish(&console, kDumpSound, kDumpFatal);
    case Command::kBad:
      Warn(console, error);
      (void)std::fputs(kUsage, stderr);  // as Warn: nowhere else to tell
      return Finish(&console, kDumpUsage, kDumpFatal);
    case Command::kDump:
      break;
  }
  int status = kDumpFatal;
  try {
    status = Dump(options, &console, &error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  if (status == kDumpFatal) Warn(console, error);
  return Finish(&console, status, kDumpFatal);
}

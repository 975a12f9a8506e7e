// sonadump's command line: the options, help and version, or a walk of
// the bank it names.
#include <string>
#include <vector>

#include "core/code_page.h"
#include "core/host.h"
#include "core/name_match.h"
#include "frontend/console.h"
#include "frontend/explorer_start.h"
#include "sonadump.h"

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
    "Names that are not UTF-8 are read in the DOS code page 437, or in the\n"
    "one that SONABIND_CODEPAGE names: 850 or 1252.\n"
    "\n"
    "Exit status: 0 the bank is sound (and matches LIST); 1 a problem in the\n"
    "bank, a difference from LIST or a file -x would not overwrite; 2 a bad\n"
    "command line; 3 a file that could not be opened, read or written.\n"
    "\n"
    "The manual: man sonadump, or sonadump-manual.html beside sonadump.exe.\n";

enum class Command { kDump, kHelp, kVersion, kBad };

bool IsOption(const std::string& arg) {
  return arg.size() >= 2 && arg[0] == '-';
}

// True for DOS's way to ask for help, "/?", unless a file has that name:
// then it is a bank or a list, as sonabind takes it for a list.
bool IsDosHelp(const std::string& arg) {
  return arg == "/?" && NoFileNamed(arg);
}

Command ParseOptions(const std::vector<std::string>& arguments,
                     DumpOptions* options, std::string* error) {
  std::vector<std::string> operands;
  bool options_ended = false;
  bool styled = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (!options_ended && IsDosHelp(arg)) return Command::kHelp;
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
      if (++i == arguments.size() || arguments[i].empty()) {
        *error = "-x needs a folder";
        return Command::kBad;
      }
      if (IsOption(arguments[i])) {
        *error = "-x needs a folder, not '" + arguments[i] + "' (write ./" +
                 arguments[i] + " for a folder of that name)";
        return Command::kBad;
      }
      options->extract_folder = arguments[i];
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

}  // namespace

int main(int argc, char** argv) {
  SetUpSignals();
  Console console("sonadump");
  console.BufferStandardOutput();
  DumpOptions options;
  std::string error;
  const std::vector<std::string> arguments = CommandLine(argc, argv);
  const ExplorerStart explorer("sonadump", arguments, ConsoleIsOwnWindow());
  switch (ParseOptions(arguments, &options, &error)) {
    case Command::kHelp:
      console.Print(std::string(kUsage) + "\n" + kHelpText);
      return console.Finish(kDumpExitClean, kDumpExitFatal);
    case Command::kVersion:
      console.Print("sonadump " SONABIND_VERSION "\n");
      return console.Finish(kDumpExitClean, kDumpExitFatal);
    case Command::kBad:
      console.Warn(error);
      WarnUsage(kUsage);
      return console.Finish(kDumpExitUsage, kDumpExitFatal);
    case Command::kDump:
      break;
  }
  if (!CodePageOfSetting("sonadump", &options.code_page, &error)) {
    console.Warn(error);
    return console.Finish(kDumpExitUsage, kDumpExitFatal);
  }
  if (options.style == ListingStyle::kHtml && console.IsTerminal()) {
    // A page of base64 is no use on a screen.
    console.Warn(
        "--html writes a page for a browser, not for the screen: redirect "
        "it to a file, as in: sonadump --html " +
        options.bank + " > bank.html");
    return console.Finish(kDumpExitUsage, kDumpExitFatal);
  }
  // An extraction stopped by a signal ends at its next clip, having named
  // and listed what it wrote, then ends by the signal.
  if (!options.extract_folder.empty()) {
    DeferEndingSignals();
    TellOnSignal("sonadump",
                 " at once: no MORSE.LST is written, but every clip written "
                 "is whole, and the same command run again finishes the job");
  }
  const int status = Dump(options, &console, &error);
  if (status == kDumpExitFatal) console.Warn(error);
  const int finished = console.Finish(status, kDumpExitFatal);
  if (DeferredSignal() != 0) EndBySignal(DeferredSignal());
  return finished;
}

// sonabind's command line: the usage text, help and version, or a run that
// packs the list it names into MORSE.DAT.
#include <string>
#include <vector>

#include "bank_writer.h"
#include "core/bank_format.h"
#include "core/code_page.h"
#include "core/host.h"
#include "core/name_match.h"
#include "frontend/console.h"
#include "frontend/explorer_start.h"
#include "sonabind.h"

namespace {

constexpr char kUsage[] =
    "Sonabind v1.0\n"
    "usage: sonabind <wavlistfile>\n"
    "\n"
    "The WAV list file should contain the names of all the\n"
    "WAV files to mash, one name per line\n";

// The whole usage that help shows: the DOS text, then the rest.
constexpr char kHelp[] =
    "Sonabind v1.0\n"
    "usage: sonabind <wavlistfile>\n"
    "\n"
    "The WAV list file should contain the names of all the\n"
    "WAV files to mash, one name per line\n"
    "\n"
    "  sonabind --check LIST  find every name of LIST as a run would, and\n"
    "                         write nothing\n"
    "  sonabind --version     show the version\n"
    "  sonabind -h, --help, /?  show this text\n"
    "\n"
    "MORSE.DAT is written in the working folder. A run that would leave\n"
    "fewer clips than the bank it replaces first keeps that bank as\n"
    "MORSE.BAK, unless MORSE.BAK holds more; where it can't, MORSE.DAT is\n"
    "left as it was.\n"
    "\n"
    "Names that are not UTF-8 are read in the DOS code page 437, or in the\n"
    "one that SONABIND_CODEPAGE names: 850 or 1252.\n"
    "\n"
    "Exit status: 0 every clip was written; 1 the run stopped at a clip it\n"
    "could not open or read, and wrote the clips before it; 2 no list was\n"
    "named, or SONABIND_CODEPAGE names no code page that sonabind knows; 3\n"
    "the list, the bank or standard output failed, and an existing bank is\n"
    "left as it was.\n"
    "\n"
    "The manual: man sonabind, or sonabind-manual.html beside sonabind.exe.\n";

// What a request for help or the version prints, or nullptr for a list.
const char* HelpText(const std::string& argument) {
  if (argument == "-h" || argument == "--help" || argument == "/?") {
    return kHelp;
  }
  if (argument == "--version") return "sonabind " SONABIND_VERSION "\n";
  return nullptr;
}

// "'TEST.DAT' is ignored", "'A' and 'B' are ignored": the arguments from
// the one at `from` on.
std::string Ignored(const std::vector<std::string>& arguments,
                    std::size_t from) {
  std::string words;
  for (std::size_t i = from; i < arguments.size(); ++i) {
    if (i > from) words += i + 1 == arguments.size() ? " and " : ", ";
    words += "'" + arguments[i] + "'";
  }
  return words +
         (arguments.size() - from == 1 ? " is ignored" : " are ignored");
}

}  // namespace

int main(int argc, char** argv) {
  SetUpSignals();
  Console console("sonabind");
  const std::vector<std::string> arguments = CommandLine(argc, argv);
  const ExplorerStart explorer("sonabind", arguments, ConsoleIsOwnWindow());
  if (arguments.size() <= 1) {
    console.Print(kUsage);
    return console.Finish(kExitUsage, kExitFatal);
  }
  // A file of that name is still a list; only without one is it a request.
  const std::string& first = arguments[1];
  const char* help = HelpText(first);
  const bool request =
      (help != nullptr || first == "--check") && NoFileNamed(first);
  if (help != nullptr && request) {
    console.Print(help);
    return console.Finish(kExitHelp, kExitFatal);
  }
  CodePage code_page = CodePage::k437;
  std::string error;
  if (!CodePageOfSetting("sonabind", &code_page, &error)) {
    console.Warn(error);
    return console.Finish(kExitUsage, kExitFatal);
  }
  const bool checking = first == "--check" && request;
  if (checking && arguments.size() <= 2) {
    console.Warn("--check needs the list to check");
    WarnUsage(kUsage);
    return console.Finish(kExitUsage, kExitFatal);
  }
  // Words after the list are ignored, as DOS ignored them, but not in
  // silence: the bank's name can't be chosen. A request there is no word
  // to ignore: a check asked for after the list would write the bank.
  const std::size_t list_at = checking ? 2 : 1;
  for (std::size_t i = list_at + 1; i < arguments.size(); ++i) {
    const std::string& later = arguments[i];
    if ((HelpText(later) != nullptr || later == "--check") &&
        NoFileNamed(later)) {
      std::string told = "'" + later;
      told += "' comes before the list, as in: sonabind ";
      told += later;
      if (later == "--check") told += " " + arguments[list_at];
      console.Warn(told);
      WarnUsage(kUsage);
      return console.Finish(kExitUsage, kExitFatal);
    }
  }
  if (arguments.size() > list_at + 1) {
    console.Warn(Ignored(arguments, list_at + 1) +
                 ": sonabind always writes MORSE.DAT in the working folder");
  }
  BankFile bank(kBankFileName);
  const int status =
      checking ? Check(arguments[2], code_page, &bank, &console, &error)
               : Build(first, code_page, &bank, &console, &error);
  if (status == kExitFatal) console.Warn(error);
  return console.Finish(status, kExitFatal);
}

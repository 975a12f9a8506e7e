// sonabind's command line: the usage text, help and version, or a run that
// packs the list it names into MORSE.DAT.
#include <string>
#include <vector>

#include "bank_writer.h"
#include "core/bank_format.h"
#include "core/code_page.h"
#include "core/console.h"
#include "core/host.h"
#include "core/name_match.h"
#include "sonabind.h"

namespace {

constexpr char kUsage[] =
    "Sonabind v1.0\n"
    "usage: sonabind <wavlistfile>\n"
    "\n"
    "The WAV list file should contain the names of all the\n"
    "WAV files to mash, one name per line\n";

// What a request for help or the version prints, or nullptr for a list.
const char* HelpText(const std::string& argument) {
  if (argument == "-h" || argument == "--help" || argument == "/?") {
    return kUsage;
  }
  if (argument == "--version") return "sonabind " SONABIND_VERSION "\n";
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpSignals();
  Console console("sonabind");
  const std::vector<std::string> arguments = CommandLine(argc, argv);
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
  int status = kExitFatal;
  if (first == "--check" && request) {
    if (arguments.size() <= 2) {
      console.Warn("--check needs the list to check");
      WarnUsage(kUsage);
      return console.Finish(kExitUsage, kExitFatal);
    }
    status = Check(arguments[2], code_page, &console, &error);
  } else {
    BankFile bank(kBankFileName);
    status = Build(first, code_page, &bank, &console, &error);
  }
  if (status == kExitFatal) console.Warn(error);
  return console.Finish(status, kExitFatal);
}

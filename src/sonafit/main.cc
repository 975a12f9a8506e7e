// sonafit's command line: the format, the files, help and version, then
// the run.
#include <cstdint>
#include <string>
#include <vector>

#include "core/host.h"
#include "frontend/console.h"
#include "frontend/explorer_start.h"
#include "sonafit.h"

namespace {

constexpr char kUsage[] =
    "usage: sonafit [-f] (-r RATE -b BITS -c CHANNELS | --like BANK)\n"
    "               (IN [OUT.WAV] | --list LIST)\n";

constexpr char kHelpText[] =
    "Fits a clip to the format of a bank's other clips, as a new WAVE file\n"
    "of plain PCM at that rate, bits and channels. A clip may be WAVE in any\n"
    "encoding, AIFF, AU, FLAC, Ogg Vorbis or Opus, or MP3. Channels are\n"
    "mixed down at the gain that keeps the loudest one's peak, libsoxr\n"
    "resamples, and the bits are reduced with triangular dither; a clip in\n"
    "the format already is copied sample for sample.\n"
    "\n"
    "  -r RATE      samples a second, 1000 to 384000\n"
    "  -b BITS      8, 16, 24 or 32\n"
    "  -c CHANNELS  1 or 2\n"
    "  --like BANK  the format that most of BANK's clips have; -r, -b and -c\n"
    "               change a part of it\n"
    "  OUT.WAV      the new file; when not given, FITTED/NAME.WAV beside IN,\n"
    "               NAME its DOS name (a long one shortened, SPEECH~1)\n"
    "  --list LIST  fit every clip that LIST names whose format is another,\n"
    "               each into FITTED beside it, and write FITTED/LIST beside\n"
    "               LIST naming them: sonabind packs it into a bank with no\n"
    "               odd clip\n"
    "  -f           replace a file that exists (never one the run reads)\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n"
    "\n"
    "The options may come after IN, as sox takes them:\n"
    "  sonafit CD.MP3 -r 11025 -b 8 -c 1 FITTED/CD.WAV\n"
    "  sonafit --like MORSE.DAT --list GAME.LST\n"
    "\n"
    "Exit status: 0 the clip, or the list, was fitted; 1 a clip can't be read\n"
    "as sound, a name of the list finds no file, or a file to write exists;\n"
    "2 a bad command line; 3 a file that could not be read or written, or\n"
    "one that the run reads named to be written.\n"
    "\n"
    "The manual: man sonafit, or sonafit-manual.html beside sonafit.exe.\n";

// What ParseOptions makes of the command line. Only kFit goes on to Fit; the others end the run
// inside main's switch, and kBad comes with *error set.
enum class Command { kFit, kHelp, kVersion, kBad };

// The number that follows option at arguments[*i], within 1 and most.
bool TakeNumber(const std::vector<std::string>& arguments, std::size_t* i,
                unsigned long most, unsigned long* value, std::string* error) {
  const std::string& option = arguments[*i];
  // Stepping *i moves the caller's loop along too: in "-r 11025 -b 8" it is left on 11025, and the
  // loop's own step then reaches -b.
  if (++*i == arguments.size()) {
    *error = option + " needs a number";
    return false;
  }
  const std::string& text = arguments[*i];
  std::size_t used = 0;
  try {
    *value = std::stoul(text, &used);
  } catch (const std::exception&) {
    // stoul throws both for a word without digits and for a number too large to hold; zero makes
    // either fail the test below.
    used = 0;
  }
  // stoul stops at the first character it can't use: "8bit" gives 8 with used at 1 of 4, so it is
  // refused. It also accepts a minus sign and wraps the value: where unsigned long has 32 bits,
  // "-1" would become 4294967295 and pass as a rate.
  if (used == 0 || used != text.size() || *value == 0 || *value > most ||
      text[0] == '-' || text[0] == '+') {
    *error = option + " needs a number, not '" + text + "'";
    return false;
  }
  return true;
}

Command ParseOptions(const std::vector<std::string>& arguments,
                     FitOptions* options, std::string* error) {
  std::vector<std::string> operands;
  bool options_ended = false;
  unsigned long number = 0;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-h" || arg == "--help") {
      return Command::kHelp;
    } else if (arg == "--version") {
      return Command::kVersion;
    } else if (arg == "-f") {
      options->overwrite = true;
    } else if (arg == "-r" || arg == "-b" || arg == "-c") {
      if (!TakeNumber(arguments, &i, 0xFFFFFFFFUL, &number, error)) {
        return Command::kBad;
      }
      const auto value = static_cast<std::uint32_t>(number);
      if (arg == "-r") {
        options->format.sample_rate = value;
      } else if (arg == "-b") {
        options->format.bits_per_sample = value;
      } else {
        options->format.channels = value;
      }
    } else if (arg == "--like" || arg == "--list") {
      if (++i == arguments.size()) {
        *error = arg + (arg == "--like" ? " needs a bank" : " needs a list");
        return Command::kBad;
      }
      (arg == "--like" ? options->like : options->list) = arguments[i];
    } else {
      *error = "unknown option '" + arg + "'";
      return Command::kBad;
    }
  }
  const PcmFormat& format = options->format;
  if (options->like.empty() &&
      (format.sample_rate == 0 || format.bits_per_sample == 0 ||
       format.channels == 0)) {
    *error = "say what to fit to: -r, -b and -c, or --like BANK";
    return Command::kBad;
  }
  if (!options->list.empty()) {
    if (operands.empty()) return Command::kFit;
    *error =
        "--list fits the clips that the list names, not '" + operands[0] + "'";
    return Command::kBad;
  }
  if (operands.empty() || operands.size() > 2) {
    *error = operands.empty() ? "no clip named" : "too many operands";
    return Command::kBad;
  }
  options->input = operands[0];
  if (operands.size() == 2) options->output = operands[1];
  return Command::kFit;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpSignals();
  Console console("sonafit");
  FitOptions options;
  std::string error;
  const std::vector<std::string> arguments = CommandLine(argc, argv);
  const ExplorerStart explorer("sonafit", arguments, ConsoleIsOwnWindow());
  switch (ParseOptions(arguments, &options, &error)) {
    case Command::kHelp:
      console.Print(std::string(kUsage) + "\n" + kHelpText);
      return console.Finish(kFitDone, kFitFatal);
    case Command::kVersion:
      console.Print("sonafit " SONABIND_VERSION "\n");
      return console.Finish(kFitDone, kFitFatal);
    case Command::kBad:
      console.Warn(error);
      WarnUsage(kUsage);
      return console.Finish(kFitUsage, kFitFatal);
    case Command::kFit:
      break;
  }
  const int status = Fit(options, &console, &error);
  if (status != kFitDone) console.Warn(error);
  return console.Finish(status, kFitFatal);
}

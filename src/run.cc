#include "run.h"

#include <new>
#include <string>

#include "bank_format.h"
#include "bank_writer.h"
#include "clip_file.h"
#include "console.h"
#include "host.h"
#include "list_reader.h"
#include "name_match.h"
#include "replacement_file.h"

namespace {

constexpr char kUsage[] =
    "Sonabind v1.0\n"
    "usage: sonabind <wavlistfile>\n"
    "\n"
    "The WAV list file should contain the names of all the\n"
    "WAV files to mash, one name per line\n";

// Packs the clips that the list names into MORSE.DAT, which is replaced only
// if the run gets to its end. kExitFatal with *error set on a failure of
// the list or the bank.
int Build(const std::string& list_path, Console* console, std::string* error) {
  NameMatcher matcher;
  ListReader list;
  std::string note;
  const bool opened = OpenList(&matcher, list_path, &list, &note, error);
  if (!note.empty()) Warn(*console, note);
  if (!opened) return kExitFatal;
  ReplacementFile bank;
  if (!CreateReplacement(kBankFileName, BankOptions(), &bank, error)) {
    return kExitFatal;
  }
  std::string clip_name;
  std::string file_name;
  ClipFileReport read;
  int status = kExitAllStored;
  ListStatus line;
  while ((line = ReadClipName(&list, &clip_name, error)) == ListStatus::kName) {
    file_name.assign(clip_name).append(kWavSuffix);
    // Read straight into the bank's buffer, behind the record's count.
    unsigned char* clip = ClipRoom(&bank, error);
    if (clip == nullptr) return kExitFatal;
    const ClipStatus outcome =
        ReadClip(&matcher, file_name, clip, kMaxClipSize, &read);
    if (!read.note.empty()) Warn(*console, read.note);
    if (read.file_size > read.size) {
      Warn(*console, "'" + file_name + "' holds " +
                         std::to_string(read.file_size) +
                         " bytes; only the first " + std::to_string(read.size) +
                         " are stored");
    }
    if (outcome == ClipStatus::kNotFound) {
      Print(console, "Couldn't find " + Shown(*console, file_name) + "!\n");
      status = kExitStoppedAtClip;
      break;
    }
    if (outcome == ClipStatus::kUnreadable) {
      Print(console, "Couldn't read " + Shown(*console, file_name) + "!\n");
      status = kExitStoppedAtClip;
      break;
    }
    AppendClipInRoom(&bank, read.size);
  }
  if (line == ListStatus::kError) return kExitFatal;
  if (CommitReplacement(&bank, &note, error) != CommitStatus::kCommitted) {
    return kExitFatal;
  }
  if (!note.empty()) Warn(*console, note);
  Print(console, "Ok.\n");
  return status;
}

// What a request for help or the version prints, or nullptr for a list.
const char* HelpText(const std::string& argument) {
  if (argument == "-h" || argument == "--help" || argument == "/?") {
    return kUsage;
  }
  if (argument == "--version") return "sonabind " SONABIND_VERSION "\n";
  return nullptr;
}

// True when a list file of that name can be found, as Build would find it.
bool ListFileExists(const std::string& path) {
  NameMatcher matcher;
  int error_number = 0;
  std::string note;
  return static_cast<bool>(OpenDosName(&matcher, path, &error_number, &note));
}

}  // namespace

int RunSonabind(int argc, const char* const* argv) {
  SetUpSignals();
  Console console{"sonabind"};
  if (argc <= 1) {
    Print(&console, kUsage);
    return Finish(&console, kExitUsage, kExitFatal);
  }
  // A file of that name is still a list; only without one is it a request.
  const char* help = HelpText(argv[1]);
  if (help != nullptr && !ListFileExists(argv[1])) {
    Print(&console, help);
    return Finish(&console, kExitHelp, kExitFatal);
  }
  std::string error;
  int status = kExitFatal;
  try {
    status = Build(argv[1], &console, &error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";  // the bank is left as it was
  }
  if (status == kExitFatal) Warn(console, error);
  return Finish(&console, status, kExitFatal);
}

#include "run.h"

#include <string>
#include <vector>

#include "bank_format.h"
#include "bank_writer.h"
#include "clip_file.h"
#include "console.h"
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
  ListReader list;
  if (!OpenList(list_path, &list, error)) return kExitFatal;
  ReplacementFile bank;
  if (!CreateReplacement(kBankFileName, ReplaceOptions(), &bank, error)) {
    return kExitFatal;
  }
  // Taken once and reused for every clip.
  std::vector<unsigned char> clip(kMaxClipSize);
  NameMatcher matcher;
  std::string clip_name;
  ClipRead read;
  int status = kExitAllStored;
  ListStatus line;
  while ((line = ReadClipName(&list, &clip_name, error)) == ListStatus::kName) {
    const std::string file_name = WavFileName(clip_name);
    const ClipStatus outcome = ReadClip(&matcher, file_name, &clip, &read);
    if (!read.note.empty()) Warn(*console, read.note);
    if (read.file_size > read.size) {
      Warn(*console, "'" + file_name + "' holds " +
                         std::to_string(read.file_size) +
                         " bytes; only the first " + std::to_string(read.size) +
                         " are stored");
    }
    if (outcome == ClipStatus::kNotFound) {
      Print(console, "Couldn't find " + file_name + "!\n");
      status = kExitStoppedAtClip;
      break;
    }
    if (outcome == ClipStatus::kUnreadable) {
      Print(console, "Couldn't read " + file_name + "!\n");
      status = kExitStoppedAtClip;
      break;
    }
    if (!AppendClipRecord(&bank, clip.data(), read.size, error)) {
      return kExitFatal;
    }
  }
  if (line == ListStatus::kError) return kExitFatal;
  std::string note;
  if (CommitReplacement(&bank, &note, error) != CommitStatus::kCommitted) {
    return kExitFatal;
  }
  if (!note.empty()) Warn(*console, note);
  Print(console, "Ok.\n");
  return status;
}

}  // namespace

int RunSonabind(int argc, const char* const* argv) {
  Console console{"sonabind"};
  if (argc <= 1) {
    Print(&console, kUsage);
    return Finish(&console, kExitUsage, kExitFatal);
  }
  std::string error;
  const int status = Build(argv[1], &console, &error);
  if (status == kExitFatal) Warn(console, error);
  return Finish(&console, status, kExitFatal);
}

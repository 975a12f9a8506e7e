#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bank_writer.h"
#include "clip_file.h"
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

// Standard output carries the run's own texts only. Every write is checked;
// the first failure is kept and decides the exit status at the end.
struct Output {
  int error = 0;
};

void Print(Output* output, const std::string& text) {
  if (std::fputs(text.c_str(), stdout) == EOF && output->error == 0) {
    output->error = errno;
  }
}

void Warn(const std::string& message) {
  std::fprintf(stderr, "sonabind: %s\n", message.c_str());
}

int Finish(Output* output, int status) {
  if (std::fflush(stdout) != 0 && output->error == 0) output->error = errno;
  if (std::fclose(stdout) != 0 && output->error == 0) output->error = errno;
  if (output->error != 0) {
    Warn(std::string("cannot write standard output: ") +
         std::strerror(output->error));
    return kExitFatal;
  }
  return status;
}

// Packs the clips that the list names into MORSE.DAT, which is replaced only
// if the run gets to its end. kExitFatal with *error set on a failure of
// the list or the bank.
int Build(const std::string& list_path, Output* output, std::string* error) {
  ListReader list;
  if (!OpenList(list_path, &list, error)) return kExitFatal;
  ReplacementFile bank;
  if (!CreateReplacement(kBankFileName, &bank, error)) return kExitFatal;
  // Taken once and reused for every clip.
  std::vector<unsigned char> clip(kMaxClipSize);
  NameMatcher matcher;
  std::string clip_name;
  std::string note;
  int status = kExitAllStored;
  ListStatus line;
  while ((line = ReadClipName(&list, &clip_name, error)) == ListStatus::kName) {
    const std::string file_name = WavFileName(clip_name);
    std::size_t size = 0;
    const ClipStatus read = ReadClip(&matcher, file_name, &clip, &size, &note);
    if (!note.empty()) Warn(note);
    if (read == ClipStatus::kNotFound) {
      Print(output, "Couldn't find " + file_name + "!\n");
      status = kExitStoppedAtClip;
      break;
    }
    if (read == ClipStatus::kUnreadable) {
      Print(output, "Couldn't read " + file_name + "!\n");
      status = kExitStoppedAtClip;
      break;
    }
    if (!AppendClipRecord(&bank, clip.data(), size, error)) return kExitFatal;
  }
  if (line == ListStatus::kError) return kExitFatal;
  if (!CommitReplacement(&bank, error)) return kExitFatal;
  Print(output, "Ok.\n");
  return status;
}

}  // namespace

int RunSonabind(int argc, const char* const* argv) {
  Output output;
  if (argc <= 1) {
    Print(&output, kUsage);
    return Finish(&output, kExitUsage);
  }
  std::string error;
  const int status = Build(argv[1], &output, &error);
  if (status == kExitFatal) Warn(error);
  return Finish(&output, status);
}

/*
 * Reads a list of clip names and packs the named files into a bank, through a BankSink that takes
 * the records and a MessageSink that takes the words for the user. Build wraps Pack to turn
 * exhausted memory into an ordinary failure. Bank calls run in a fixed order: Create, then
 * ClipRoom and AppendClipInRoom for each stored clip, then Commit.
 */
#include "sonabind.h"

#include <new>
#include <string>

#include "bank_format.h"
#include "clip_file.h"
#include "list_reader.h"
#include "name_match.h"

namespace {

// Build, but for running out of memory.
int Pack(const std::string& list_path, BankSink* bank, MessageSink* messages,
         std::string* error) {
  NameMatcher matcher;
  ListReader list;
  std::string note;
  const bool opened = OpenList(&matcher, list_path, &list, &note, error);
  if (!note.empty()) messages->Warn(note);
  // The list is opened first, so one that can't be opened never gets as far as Create.
  if (!opened || !bank->Create(error)) return kExitFatal;
  std::string clip_name;
  std::string file_name;
  ClipFileReport read;
  int status = kExitAllStored;
  ListStatus line;
  while ((line = ReadClipName(&list, &clip_name, error)) == ListStatus::kName) {
    WavFileName(clip_name, &file_name);
    // Read straight into the bank's buffer, behind the record's count.
    unsigned char* clip = bank->ClipRoom(error);
    if (clip == nullptr) return kExitFatal;
    const ClipStatus outcome =
        ReadClip(&matcher, file_name, clip, kMaxClipSize, &read);
    if (!read.note.empty()) messages->Warn(read.note);
    if (read.file_size > read.size) {
      messages->Warn("'" + file_name + "' holds " +
                     std::to_string(read.file_size) +
                     " bytes; only the first " + std::to_string(read.size) +
                     " are stored");
    }
    if (outcome == ClipStatus::kNotFound) {
      messages->Print("Couldn't find " + messages->Shown(file_name) + "!\n");
      status = kExitStoppedAtClip;
      break;
    }
    if (outcome == ClipStatus::kUnreadable) {
      messages->Print("Couldn't read " + messages->Shown(file_name) + "!\n");
      status = kExitStoppedAtClip;
      break;
    }
    // Only this call adds the record; a clip that ends the loop above is never counted.
    bank->AppendClipInRoom(read.size);
  }
  // After a break line is still kName, so the clips before the failed one are committed and status
  // stays kExitStoppedAtClip.
  if (line == ListStatus::kError || !bank->Commit(&note, error)) {
    return kExitFatal;
  }
  if (!note.empty()) messages->Warn(note);
  messages->Print("Ok.\n");
  return status;
}

}  // namespace

int Build(const std::string& list_path, BankSink* bank, MessageSink* messages,
          std::string* error) {
  try {
    return Pack(list_path, bank, messages, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";  // the bank is left as it was
    return kExitFatal;
  }
}

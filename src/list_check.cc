#include "list_check.h"

#include <algorithm>

#include "bank_format.h"
#include "clip_file.h"

namespace {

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

// Reads the WAV file that the list names into the check's buffer, found as
// sonabind would find it; *size gets the bytes read.
ClipStatus ReadListedClip(ListCheck* check, const std::string& file_name,
                          std::size_t* size, std::vector<std::string>* notes) {
  ClipFileReport read;
  const ClipStatus outcome = ReadClip(
      &check->matcher, file_name,
      reinterpret_cast<unsigned char*>(check->clip.get()), kMaxClipSize, &read);
  if (!read.note.empty()) notes->push_back(read.note);
  *size = read.size;
  return outcome;
}

}  // namespace

bool StartListCheck(const std::string& path, ListCheck* check,
                    std::vector<std::string>* notes, std::string* error) {
  std::string note;
  const bool opened =
      OpenList(&check->matcher, path, &check->list, &note, error);
  if (!note.empty()) notes->push_back(note);
  if (opened) check->clip = NewAlignedBlock(kMaxClipSize);
  return opened;
}

ListStatus CheckRecord(ListCheck* check, const ClipRecord& record,
                       std::string* name, std::vector<std::string>* notes,
                       std::string* error) {
  if (check->ended) return ListStatus::kEnd;
  const ListStatus line = ReadClipName(&check->list, name, error);
  if (line == ListStatus::kError) return line;
  if (line == ListStatus::kEnd) {
    check->ended = true;
    if (check->difference.empty()) {
      check->difference =
          RecordName(record.number) + " is extra: the list ends before it";
    }
    return line;
  }
  if (!check->difference.empty()) return line;
  const std::string file_name = WavFileName(*name);
  std::size_t size = 0;
  const ClipStatus outcome = ReadListedClip(check, file_name, &size, notes);
  std::string difference;
  if (outcome == ClipStatus::kNotFound) {
    difference = "cannot find '" + file_name + "'";
  } else if (outcome == ClipStatus::kUnreadable) {
    difference = "its WAV file cannot be read";
  } else {
    difference = Difference(
        record, reinterpret_cast<const unsigned char*>(check->clip.get()),
        size);
    if (!difference.empty()) {
      difference = "differs from '" + file_name + "': " + difference;
    }
  }
  if (!difference.empty()) {
    check->difference =
        RecordName(record.number) + " (" + *name + "): " + difference;
  }
  return line;
}

bool FinishListCheck(ListCheck* check, std::uint64_t records,
                     std::vector<std::string>* notes, std::string* error) {
  if (check->ended || !check->difference.empty()) return true;
  std::string name;
  const ListStatus line = ReadClipName(&check->list, &name, error);
  if (line == ListStatus::kError) return false;
  if (line == ListStatus::kEnd) return true;
  const std::string file_name = WavFileName(name);
  // sonabind stops at a file that it can't find, so a bank that ends there
  // is what it wrote; the list still names a file that is not there.
  std::size_t size = 0;
  const ClipStatus outcome = ReadListedClip(check, file_name, &size, notes);
  const std::string where =
      "the bank ends before " + RecordName(records + 1) + " (" + name + ")";
  check->difference =
      outcome == ClipStatus::kNotFound
          ? where + ": cannot find '" + file_name + "', where sonabind stops"
          : where + ", which the list names";
  return true;
}

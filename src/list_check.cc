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
                          std::size_t* size, Findings* findings) {
  ClipFileReport read;
  const ClipStatus outcome = ReadClip(
      &check->matcher, file_name,
      reinterpret_cast<unsigned char*>(check->clip.get()), kMaxClipSize, &read);
  if (!read.note.empty()) findings->Note(read.note);
  *size = read.size;
  return outcome;
}

// Tells the first difference between the bank and the list; later records
// are not compared.
void Differs(ListCheck* check, const std::string& difference,
             Findings* findings) {
  check->differed = true;
  findings->Problem(difference);
}

}  // namespace

bool StartListCheck(const std::string& path, ListCheck* check,
                    Findings* findings, std::string* error) {
  std::string note;
  const bool opened =
      OpenList(&check->matcher, path, &check->list, &note, error);
  if (!note.empty()) findings->Note(note);
  if (opened) check->clip = NewAlignedBlock(kMaxClipSize);
  return opened;
}

ListStatus CheckRecord(ListCheck* check, const ClipRecord& record,
                       std::string* name, Findings* findings,
                       std::string* error) {
  if (check->ended) return ListStatus::kEnd;
  const ListStatus line = ReadClipName(&check->list, name, error);
  if (line == ListStatus::kError) return line;
  if (line == ListStatus::kEnd) {
    check->ended = true;
    if (!check->differed) {
      Differs(check,
              RecordName(record.number) + " is extra: the list ends before it",
              findings);
    }
    return line;
  }
  if (check->differed) return line;
  const std::string file_name = WavFileName(*name);
  std::size_t size = 0;
  const ClipStatus outcome = ReadListedClip(check, file_name, &size, findings);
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
    Differs(check,
            RecordName(record.number) + " (" + *name + "): " + difference,
            findings);
  }
  return line;
}

bool FinishListCheck(ListCheck* check, std::uint64_t records,
                     Findings* findings, std::string* error) {
  if (check->ended || check->differed) return true;
  std::string name;
  const ListStatus line = ReadClipName(&check->list, &name, error);
  if (line == ListStatus::kError) return false;
  if (line == ListStatus::kEnd) return true;
  const std::string file_name = WavFileName(name);
  // sonabind stops at a file that it can't find, so a bank that ends there
  // is what it wrote; the list still names a file that is not there.
  std::size_t size = 0;
  const ClipStatus outcome = ReadListedClip(check, file_name, &size, findings);
  const std::string where =
      "the bank ends before " + RecordName(records + 1) + " (" + name + ")";
  Differs(
      check,
      outcome == ClipStatus::kNotFound
          ? where + ": cannot find '" + file_name + "', where sonabind stops"
          : where + ", which the list names",
      findings);
  return true;
}

#include "list_check.h"

#include <algorithm>

#include "core/bank_format.h"
#include "core/clip_file.h"

namespace {

// How a record differs from the size bytes read from its file, named
// file_name, or "" when it holds them.
std::string Difference(const ClipRecord& record, const unsigned char* clip,
                       std::size_t size, const std::string& file_name) {
  const std::string sizes = "'" + file_name + "' holds " +
                            std::to_string(size) + " bytes, the record " +
                            std::to_string(record.size);
  const std::size_t common = std::min(record.size, size);
  const auto differ = std::mismatch(record.data, record.data + common, clip);
  if (differ.first != record.data + common) {
    return sizes + "; they first differ at byte " +
           std::to_string(differ.first - record.data);
  }
  if (record.size != size) {
    return sizes + "; the first " + std::to_string(common) + " are the same";
  }
  return "";
}

// The next clip of the list and its file's first bytes, found as sonabind
// would find it; its note goes to findings.
ListStatus NextClip(ListCheck* check, Findings* findings, std::string* error) {
  const ListStatus line = check->clips->Next(
      reinterpret_cast<unsigned char*>(check->room.get()), &check->clip, error);
  if (line == ListStatus::kName && !check->clip.read.note.empty()) {
    findings->Note(check->clip.read.note);
  }
  return line;
}

// "record 4 (CLIPS\DIT)" or, where the list has no name left, "record 4".
std::string Labelled(std::uint64_t number, const std::string* name) {
  return RecordName(number) + (name != nullptr ? " (" + *name + ")" : "");
}

}  // namespace

bool StartListCheck(const std::string& path, ListCheck* check,
                    Findings* findings, std::string* error) {
  std::string note;
  const bool opened =
      OpenList(&check->matcher, path, &check->list, &note, error);
  if (!note.empty()) findings->Note(note);
  if (!opened || !ReadListStart(&check->list, error)) return false;
  const std::string kind = NoListKind(check->list);
  if (!kind.empty()) {
    *error = "'" + path + "' is " + kind +
             ", not a list: name the bank first, then its list";
    return false;
  }
  check->room = NewAlignedBlock(kMaxClipSize);
  check->clips = std::make_unique<ClipStream>(&check->list, &check->matcher);
  return true;
}

ListStatus CheckRecord(ListCheck* check, const ClipRecord& record,
                       std::string* name, ListVerdict* verdict,
                       Findings* findings, std::string* error) {
  *verdict = ListVerdict::kExtra;
  const ListStatus line =
      check->ended ? ListStatus::kEnd : NextClip(check, findings, error);
  if (line == ListStatus::kError) return line;
  if (line == ListStatus::kEnd) {
    check->ended = true;
    if (check->extra++ == 0) check->first_extra = record.number;
    return line;
  }
  *name = check->clip.clip_name;
  const std::string& file_name = check->clip.file_name;
  const std::size_t size = check->clip.read.size;
  const ClipStatus outcome = check->clip.status;
  std::string difference;
  if (outcome == ClipStatus::kNotFound) {
    *verdict = ListVerdict::kMissing;
    difference = "cannot find '" + file_name + "'";
  } else if (outcome == ClipStatus::kUnreadable) {
    *verdict = ListVerdict::kMissing;
    difference = "its WAV file cannot be read";
  } else {
    difference = Difference(
        record, reinterpret_cast<const unsigned char*>(check->room.get()), size,
        file_name);
    *verdict = difference.empty() ? ListVerdict::kSame : ListVerdict::kDiffers;
  }
  if (!difference.empty()) {
    findings->Problem(Labelled(record.number, name) + ": " + difference);
  }
  return line;
}

bool FinishListCheck(ListCheck* check, std::uint64_t records,
                     Findings* findings, std::string* error) {
  if (check->extra == 1) {
    findings->Problem(RecordName(check->first_extra) +
                      " is extra: the list ends before it");
  } else if (check->extra > 1) {
    findings->Problem("records " + std::to_string(check->first_extra) + " to " +
                      std::to_string(check->first_extra + check->extra - 1) +
                      " are extra: the list ends before them");
  }
  if (check->ended) return true;
  ListStatus line = NextClip(check, findings, error);
  if (line == ListStatus::kError) return false;
  if (line == ListStatus::kEnd) return true;
  const ListedClip& clip = check->clip;
  // sonabind stops at a file that it can't find, so a bank that ends there
  // is what it wrote; the list still names a file that is not there.
  const std::string where =
      "the bank ends before " + Labelled(records + 1, &clip.clip_name);
  if (clip.status == ClipStatus::kNotFound) {
    findings->Problem(where + ": cannot find '" + clip.file_name +
                      "', where sonabind stops");
    return true;
  }
  std::uint64_t more = 0;
  std::string rest;
  while ((line = check->clips->NextName(&rest, error)) == ListStatus::kName) {
    ++more;
  }
  if (line == ListStatus::kError) return false;
  findings->Problem(where + ", which the list names" +
                    (more == 0 ? std::string()
                               : "; the list names " + std::to_string(more) +
                                     " more after it"));
  return true;
}

/*
 * Walks through a bank's records and the names of its list in step, and tells findings where a
 * record and its WAV file disagree. StartListCheck must succeed first, as it opens the list and
 * allocates the one clip buffer that later reads overwrite; then CheckRecord takes the records in
 * bank order, one list name each, and FinishListCheck runs last. The ListCheck carries the place
 * in the list and the count of records past its end. A difference is a finding, not a failure:
 * only trouble with the list itself is reported through error.
 */
#include "list_check.h"

#include <algorithm>

#include "bank_format.h"
#include "clip_file.h"

namespace {

// How a record differs from the size bytes read from its file, named
// file_name, or "" when it holds them.
std::string Difference(const ClipRecord& record, const unsigned char* clip,
                       std::size_t size, const std::string& file_name) {
  const std::string sizes = "'" + file_name + "' holds " +
                            std::to_string(size) + " bytes, the record " +
                            std::to_string(record.size);
  // Only the shared length is compared, so a difference in size alone is told apart from changed
  // bytes. With a 100-byte record and a 120-byte file whose start matches, the text ends in "the
  // first 100 are the same". Positions count from 0.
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
  if (opened) check->clip = NewAlignedBlock(kMaxClipSize);
  return opened;
}

// kName means that the record had a name, even if its clip is missing or differs; the verdict
// tells which. An empty line in the list is a name too and takes up a record. After the list has
// ended, it isn't read again and *name keeps its old value.
ListStatus CheckRecord(ListCheck* check, const ClipRecord& record,
                       std::string* name, ListVerdict* verdict,
                       Findings* findings, std::string* error) {
  *verdict = ListVerdict::kExtra;
  const ListStatus line =
      check->ended ? ListStatus::kEnd : ReadClipName(&check->list, name, error);
  if (line == ListStatus::kError) return line;
  if (line == ListStatus::kEnd) {
    check->ended = true;
    // Extra records are only counted here; FinishListCheck tells them as one problem. A
    // first_extra of 4 and an extra of 2 give "records 4 to 5".
    if (check->extra++ == 0) check->first_extra = record.number;
    return line;
  }
  const std::string file_name = WavFileName(*name);
  std::size_t size = 0;
  const ClipStatus outcome = ReadListedClip(check, file_name, &size, findings);
  std::string difference;
  if (outcome == ClipStatus::kNotFound) {
    *verdict = ListVerdict::kMissing;
    difference = "cannot find '" + file_name + "'";
  } else if (outcome == ClipStatus::kUnreadable) {
    *verdict = ListVerdict::kMissing;
    difference = "its WAV file cannot be read";
  } else {
    difference = Difference(
        record, reinterpret_cast<const unsigned char*>(check->clip.get()), size,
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
  std::string name;
  // One more name is read to see whether the list and the bank end together.
  ListStatus line = ReadClipName(&check->list, &name, error);
  if (line == ListStatus::kError) return false;
  if (line == ListStatus::kEnd) return true;
  const std::string file_name = WavFileName(name);
  // sonabind stops at a file that it can't find, so a bank that ends there
  // is what it wrote; the list still names a file that is not there.
  std::size_t size = 0;
  const ClipStatus outcome = ReadListedClip(check, file_name, &size, findings);
  const std::string where =
      "the bank ends before " + Labelled(records + 1, &name);
  if (outcome == ClipStatus::kNotFound) {
    findings->Problem(where + ": cannot find '" + file_name +
                      "', where sonabind stops");
    return true;
  }
  std::uint64_t more = 0;
  std::string rest;
  // The first name without a record is in the message already, so only the rest are counted. A
  // bank of 3 records and a list of 6 names give "2 more after it".
  while ((line = ReadClipName(&check->list, &rest, error)) ==
         ListStatus::kName) {
    ++more;
  }
  if (line == ListStatus::kError) return false;
  findings->Problem(where + ", which the list names" +
                    (more == 0 ? std::string()
                               : "; the list names " + std::to_string(more) +
                                     " more after it"));
  return true;
}

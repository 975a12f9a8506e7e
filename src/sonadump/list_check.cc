#include "list_check.h"

#include <algorithm>
#include <memory>

#include "core/bank_format.h"
#include "core/byte_source.h"
#include "core/clip_file.h"
#include "core/counted.h"
#include "core/list_open.h"
#include "extract.h"
#include "frontend/words.h"

namespace {

// The folder that the advice to take a bank's copies back names.
constexpr char kCopiesFolder[] = "FROMBANK";

// How a record differs from the size bytes read from its file, named
// file_name, or "" when it holds them; *cut is set where the file holds
// the record's first bytes and fewer: it was emptied or cut since.
std::string Difference(const ClipRecord& record, const unsigned char* clip,
                       std::size_t size, const std::string& file_name,
                       bool* cut) {
  *cut = false;
  const std::string sizes = "'" + file_name + "' holds " +
                            std::to_string(size) + " bytes, the record " +
                            std::to_string(record.size);
  const std::size_t common = std::min(record.size, size);
  const auto differ = std::mismatch(record.data, record.data + common, clip);
  if (differ.first != record.data + common) {
    return sizes + "; they first differ at byte " +
           std::to_string(differ.first - record.data);
  }
  if (record.size > size) {
    *cut = true;
    return sizes + "; the first " + std::to_string(common) +
           " are the same: the bank holds " +
           std::to_string(record.size - size) +
           " bytes of it that the file no longer has";
  }
  if (record.size != size) {
    return sizes + "; the first " + std::to_string(common) + " are the same";
  }
  return "";
}

// The next clip of the list and its file's first bytes, found as sonabind
// would find it; its note goes to findings, but for a clip not found, whose
// record's difference says it (WhyNotFound).
ListStatus NextClip(ListCheck* check, Findings* findings, std::string* error) {
  const ListStatus line = check->clips->Next(
      reinterpret_cast<unsigned char*>(check->room.get()), &check->clip, error);
  if (line == ListStatus::kName && !check->clip.read.note.empty() &&
      check->clip.status != ClipStatus::kNotFound) {
    findings->Note(check->clip.read.note);
  }
  return line;
}

// The lines of a rebuild's stops told at most.
constexpr std::size_t kUnpackableLinesTold = 3;

// Takes note of the line of the clip in hand, which a rebuild can't pack.
void CountUnpackable(ListCheck* check) {
  if (check->unpackable++ < kUnpackableLinesTold) {
    check->unpackable_lines.push_back(check->clip.line);
  }
}

// "line 20", "lines 5, 7 and 20", "lines 5, 7, 20 and 2 more".
std::string Lines(const ListCheck& check) {
  const std::vector<std::uint64_t>& lines = check.unpackable_lines;
  std::string text = lines.size() == 1 ? "line " : "lines ";
  const std::uint64_t more = check.unpackable - lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += i + 1 == lines.size() && more == 0 ? " and " : ", ";
    text += std::to_string(lines[i]);
  }
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text;
}

}  // namespace

std::string LabelledRecord(std::uint64_t number, const std::string* name) {
  return RecordName(number) +
         (name != nullptr && !name->empty() ? " (" + *name + ")" : "");
}

bool StartListCheck(const std::string& path, RunFiles* files, ListCheck* check,
                    Findings* findings, std::string* error,
                    const std::string* bytes) {
  std::string note;
  FileKind kind = FileKind::kMaybeList;
  ListOpened opened = ListOpened::kOpened;
  if (bytes != nullptr) {
    StartList(std::make_unique<MemorySource>(*bytes), path, &check->list);
    if (!ReadListStart(&check->list, error)) return false;
    kind = NoListKind(check->list);
  } else {
    opened = OpenRunList(&check->matcher, path, files, &check->list, &note,
                         &kind, error);
  }
  if (!note.empty()) findings->Note(note);
  if (opened == ListOpened::kFailed) return false;
  if (kind != FileKind::kMaybeList) {
    *error = Say(
        "'{file}' is {kind}, not a list: name the bank first, then its list",
        {{"file", path}, {"kind", KindWords(kind)}});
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
    ++check->differing;
    return line;
  }
  *name = check->clip.clip_name;
  const std::string& file_name = check->clip.file_name;
  const std::size_t size = check->clip.read.size;
  const ClipStatus outcome = check->clip.status;
  std::string difference;
  if (outcome == ClipStatus::kNotFound) {
    *verdict = ListVerdict::kMissing;
    difference = WhyNotFound(check->list, check->clip, &check->matcher,
                             findings->sink());
    CountUnpackable(check);
  } else if (outcome == ClipStatus::kUnreadable) {
    *verdict = ListVerdict::kMissing;
    difference = "its WAV file cannot be read";
    CountUnpackable(check);
  } else {
    bool cut = false;
    difference = Difference(
        record, reinterpret_cast<const unsigned char*>(check->room.get()), size,
        file_name, &cut);
    *verdict = difference.empty() ? ListVerdict::kSame : ListVerdict::kDiffers;
    if (cut && check->cut++ == 0) {
      check->first_cut = record.number;
      check->first_cut_file = file_name;
      check->first_cut_name = *name;
      check->first_cut_size = size;
      check->first_cut_held = record.size;
    }
  }
  if (!difference.empty()) {
    ++check->differing;
    findings->Problem(LabelledRecord(record.number, name) + ": " + difference);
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
  // The names past the bank's end are looked for, as a rebuild would.
  const ListedClip& clip = check->clip;
  const std::string where =
      "the bank ends before " + LabelledRecord(records + 1, &clip.clip_name);
  const bool found = clip.status == ClipStatus::kRead;
  std::string first;
  if (found) {
    first = where + ", which the list names";
  } else {
    CountUnpackable(check);
    // sonabind stops at a file that it can't find, so a bank that ends
    // there is what it wrote; the list still names a file that is not there.
    first =
        where + ", where sonabind stops: " +
        (clip.status == ClipStatus::kNotFound
             ? WhyNotFound(check->list, clip, &check->matcher, findings->sink())
             : "its WAV file cannot be read");
  }
  std::uint64_t more = 0;
  while ((line = NextClip(check, findings, error)) == ListStatus::kName) {
    ++more;
    if (check->clip.status != ClipStatus::kRead) CountUnpackable(check);
  }
  if (line == ListStatus::kError) return false;
  check->beyond = 1 + more;
  findings->Problem(first + (more == 0 || !found
                                 ? std::string()
                                 : "; the list names " + std::to_string(more) +
                                       " more after it"));
  return true;
}

std::string ListVerdictLine(const ListCheck& check, std::uint64_t records,
                            const std::string& list_name,
                            const std::string& bank_name) {
  if (check.differing == 0 && check.beyond == 0) {
    if (check.ends_inside == 0) {
      return "the bank matches " + list_name + " (" + Clips(records) + ")";
    }
    // The whole records match, but the bytes after them are none.
    return "the bank's " + Clips(records) +
           (records == 1 ? " matches " : " match ") + list_name +
           ", but it ends inside " + RecordName(check.ends_inside) +
           ": run sonabind " + list_name + " to rebuild it";
  }
  std::string verdict;
  if (check.differing == 0) {
    verdict = "the bank holds the first " + std::to_string(records) +
              " of the " + Clips(records + check.beyond) + " that " +
              list_name + " names";
  } else {
    verdict =
        std::to_string(check.differing) + " of " + std::to_string(records) +
        (records == 1 ? " record" : " records") +
        (check.differing == 1 ? " differs" : " differ") + " from " + list_name;
    if (check.beyond > 0) {
      verdict += ", which names " + std::to_string(check.beyond) + " more";
    }
  }
  // A rebuild that would lose the bank's bytes of a clip is never advised
  // alone: the bank's copy comes first.
  if (check.cut > 0) {
    const std::string extracted = ExtractedClipName(
        check.first_cut_name, check.first_cut, check.matcher.code_page);
    verdict += "; " + RecordName(check.first_cut) + " holds " +
               std::to_string(check.first_cut_held) + " bytes of '" +
               check.first_cut_file + "', which holds " +
               std::to_string(check.first_cut_size) + " now" +
               (check.cut > 1 ? " (and " + std::to_string(check.cut - 1) +
                                    " more records likewise)"
                              : "") +
               ": sonadump -x " + kCopiesFolder + " " + bank_name + " " +
               list_name + " takes the bank's copies back (as " +
               kCopiesFolder + "/" + extracted + ")";
    if (check.unpackable == 0) {
      return verdict + ", and sonabind " + list_name +
             " rebuilds the bank, keeping this one as MORSE.BAK";
    }
  }
  // A rebuild is advised only where it packs every name.
  if (check.unpackable == 0) {
    return verdict + ": run sonabind " + list_name + " to rebuild it";
  }
  const std::uint64_t stop = check.unpackable_lines.front();
  return verdict + "; sonabind " + list_name + " would stop at line " +
         std::to_string(stop) + " and keep " +
         (stop == 1 ? "no clip" : Clips(stop - 1)) + ": mend " + Lines(check) +
         " first";
}

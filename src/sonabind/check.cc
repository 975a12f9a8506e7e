// sonabind --check: every name of a list found as a run would find it,
// each told in a row of a table, and a summary; nothing written.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/aligned_block.h"
#include "core/bank_format.h"
#include "core/bank_summary.h"
#include "core/byte_source.h"
#include "core/clip_stream.h"
#include "core/code_page.h"
#include "core/escape.h"
#include "core/list_reader.h"
#include "core/name_match.h"
#include "core/near_names.h"
#include "core/out_of_memory.h"
#include "core/utf8.h"
#include "core/wav_info.h"
#include "frontend/name_column.h"
#include "frontend/words.h"
#include "list_steps.h"
#include "sonabind.h"

namespace {

// The columns of --check's table, in order; the last one, the clip, is as
// wide as its text, and the names' is as wide as the longest name.
struct CheckColumn {
  const char* heading;
  std::size_t width;
  bool right_aligned;
};
enum CheckColumnIndex { kLineColumn, kNameColumn, kFileColumn, kBytesColumn };
constexpr CheckColumn kCheckColumns[] = {
    {"line", 4, true},
    {"name", kNarrowestNameColumn, false},
    {"file", 23, false},
    {"bytes", 5, true},
};
constexpr char kClipHeading[] = "clip";

// Puts text in the column, of width unless that is 0, aligned as it says,
// then two spaces; a text wider than its column pushes the rest of the row
// along.
void Cell(const std::string& text, CheckColumnIndex index, std::string* row,
          std::size_t width = 0) {
  const CheckColumn& column = kCheckColumns[index];
  if (width == 0) width = column.width;
  const std::size_t shown = TextWidth(text);
  const std::size_t pad = shown < width ? width - shown : 0;
  if (column.right_aligned) row->append(pad, ' ');
  row->append(text);
  if (!column.right_aligned) row->append(pad, ' ');
  row->append(2, ' ');
}

// The table's first line, with a name column of name_width.
std::string CheckHeader(std::size_t name_width) {
  std::string header;
  for (std::size_t i = 0; i < std::size(kCheckColumns); ++i) {
    const CheckColumn& column = kCheckColumns[i];
    const std::size_t width = i == kNameColumn ? name_width : column.width;
    header.append(column.heading);
    header.append(width - std::strlen(column.heading) + 2, ' ');
  }
  return header + kClipHeading + "\n";
}

// What --check's first walk of the list finds before any row is shown:
// the names' column, and the format that most clips found have.
struct CheckSurvey {
  std::size_t name_width = kNarrowestNameColumn;
  std::string common_format;  // "" where the clips found share one format
};

// What the rows of --check have counted, for its summary.
struct CheckCounts {
  std::uint64_t names = 0;
  std::uint64_t found = 0;
  std::uint64_t cut = 0;
  std::uint64_t damaged = 0;
  std::uint64_t odd = 0;
  std::uint64_t stop = 0;  // the line where a run stops, or 0
};

// The list in list_bytes, read as the run reads it.
void StartListOf(const std::string& list_bytes, const std::string& list_path,
                 ListReader* list) {
  StartList(std::make_unique<MemorySource>(list_bytes), list_path, list);
}

// Tells files of a clip read: false with *error set where it is standard
// output's or error's file, refused as a run refuses it; where it is the
// bank, *clash says that no run can write the bank, and the check goes on.
bool CheckClipRead(const ListedClip& clip, const ListReader& list,
                   RunFiles* files, std::string* clash, std::string* error) {
  std::string clashing;
  FileClash found;
  if (!clash->empty() || ReadsClip(clip, list, files, &found, &clashing)) {
    return true;
  }
  if (found.written.role != FileRole::kBankWritten) {
    *error = clashing;
    return false;
  }
  *clash = clashing;
  return true;
}

// Walks the list and its files once, telling nothing, for the survey; tells
// files of each clip read, as CheckClipRead does.
bool SurveyList(const std::string& list_bytes, const std::string& list_path,
                CodePage code_page, unsigned char* room, RunFiles* files,
                CheckSurvey* survey, std::string* clash, std::string* error) {
  NameMatcher matcher;
  matcher.code_page = code_page;
  ListReader list;
  StartListOf(list_bytes, list_path, &list);
  ClipStream clips(&list, &matcher);
  if (files->NeedsClipIdentities()) clips.IdentifyFiles();
  ListedClip clip;
  BankSummary formats;
  std::size_t widest = 0;
  ListStatus line;
  while ((line = clips.Next(room, &clip, error)) == ListStatus::kName) {
    const std::string shown =
        ShownName(clip.clip_name, code_page, list.looks_utf16);
    widest = std::max(widest, TextWidth(shown));
    if (clip.status != ClipStatus::kRead) continue;
    if (!CheckClipRead(clip, list, files, clash, error)) return false;
    ClipRecord record;
    record.number = clip.line;
    record.size = clip.read.size;
    const ClipInfo info = DescribeClip(room, clip.read.size);
    CountRecord(&formats, record, info, FormatName(info));
  }
  survey->name_width = NameColumnWidth(widest);
  if (formats.formats.size() > 1)
    survey->common_format = MostUsedFormat(formats);
  return line != ListStatus::kError;
}

// The row of a name whose file is found: what the file is, and the marks
// that sonadump would give its record.
void DescribeFound(const unsigned char* room, const ListedClip& clip,
                   const CheckSurvey& survey, CheckedName* row) {
  const ClipInfo info = DescribeClip(room, clip.read.size);
  row->found = true;
  row->path = clip.read.path;
  row->file_size = clip.read.file_size;
  row->format = FormatName(info);
  row->pcm = IsPcm(info);
  row->sample_rate = info.sample_rate;
  row->bits_per_sample = info.bits_per_sample;
  row->channels = info.channels;
  row->cut = clip.read.file_size > clip.read.size;
  row->problem = info.problem;
  row->odd =
      !survey.common_format.empty() && row->format != survey.common_format;
}

// The names near one that finds no file, offered as fixes: more than a
// message tells.
constexpr std::size_t kNearNamesOffered = 8;

// The walk that CheckNames and Check guard from running out of memory:
// every name found as a run would find it, each handed to take. The list
// is read once and walked twice: first for the survey, then for the rows.
int WalkNames(const std::string& list_path, CodePage code_page, BankSink* bank,
              const std::function<void(const CheckedName&)>& take,
              MessageSink* messages, std::string* clash, std::string* error) {
  // The files a run would read and write, as the run knows them.
  RunFiles files(messages);
  NameMatcher matcher;
  matcher.code_page = code_page;
  ListReader list;
  std::string list_bytes;
  if ((bank != nullptr && !bank->Plan(&files, false, error)) ||
      !OpenTheList(&matcher, list_path, &files, &list, messages, error) ||
      !ReadWholeList(&list, &list_bytes, error)) {
    return kExitFatal;
  }
  const AlignedBlock buffer = NewAlignedBlock(kMaxClipSize);
  auto* room = reinterpret_cast<unsigned char*>(buffer.get());
  CheckSurvey survey;
  // The survey reads every clip before a row is shown, so a clip that is
  // standard output's file is refused before a byte goes into it.
  if (!SurveyList(list_bytes, list_path, code_page, room, &files, &survey,
                  clash, error)) {
    return kExitFatal;
  }
  StartListOf(list_bytes, list_path, &list);
  ClipStream clips(&list, &matcher);
  if (files.NeedsClipIdentities()) clips.IdentifyFiles();
  ListedClip clip;
  std::uint64_t stop = 0;
  CheckedName row;
  ListStatus line;
  while ((line = clips.Next(room, &clip, error)) == ListStatus::kName) {
    row = CheckedName();
    row.line = clip.line;
    row.name = clip.clip_name;
    row.shown = ShownName(clip.clip_name, code_page, list.looks_utf16);
    row.name_width = survey.name_width;
    if (clip.status == ClipStatus::kRead) {
      if (!CheckClipRead(clip, list, &files, clash, error)) return kExitFatal;
      if (!clip.read.note.empty()) {
        messages->Warn(WhereInList(list, clip) + clip.read.note);
      }
      DescribeFound(room, clip, survey, &row);
    } else {
      // How the list was saved is told once, not for every name.
      row.why_not_found = list.looks_utf16 && stop != 0
                              ? "cannot find '" + clip.file_name + "'"
                              : WhyNotFound(list, clip, &matcher, *messages);
      row.near_names =
          NearClipNames(&matcher, clip.clip_name, kNearNamesOffered);
      if (stop == 0) stop = clip.line;
    }
    take(row);
  }
  if (line == ListStatus::kError) return kExitFatal;
  files.AllReadsKnown();
  return stop == 0 ? kExitAllStored : kExitStoppedAtClip;
}

// Appends the row of --check's table for name; counts what it shows.
void AppendCheckRow(const CheckedName& name, CheckCounts* counts,
                    std::string* row) {
  counts->names = name.line;
  Cell(std::to_string(name.line), kLineColumn, row);
  Cell(name.shown, kNameColumn, row, name.name_width);
  if (!name.found) {
    Cell("-", kFileColumn, row);
    Cell("-", kBytesColumn, row);
    row->append(Escaped(name.why_not_found));
    if (counts->stop == 0) counts->stop = name.line;
    return;
  }
  ++counts->found;
  Cell(Escaped(name.path), kFileColumn, row);
  Cell(std::to_string(name.file_size), kBytesColumn, row);
  row->append(name.format);
  if (name.cut) {
    ++counts->cut;
    row->append(", cut at ").append(std::to_string(kMaxClipSize));
  }
  if (!name.problem.empty()) {
    ++counts->damaged;
    row->append(", damaged: ").append(name.problem);
  }
  if (name.odd) {
    ++counts->odd;
    row->append(", odd format");
  }
}

// --check's last line.
std::string CheckSummary(const CheckCounts& counts) {
  std::string summary =
      std::to_string(counts.names) + (counts.names == 1 ? " name" : " names");
  if (counts.stop != 0) {
    return summary + ": " + std::to_string(counts.found) + " found, " +
           std::to_string(counts.names - counts.found) +
           " not; a run stops at line " + std::to_string(counts.stop) +
           " and keeps " +
           (counts.stop == 1 ? "no clip" : "the " + Clips(counts.stop - 1)) +
           " before it";
  }
  if (counts.names == 0) return summary + ": a run writes an empty bank";
  summary += ": every file found; a run packs " + Clips(counts.names);
  if (counts.cut > 0)
    summary += ", " + std::to_string(counts.cut) + " of them cut";
  if (counts.damaged > 0) {
    summary += ", " + std::to_string(counts.damaged) + " damaged";
  }
  if (counts.odd > 0) {
    summary += ", " + std::to_string(counts.odd) + " of an odd format";
  }
  return summary;
}

// What --check adds where a run could not put its bank of `clips` clips
// in place, found writing nothing: "; but a run can't write MORSE.DAT:
// ...", or "" where it could.
std::string WhyNoCommit(BankSink* bank, const RecordSizes& sizes) {
  Replaced replaced;
  std::string why;
  switch (bank->Foresee(sizes, &replaced, &why)) {
    case Outlook::kCommits:
      return "";
    case Outlook::kCannotWrite:
      return "; but no run here can write the bank: " + why;
    case Outlook::kCannotKeep:
      return "; but no run here can keep " + WhatIsKept(replaced) + " as " +
             replaced.backup_name + " (" + why + "): it leaves " +
             replaced.bank_name + " as it was";
  }
  return "";
}

// Check's table: its header before the first row, each row as it comes;
// then the summary, with what would keep a run from writing bank.
int PrintCheck(const std::string& list_path, CodePage code_page, BankSink* bank,
               MessageSink* messages, std::string* error) {
  CheckCounts counts;
  std::string row;
  RecordSizes sizes;  // of the records a run would write
  std::string clash;
  int status = WalkNames(
      list_path, code_page, bank,
      [&](const CheckedName& name) {
        if (counts.names == 0) {
          messages->Print(CheckHeader(name.name_width));
        }
        row.clear();
        AppendCheckRow(name, &counts, &row);
        messages->Print(row.append("\n"));
        if (counts.stop == 0) {
          sizes.push_back(static_cast<std::uint16_t>(
              std::min<std::uint64_t>(name.file_size, kMaxClipSize)));
        }
      },
      messages, &clash, error);
  if (status == kExitFatal) return status;
  if (counts.names == 0) messages->Print(CheckHeader(kNarrowestNameColumn));
  std::string no_commit;
  // cppcheck-suppress knownConditionTrueFalse ; WalkNames tells a clash
  if (bank != nullptr && !clash.empty()) {
    no_commit = "; but no run here can write the bank: " + clash;
  } else if (bank != nullptr) {
    no_commit = WhyNoCommit(bank, sizes);
  }
  if (!no_commit.empty()) status = kExitStoppedAtClip;
  messages->Print(CheckSummary(counts) + no_commit + "\n");
  return status;
}

}  // namespace

int Check(const std::string& list_path, CodePage code_page, BankSink* bank,
          MessageSink* messages, std::string* error) {
  return UnlessOutOfMemory(kExitFatal, error, [&] {
    return PrintCheck(list_path, code_page, bank, messages, error);
  });
}

int CheckNames(const std::string& list_path, CodePage code_page,
               const std::function<void(const CheckedName&)>& take,
               MessageSink* messages, std::string* error) {
  return UnlessOutOfMemory(kExitFatal, error, [&] {
    std::string clash;  // no bank is written
    return WalkNames(list_path, code_page, nullptr, take, messages, &clash,
                     error);
  });
}

#include "sonabind.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/aligned_block.h"
#include "core/bank_format.h"
#include "core/clip_file.h"
#include "core/clip_stream.h"
#include "core/code_page.h"
#include "core/escape.h"
#include "core/list_reader.h"
#include "core/name_match.h"
#include "core/utf8.h"
#include "core/wav_info.h"
#include "missing_clip.h"

namespace {

// "1 clip", "2 clips".
std::string Clips(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " clip" : " clips");
}

// A file cut at kMaxClipSize bytes, and how many lines name it.
struct Cut {
  std::string file_name;
  std::uint64_t file_size;
  std::size_t stored;
  std::uint64_t times;
};

// The files cut at kMaxClipSize bytes, each told once at the end of the
// run, however many lines name it.
class CutFiles {
 public:
  void Add(const std::string& file_name, const ClipFileReport& read) {
    const auto [at, added] = index_.try_emplace(file_name, cut_.size());
    if (added) cut_.push_back({file_name, read.file_size, read.size, 0});
    ++cut_[at->second].times;
  }

  void Tell(MessageSink* messages) const {
    for (const Cut& cut : cut_) {
      std::string message = "'" + cut.file_name + "' holds " +
                            std::to_string(cut.file_size) +
                            " bytes; only the first " +
                            std::to_string(cut.stored) + " are stored";
      if (cut.times > 1) {
        message += " (listed " + std::to_string(cut.times) + " times)";
      }
      messages->Warn(message);
    }
  }

 private:
  std::vector<Cut> cut_;  // in the order first listed
  std::unordered_map<std::string, std::size_t> index_;
};

// The progress line of a run that takes a while: the clips packed of the
// lines read so far (the list is read ahead of them), the bytes and the
// rate, from two seconds on, a few times a second.
class ProgressLine {
 public:
  explicit ProgressLine(MessageSink* messages)
      : messages_(messages), began_(Clock::now()), shown_(began_) {}

  void Update(std::uint64_t clips, std::uint64_t lines_read,
              std::uint64_t bytes) {
    if (clips % kClipsBetweenLooks != 0) return;  // the clock costs too
    const Clock::time_point now = Clock::now();
    if (now - began_ < kQuietFor || now - shown_ < kBetweenLines) return;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - began_).count();
    messages_->Progress("packed " + std::to_string(clips) + " clips of the " +
                        std::to_string(lines_read) + " lines read so far, " +
                        std::to_string(bytes / 1000000) + " MB, " +
                        std::to_string(static_cast<std::uint64_t>(
                            static_cast<double>(clips) / seconds)) +
                        " clips a second");
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::uint64_t kClipsBetweenLooks = 16;
  static constexpr std::chrono::seconds kQuietFor{2};
  static constexpr std::chrono::milliseconds kBetweenLines{250};
  MessageSink* messages_;
  Clock::time_point began_;
  Clock::time_point shown_;
};

// Why clip has no file: its file's note (a name that the host refused,
// several matches), or that it can't be found; then the plain cause, where
// there is one.
std::string WhyNotFound(const ListReader& list, const ListedClip& clip,
                        NameMatcher* matcher) {
  std::string why = clip.read.note.empty()
                        ? "cannot find '" + clip.file_name + "'"
                        : clip.read.note;
  const std::string cause = PlainCause(list, clip, matcher);
  if (!cause.empty()) why += ": " + cause;
  return why;
}

// What the new bank holds, in words for a message about the bank it
// replaces: "the 19 clips before line 20", "the 3 clips of 'SHORT.LST'",
// "no clip, as 'EMPTY.LST' names none".
std::string NewBankHolds(std::uint64_t clips, std::uint64_t stop,
                         const std::string& list_path) {
  if (stop != 0) {
    return (clips == 0 ? "no clip" : "the " + Clips(clips)) + " before line " +
           std::to_string(stop);
  }
  if (clips == 0) return "no clip, as '" + list_path + "' names none";
  return "the " + Clips(clips) + " of '" + list_path + "'";
}

// Tells what became of the bank that a commit replaced with new_bank_holds.
void TellReplaced(const Replaced& replaced, const std::string& new_bank_holds,
                  MessageSink* messages) {
  const std::string now =
      std::string(kBankFileName) + " now holds " + new_bank_holds;
  switch (replaced.fate) {
    case Replaced::Fate::kNothingLost:
      return;
    case Replaced::Fate::kKept:
      messages->Warn(now + "; the previous bank (" + Clips(replaced.records) +
                     ") is kept as " + kBackupFileName);
      return;
    case Replaced::Fate::kLetGo:
      messages->Warn(
          now + "; the bank it replaced (" + Clips(replaced.records) +
          ") is not kept: " + kBackupFileName + " holds a larger one (" +
          Clips(replaced.backup_records) + ")");
      return;
  }
}

// Opens the list that the DOS name path stands for, telling its note, and
// reads its first bytes: the bank that the run writes (when bank is given)
// and a file that is plainly no list are refused before anything is
// written.
bool OpenTheList(NameMatcher* matcher, const std::string& path,
                 const BankSink* bank, ListReader* list, MessageSink* messages,
                 std::string* error) {
  std::string note;
  const bool opened = OpenList(matcher, path, list, &note, error);
  if (!note.empty()) messages->Warn(note);
  if (!opened) return false;
  FileIdentity list_file;
  if (bank != nullptr && list->source->Identity(&list_file) &&
      bank->Replaces(list_file)) {
    *error = "'" + path + "' is the bank this run writes, not a list";
    return false;
  }
  if (!ReadListStart(list, error)) return false;
  const std::string kind = NoListKind(*list);
  if (!kind.empty()) {
    *error = "'" + path + "' is " + kind + ", not a list: name the list first";
    return false;
  }
  return true;
}

// Build, but for running out of memory.
int Pack(const std::string& list_path, CodePage code_page, BankSink* bank,
         MessageSink* messages, std::string* error) {
  NameMatcher matcher;
  matcher.code_page = code_page;
  ListReader list;
  if (!OpenTheList(&matcher, list_path, bank, &list, messages, error) ||
      !bank->Create(error)) {
    return kExitFatal;
  }
  ClipStream clips(&list, &matcher);
  ListedClip clip;
  CutFiles cut;
  ProgressLine progress(messages);
  std::uint64_t stored = 0;
  std::uint64_t bytes = 0;
  int status = kExitAllStored;
  ListStatus line;
  for (;;) {
    // Read straight into the bank's buffer, behind the record's count.
    unsigned char* room = bank->ClipRoom(error);
    if (room == nullptr) return kExitFatal;
    if ((line = clips.Next(room, &clip, error)) != ListStatus::kName) break;
    if (clip.status != ClipStatus::kRead) {
      messages->Print((clip.status == ClipStatus::kNotFound
                           ? "Couldn't find "
                           : "Couldn't read ") +
                      messages->Shown(clip.file_name) + "!\n");
      messages->Warn(WhereInList(list, clip) +
                     WhyNotFound(list, clip, &matcher));
      status = kExitStoppedAtClip;
      break;
    }
    if (!clip.read.note.empty()) {
      messages->Warn(WhereInList(list, clip) + clip.read.note);
    }
    if (clip.read.file_size > clip.read.size)
      cut.Add(clip.file_name, clip.read);
    bank->AppendClipInRoom(clip.read.size);
    ++stored;
    bytes += clip.read.size;
    progress.Update(stored, list.line, bytes);
  }
  if (line == ListStatus::kError) return kExitFatal;
  cut.Tell(messages);
  // A bank of fewer clips than the one it replaces keeps that one, or
  // leaves it as it was.
  Replaced replaced;
  if (!bank->KeepReplaced(stored, &replaced, error)) {
    *error = "cannot keep the previous bank" +
             (replaced.records > 0 ? " (" + Clips(replaced.records) + ")"
                                   : std::string()) +
             " as " + kBackupFileName + ": " + *error + "; " + kBankFileName +
             " is left as it was: run where its folder can be written, or "
             "remove " +
             kBankFileName + " first";
    return kExitFatal;
  }
  std::string note;
  if (!bank->Commit(&note, error)) return kExitFatal;
  if (!note.empty()) messages->Warn(note);
  TellReplaced(
      replaced,
      NewBankHolds(stored, status == kExitStoppedAtClip ? clip.line : 0,
                   list_path),
      messages);
  messages->Print("Ok.\n");
  return status;
}

// The columns of --check's table, in order; the last one, the clip, is as
// wide as its text.
struct CheckColumn {
  const char* heading;
  std::size_t width;
  bool right_aligned;
};
enum CheckColumnIndex { kLineColumn, kNameColumn, kFileColumn, kBytesColumn };
constexpr CheckColumn kCheckColumns[] = {
    {"line", 4, true},
    {"name", 16, false},
    {"file", 23, false},
    {"bytes", 5, true},
};
constexpr char kClipHeading[] = "clip";

// Puts text in the column, aligned as it says, then two spaces; a text
// wider than its column pushes the rest of the row along.
void Cell(const std::string& text, CheckColumnIndex index, std::string* row) {
  const CheckColumn& column = kCheckColumns[index];
  const std::size_t shown = TextWidth(text);
  const std::size_t pad = shown < column.width ? column.width - shown : 0;
  if (column.right_aligned) row->append(pad, ' ');
  row->append(text);
  if (!column.right_aligned) row->append(pad, ' ');
  row->append(2, ' ');
}

// The table's first line.
std::string CheckHeader() {
  std::string header;
  for (const CheckColumn& column : kCheckColumns) {
    header.append(column.heading);
    header.append(column.width - std::strlen(column.heading) + 2, ' ');
  }
  return header + kClipHeading + "\n";
}

// Check, but for running out of memory.
int CheckList(const std::string& list_path, CodePage code_page,
              MessageSink* messages, std::string* error) {
  NameMatcher matcher;
  matcher.code_page = code_page;
  ListReader list;
  if (!OpenTheList(&matcher, list_path, nullptr, &list, messages, error)) {
    return kExitFatal;
  }
  const AlignedBlock buffer = NewAlignedBlock(kMaxClipSize);
  auto* room = reinterpret_cast<unsigned char*>(buffer.get());
  messages->Print(CheckHeader());
  ClipStream clips(&list, &matcher);
  ListedClip clip;
  std::string row;
  std::uint64_t names = 0, found = 0, cut = 0, stop = 0;
  ListStatus line;
  while ((line = clips.Next(room, &clip, error)) == ListStatus::kName) {
    names = clip.line;
    const ClipFileReport& read = clip.read;
    row.clear();
    Cell(std::to_string(clip.line), kLineColumn, &row);
    Cell(Escaped(NameText(clip.clip_name, code_page)), kNameColumn, &row);
    if (clip.status == ClipStatus::kRead) {
      ++found;
      if (!read.note.empty()) {
        messages->Warn(WhereInList(list, clip) + read.note);
      }
      Cell(Escaped(read.path), kFileColumn, &row);
      Cell(std::to_string(read.file_size), kBytesColumn, &row);
      row.append(FormatName(DescribeClip(room, read.size)));
      if (read.file_size > read.size) {
        ++cut;
        row.append(", cut at ").append(std::to_string(kMaxClipSize));
      }
    } else {
      if (stop == 0) stop = clip.line;
      Cell("-", kFileColumn, &row);
      Cell("-", kBytesColumn, &row);
      row.append(Escaped(WhyNotFound(list, clip, &matcher)));
    }
    messages->Print(row.append("\n"));
  }
  if (line == ListStatus::kError) return kExitFatal;
  std::string summary =
      std::to_string(names) + (names == 1 ? " name" : " names");
  if (stop == 0) {
    summary += names == 0 ? ": a run writes an empty bank"
                          : ": every file found; a run packs " + Clips(names);
    if (cut > 0) summary += ", " + std::to_string(cut) + " of them cut";
  } else {
    summary += ": " + std::to_string(found) + " found, " +
               std::to_string(names - found) + " not; a run stops at line " +
               std::to_string(stop) + " and keeps the " + Clips(stop - 1) +
               " before it";
  }
  messages->Print(summary + "\n");
  return stop == 0 ? kExitAllStored : kExitStoppedAtClip;
}

}  // namespace

int Build(const std::string& list_path, CodePage code_page, BankSink* bank,
          MessageSink* messages, std::string* error) {
  try {
    return Pack(list_path, code_page, bank, messages, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";  // the bank is left as it was
    return kExitFatal;
  }
}

int Check(const std::string& list_path, CodePage code_page,
          MessageSink* messages, std::string* error) {
  try {
    return CheckList(list_path, code_page, messages, error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return kExitFatal;
  }
}

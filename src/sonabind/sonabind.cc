#include "sonabind.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/bank_format.h"
#include "core/bank_reader.h"
#include "core/clip_file.h"
#include "core/clip_stream.h"
#include "core/code_page.h"
#include "core/list_reader.h"
#include "core/name_match.h"
#include "core/out_of_memory.h"
#include "frontend/words.h"
#include "list_steps.h"

namespace {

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
// rate, once the run has gone on as long as its sink waits (two seconds on
// a terminal), a few times a second.
class ProgressLine {
 public:
  explicit ProgressLine(MessageSink* messages)
      : messages_(messages), began_(Clock::now()), shown_(began_) {}

  void Update(std::uint64_t clips, std::uint64_t lines_read,
              std::uint64_t bytes) {
    if (clips % kClipsBetweenLooks != 0) return;  // the clock costs too
    const Clock::time_point now = Clock::now();
    if (now - began_ < messages_->ProgressAfter() ||
        now - shown_ < kBetweenLines) {
      return;
    }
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
  static constexpr std::chrono::milliseconds kBetweenLines{250};
  MessageSink* messages_;
  Clock::time_point began_;
  Clock::time_point shown_;
};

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

// Tells what became of the file that a commit replaced with new_bank_holds.
void TellReplaced(const Replaced& replaced, const std::string& new_bank_holds,
                  MessageSink* messages) {
  if (replaced.fate == Replaced::Fate::kNothingLost) return;
  const bool bank = replaced.not_a_bank.empty();
  const std::string& backup = replaced.backup_name;
  std::string told =
      replaced.bank_name + " now holds " + new_bank_holds + "; " +
      (bank ? (replaced.fate == Replaced::Fate::kKept ? "the previous bank ("
                                                      : "the bank it "
                                                        "replaced (") +
                  Clips(replaced.records) + ")"
            : "the file it replaced is no bank (" + replaced.not_a_bank +
                  ") and");
  if (replaced.fate == Replaced::Fate::kKept) {
    told += " is kept as " + backup;
    if (replaced.backup_linked_bank) {
      told += ", in place of a link to it";
    } else if (!replaced.backup_link.empty()) {
      told += ", in place of a link to '" + replaced.backup_link + "'";
    }
    if (!replaced.backup_not_a_bank.empty()) {
      told += ", in place of a file that was no bank (" +
              replaced.backup_not_a_bank + ")";
    }
  } else {
    told += " is not kept: " + backup + " holds " +
            (bank ? "a larger one" : "a bank") + " (" +
            Clips(replaced.backup_records) + ")";
  }
  if (replaced.shorter_record != 0) {
    told += ": " + RecordName(replaced.shorter_record) + " is shorter now (" +
            std::to_string(replaced.shorter_size) + " bytes, where it held " +
            std::to_string(replaced.shorter_held) +
            "), as its file was emptied or cut since";
  }
  messages->Warn(told);
}

// The run that Build guards from running out of memory: the list opened,
// every clip packed in its order, the bank put in place, each told.
int Pack(const std::string& list_path, CodePage code_page, BankSink* bank,
         MessageSink* messages, std::string* error, BuildReport* report) {
  // Every file the run reads and writes, known before the first write.
  RunFiles files(messages);
  NameMatcher matcher;
  matcher.code_page = code_page;
  ListReader list;
  if (!bank->Plan(&files, true, error) ||
      !OpenTheList(&matcher, list_path, &files, &list, messages, error) ||
      !bank->Create(error)) {
    return kExitFatal;
  }
  ClipStream clips(&list, &matcher);
  if (files.NeedsClipIdentities()) clips.IdentifyFiles();
  ListedClip clip;
  CutFiles cut;
  ProgressLine progress(messages);
  FileClash clash;  // of a clip with a file the run writes, if any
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
      report->stop_line = clip.line;
      report->stop_file = clip.file_name;
      report->stop_unreadable = clip.status != ClipStatus::kNotFound;
      report->stop_note = clip.read.note;
      report->stop_cause = PlainCause(list, clip, &matcher, *messages);
      messages->Warn(WhereInList(list, clip) +
                     WhyNotFound(clip, report->stop_cause));
      status = kExitStoppedAtClip;
      break;
    }
    if (!ReadsClip(clip, list, &files, &clash, error)) return kExitFatal;
    if (!clip.read.note.empty()) {
      messages->Warn(WhereInList(list, clip) + clip.read.note);
    }
    if (clip.read.file_size > clip.read.size)
      cut.Add(clip.file_name, clip.read);
    bank->AppendClipInRoom(clip.read.size);
    report->clips = ++stored;
    bytes += clip.read.size;
    progress.Update(stored, list.line, bytes);
  }
  if (line == ListStatus::kError) return kExitFatal;
  files.AllReadsKnown();
  cut.Tell(messages);
  // A bank of fewer clips than the one it replaces keeps that one, or
  // leaves it as it was.
  Replaced replaced;
  if (!bank->KeepReplaced(stored, &replaced, error)) {
    *error =
        "cannot keep " + WhatIsKept(replaced) + " as " + replaced.backup_name +
        ": " + *error + "; " + replaced.bank_name + " is left as it was" +
        (status == kExitStoppedAtClip ? ": " + MendFirst(list, clip, &matcher)
                                      : std::string());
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

}  // namespace

int Build(const std::string& list_path, CodePage code_page, BankSink* bank,
          MessageSink* messages, std::string* error, BuildReport* report) {
  BuildReport unasked;
  return UnlessOutOfMemory(kExitFatal, error, [&] {
    return Pack(list_path, code_page, bank, messages, error,
                report != nullptr ? report : &unasked);
  });
}

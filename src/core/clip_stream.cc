#include "clip_stream.h"

#include <cerrno>
#include <utility>

#include "bank_format.h"
#include "error_text.h"

namespace {

// Files slower than this, on average over a few clips, and over two such
// in a row, are read ahead: the page cache gives a clip in a few
// microseconds, a disk or a network in a hundred or more. Of the first
// clips, one that takes a millisecond is enough.
constexpr unsigned kSummed = 4;
constexpr std::chrono::microseconds kSlowClip{40};
constexpr std::chrono::milliseconds kVerySlowClip{1};
// The first clips timed one by one, and the batches timed as one after.
constexpr std::uint64_t kTimedAlone = 32;
constexpr unsigned kLongBatch = 64;
// The lines read ahead at most, files or not.
constexpr std::size_t kMostAhead = 512;

}  // namespace

ClipStream::ClipStream(ListReader* list, NameMatcher* matcher,
                       std::unique_ptr<ReadAhead> read_ahead)
    : list_(list),
      matcher_(matcher),
      read_ahead_(std::move(read_ahead)),
      watching_(read_ahead_ == nullptr) {}

ClipStream::~ClipStream() = default;

void ClipStream::FileSpeed::Before(std::size_t folders) {
  if (in_batch_ > 0) return;
  began_ = Clock::now();
  folders_ = folders;
}

bool ClipStream::FileSpeed::After(std::size_t folders) {
  const unsigned batch = clips_ < kTimedAlone ? 1 : kLongBatch;
  ++clips_;
  if (++in_batch_ < batch) return false;
  in_batch_ = 0;
  if (folders != folders_) return false;
  const Clock::duration took = Clock::now() - began_;
  return batch == 1 ? OneClip(took) : LongBatch(took);
}

bool ClipStream::FileSpeed::OneClip(Clock::duration took) {
  if (took >= kVerySlowClip) return true;
  sum_ += took;
  if (++summed_ < kSummed) return false;
  const bool slow = sum_ > kSummed * kSlowClip;
  summed_ = 0;
  sum_ = {};
  slow_in_a_row_ = slow ? slow_in_a_row_ + 1 : 0;
  return slow_in_a_row_ >= 2;
}

bool ClipStream::FileSpeed::LongBatch(Clock::duration took) {
  slow_in_a_row_ = took > kLongBatch * kSlowClip ? slow_in_a_row_ + 1 : 0;
  return slow_in_a_row_ >= 2;
}

void ClipStream::ReadAheadOfTurn() {
  while (!list_done_ && ahead_.size() < kMostAhead && read_ahead_->HasRoom()) {
    Ahead ahead;
    ahead.status = ReadClipName(list_, &ahead.clip_name, &ahead.error);
    ahead.line = list_->line;
    if (ahead.status != ListStatus::kName) {
      list_done_ = true;
    } else {
      const PlannedFile planned =
          PlanFile(matcher_, WavFileName(ahead.clip_name), &ahead.path);
      if (planned == PlannedFile::kRegular ||
          planned == PlannedFile::kUnknown) {
        read_ahead_->Start(ahead.path,
                           identify_ || planned == PlannedFile::kUnknown);
        ahead.started = true;
      }
    }
    ahead_.push_back(std::move(ahead));
  }
}

void ClipStream::DropReadAhead() {
  // No read in flight is to be trusted: the lines read ahead are read as
  // if none had been started.
  for (Ahead& ahead : ahead_) ahead.started = false;
  read_ahead_.reset();
}

void ClipStream::ReadInTurn(unsigned char* room, ListedClip* clip) {
  if (watching_) speed_.Before(matcher_->folders.size());
  clip->status =
      ReadClip(matcher_, clip->file_name, room, kMaxClipSize, &clip->read);
  if (watching_ && speed_.After(matcher_->folders.size())) {
    watching_ = false;
    read_ahead_ = NewReadAhead();
  }
}

ClipStream::AheadResult ClipStream::TakeAhead(const Ahead& ahead,
                                              unsigned char* room,
                                              ListedClip* clip) {
  AheadRead done;
  if (!read_ahead_->Finish(room, kMaxClipSize, &done)) {
    DropReadAhead();
    return AheadResult::kFailed;
  }
  // What only the turn's own open tells of: a failure, a link, a pipe, or
  // an identity that the read-ahead could not tell.
  if (done.open_error != 0 || !done.plain_file ||
      (identify_ && !done.identified)) {
    return AheadResult::kNotOpened;
  }
  clip->read.Clear();
  clip->read.path = ahead.path;
  clip->read.size = done.size;
  clip->read.file_size = done.file_size;
  clip->read.identity = done.identity;
  clip->read.identified = done.identified;
  if (done.read_error == 0) {
    clip->status = ClipStatus::kRead;
  } else if (done.read_error == EISDIR) {
    clip->status = ClipStatus::kNotFound;  // a folder, as missing as on DOS
  } else {
    clip->status = ClipStatus::kUnreadable;
    clip->read.note =
        SystemError("cannot read", clip->file_name, done.read_error);
  }
  return AheadResult::kClip;
}

ListStatus ClipStream::Next(unsigned char* room, ListedClip* clip,
                            std::string* error) {
  if (read_ahead_) ReadAheadOfTurn();
  if (ahead_.empty()) {
    // Nothing read ahead: the list itself, the file in its turn.
    const ListStatus status = ReadClipName(list_, &clip->clip_name, error);
    if (status != ListStatus::kName) return status;
    clip->line = list_->line;
    WavFileName(clip->clip_name, &clip->file_name);
    ReadInTurn(room, clip);
    return ListStatus::kName;
  }
  Ahead ahead = std::move(ahead_.front());
  ahead_.pop_front();
  if (ahead.status != ListStatus::kName) {
    if (ahead.status == ListStatus::kError) *error = ahead.error;
    return ahead.status;
  }
  clip->line = ahead.line;
  clip->clip_name = std::move(ahead.clip_name);
  WavFileName(clip->clip_name, &clip->file_name);
  if (!ahead.started || TakeAhead(ahead, room, clip) != AheadResult::kClip) {
    clip->status =
        ReadClip(matcher_, clip->file_name, room, kMaxClipSize, &clip->read);
  }
  return ListStatus::kName;
}

ListStatus ClipStream::NextName(std::string* clip_name, std::string* error) {
  if (ahead_.empty()) return ReadClipName(list_, clip_name, error);
  Ahead ahead = std::move(ahead_.front());
  ahead_.pop_front();
  if (ahead.started) {
    // Its read must finish, in turn, though its bytes go unused.
    if (!scratch_) scratch_ = NewAlignedBlock(kMaxClipSize);
    AheadRead unused;
    if (!read_ahead_->Finish(reinterpret_cast<unsigned char*>(scratch_.get()),
                             kMaxClipSize, &unused)) {
      DropReadAhead();
    }
  }
  if (ahead.status == ListStatus::kError) *error = ahead.error;
  *clip_name = std::move(ahead.clip_name);
  return ahead.status;
}

#include "held_rows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/error_text.h"

namespace {

// What precedes each run's text where it is held.
struct RunHeader {
  std::uint64_t format;
  std::uint64_t size;
};

RunHeader HeaderAt(const std::string& bytes, std::size_t at) {
  RunHeader header;
  std::memcpy(&header, bytes.data() + at, sizeof header);
  return header;
}

// The run whose lines are being handed on.
struct RunShown {
  std::size_t format = 0;
  std::uint64_t left = 0;  // of its bytes
};

// Hands on the whole lines in bytes from at, through the headers between
// runs; returns where it stopped: at the end, or at a header or a line
// that is not all there.
std::size_t HandOn(const std::string& bytes, std::size_t at, RunShown* run,
                   const std::function<void(std::string_view rows,
                                            std::size_t format)>& show) {
  for (;;) {
    if (run->left == 0) {
      if (bytes.size() - at < sizeof(RunHeader)) return at;
      const RunHeader header = HeaderAt(bytes, at);
      at += sizeof header;
      run->format = static_cast<std::size_t>(header.format);
      run->left = header.size;
      continue;
    }
    const std::string_view present = std::string_view(bytes).substr(
        at, static_cast<std::size_t>(
                std::min<std::uint64_t>(run->left, bytes.size() - at)));
    std::size_t whole = present.size();
    if (whole < run->left) {  // the run goes on past the bytes
      const std::size_t last_line_end = present.rfind('\n');
      whole = last_line_end == std::string_view::npos ? 0 : last_line_end + 1;
    }
    if (whole == 0) return at;
    show(present.substr(0, whole), run->format);
    at += whole;
    run->left -= whole;
  }
}

}  // namespace

bool HeldRows::Hold(std::string_view rows, std::size_t format,
                    std::string* error) {
  // Room for all that memory holds, made once: grown a doubling at a
  // time, it would be copied and its pages touched anew at each.
  if (memory_.capacity() < kInMemory) memory_.reserve(kInMemory);
  RunHeader header{format, 0};
  if (run_open_ && HeaderAt(memory_, open_run_).format == format) {
    header = HeaderAt(memory_, open_run_);
  } else {
    open_run_ = memory_.size();
    run_open_ = true;
    memory_.append(sizeof header, '\0');
  }
  header.size += rows.size();
  std::memcpy(&memory_[open_run_], &header, sizeof header);
  memory_.append(rows);
  return memory_.size() < kInMemory || Spill(error);
}

bool HeldRows::Release(
    const std::function<void(std::string_view rows, std::size_t format)>& show,
    std::string* error) {
  // The scratch file's rows come first, then those in memory, which are
  // not written out for it: rows are given back even where the scratch
  // file can take no more. What it gives back comes into memory_ a piece at
  // a time, behind a header or a line that the last piece cut.
  std::string tail;
  tail.swap(memory_);
  RunShown run;
  std::size_t at = 0;
  for (std::uint64_t read = 0; read < spilled_;) {
    memory_.erase(0, at);
    const std::size_t kept = memory_.size();
    // What fills memory_ behind the bytes kept, within its room.
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(
        kept < kInMemory / 2 ? kInMemory - kept : kInMemory, spilled_ - read));
    memory_.resize(kept + piece);
    std::size_t got = 0;
    const bool done =
        ReadFullyAt(scratch_.get(), read, &memory_[kept], piece, &got);
    if (!done || got != piece) {
      // A file of this run's alone that is shorter than written.
      *error = SystemError("cannot read the listing back from",
                           TemporaryFolder(), done ? EIO : errno);
      return false;
    }
    read += piece;
    at = HandOn(memory_, 0, &run, show);
  }
  (void)HandOn(tail, 0, &run, show);
  memory_.clear();
  run_open_ = false;
  scratch_ = ReadDescriptor();
  spilled_ = 0;
  return true;
}

bool HeldRows::Spill(std::string* error) {
  if (!scratch_) scratch_ = ReadDescriptor(CreateScratch());
  if (!scratch_ || !WriteAll(scratch_.get(), memory_.data(), memory_.size())) {
    *error =
        SystemError("cannot hold the listing in", TemporaryFolder(), errno);
    return false;
  }
  spilled_ += memory_.size();
  memory_.clear();
  run_open_ = false;  // its header is written
  return true;
}

#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/escape.h"
#include "core/host.h"
#include "words.h"

namespace {

// The console that tells what a run waits on.
Console* waits_told_by = nullptr;

void TellWait(Waiting what, const std::string& path) {
  if (waits_told_by == nullptr) return;
  switch (what) {
    case Waiting::kPipeWriter:
      waits_told_by->Warn("waiting for a writer to open '" + path +
                          "', a named pipe (Ctrl-C stops the run)");
      return;
    case Waiting::kPipeData:
      waits_told_by->Warn("waiting for the writer of '" + path +
                          "', a named pipe, to write more (Ctrl-C stops the "
                          "run)");
      return;
    case Waiting::kOtherRun:
      waits_told_by->Warn("waiting for another run that writes in '" + path +
                          "' to end (Ctrl-C stops this one)");
      return;
  }
}

}  // namespace

Console::Console(const char* program)
    : program_(program),
      stdout_is_terminal_(StandardOutputIsTerminal()),
      stderr_is_terminal_(StandardErrorIsTerminal()) {
  const bool output = DescribeDescriptor(1, &output_file_);
  const bool errors = DescribeDescriptor(2, &errors_file_);
  one_stream_ = output && errors && output_file_.identified &&
                errors_file_.identified &&
                output_file_.identity == errors_file_.identity;
  ShowOutputAsUtf8();  // names outside ASCII, as text on a Windows console
  waits_told_by = this;
  SetWaitNotice(TellWait);
}

Console::~Console() {
  if (waits_told_by != this) return;
  SetWaitNotice(nullptr);
  waits_told_by = nullptr;
}

void Console::Progress(const std::string& line) {
  if (!stderr_is_terminal_) return;
  std::string shown = std::string("\r") + program_ + ": " + line;
  const std::size_t width = shown.size() - 1;
  // Blanks over what is left of a longer line before it.
  if (width < progress_width_) shown.append(progress_width_ - width, ' ');
  (void)WriteAll(2, shown.data(), shown.size());
  progress_width_ = width;
}

void Console::ClearProgress() {
  if (progress_width_ == 0) return;
  const std::string blank = "\r" + std::string(progress_width_, ' ') + "\r";
  (void)WriteAll(2, blank.data(), blank.size());
  progress_width_ = 0;
}

void Console::Print(std::string_view text) {
  if (drop_output_) return;
  if (hold_output_) {
    held_.push_back({true, std::string(text)});
    return;
  }
  ClearProgress();
  WriteOutput(text);
}

void Console::WriteOutput(std::string_view text) {
  // After a failed write nothing more is tried: a pipe that took no more
  // would keep the run waiting on every later write.
  if (stdout_error_ != 0) return;
  output_.append(text);
  if (stdout_is_terminal_ || output_.size() >= output_buffer_size_) {
    FlushOutput();
  }
}

void Console::FlushOutput() {
  if (!output_.empty() && stdout_error_ == 0 &&
      !WriteAll(1, output_.data(), output_.size())) {
    stdout_error_ = errno;
  }
  output_.clear();
}

void Console::Warn(const std::string& message) {
  if (drop_errors_) return;
  const std::string line =
      std::string(program_) + ": " + Escaped(message) + "\n";
  if (hold_errors_) {
    held_.push_back({false, line});
    return;
  }
  ClearProgress();
  WriteError(line);
}

void Console::WriteError(const std::string& line) {
  // Into the file or pipe that standard output goes to as well, a message
  // comes after the output written before it.
  if (one_stream_) FlushOutput();
  // Standard error is where failures are told; one of its own has no
  // place left to go.
  (void)WriteAll(2, line.data(), line.size());
}

bool Console::PrintsIntoFile(FileIdentity* file, std::uint64_t* size) const {
  if (!output_file_.regular || !output_file_.identified) return false;
  *file = output_file_.identity;
  *size = output_file_.size;
  return true;
}

bool Console::WarnsIntoFile(FileIdentity* file, std::uint64_t* size) const {
  if (!errors_file_.regular || !errors_file_.identified) return false;
  *file = errors_file_.identity;
  *size = errors_file_.size;
  return true;
}

void Console::Hold(bool output, bool errors) {
  hold_output_ = output;
  hold_errors_ = errors;
  // Not a word into that file from a signal either, until it is known.
  QuietOnSignal(hold_errors_ || drop_errors_);
}

void Console::Drop(bool output, bool errors) {
  drop_output_ = drop_output_ || output;
  drop_errors_ = drop_errors_ || errors;
  QuietOnSignal(hold_errors_ || drop_errors_);
}

void Console::Release(bool keep) {
  hold_output_ = hold_errors_ = false;
  QuietOnSignal(drop_errors_);
  std::vector<HeldText> held;
  held.swap(held_);
  if (!keep) return;
  for (const HeldText& piece : held) {
    if (piece.output ? drop_output_ : drop_errors_) continue;
    if (piece.output) {
      WriteOutput(piece.text);
    } else {
      WriteError(piece.text);
    }
  }
}

std::string Console::CodePageAdvice(const std::vector<int>& numbers) const {
  return CodePageSettingAdvice(numbers);
}

std::string Console::Shown(const std::string& name) const {
  return stdout_is_terminal_ ? Escaped(name) : name;
}

void Console::BufferStandardOutput() {
  constexpr std::size_t kOutputBufferSize = std::size_t{256} * 1024;
  output_buffer_size_ = kOutputBufferSize;
  output_.reserve(kOutputBufferSize);
}

int Console::Finish(int status, int fatal_status) {
  Release(true);
  ClearProgress();
  FlushOutput();
  int& error = stdout_error_;
  // Nothing is left in stdio's buffer: the close is what can fail now.
  if (std::fclose(stdout) != 0 && error == 0) error = errno;
  if (error != 0) {
    Warn(std::string("cannot write standard output: ") + std::strerror(error));
    return fatal_status;
  }
  return status;
}

void WarnUsage(const char* usage) {
  (void)std::fputs(usage, stderr);  // as Warn: nowhere else to tell
}

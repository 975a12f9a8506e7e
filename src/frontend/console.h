// A tool's standard output and standard error: every write to standard
// output is checked, and messages are single lines that name the tool.
#ifndef SONABIND_FRONTEND_CONSOLE_H_
#define SONABIND_FRONTEND_CONSOLE_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_sink.h"

class Console final : public MessageSink {
 public:
  // program starts every message on standard error. A Windows console
  // shows the output as UTF-8 from then until the process ends.
  // A wait of more than a moment (a named pipe's writer, another run in
  // the same folder) is told on standard error.
  explicit Console(const char* program);
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Writes text to standard output, keeping the first failure.
  void Print(std::string_view text) override;
  // Writes "<program>: <message>" as one line on standard error, escaped.
  void Warn(const std::string& message) override;
  // Escaped on a terminal, and byte for byte in a file or a pipe.
  std::string Shown(const std::string& name) const override;
  // The tools' own: their setting, SONABIND_CODEPAGE.
  std::string CodePageAdvice(const std::vector<int>& numbers) const override;
  // "<program>: <line>" over the last one, only where standard error is a
  // terminal; cleared before anything else is written, and at the end.
  void Progress(const std::string& line) override;
  // Standard output's file, where it is a regular one.
  bool PrintsIntoFile(FileIdentity* file, std::uint64_t* size) const override;
  // Standard error's file, likewise.
  bool WarnsIntoFile(FileIdentity* file, std::uint64_t* size) const override;
  // Keeps what Print and Warn write, as asked, in order, until Release.
  void Hold(bool output, bool errors) override;
  void Release(bool keep) override;
  void Drop(bool output, bool errors) override;

  // True when standard output is a terminal.
  bool IsTerminal() const { return stdout_is_terminal_; }

  // Gives standard output a large buffer unless it is a terminal: a
  // listing of many rows then leaves in few writes. Without it, the
  // buffer is stdio's usual one.
  void BufferStandardOutput();

  // Flushes and closes standard output. Returns status, or fatal_status
  // (with a message) when any write to standard output failed; after the
  // first, none is tried.
  int Finish(int status, int fatal_status);

 private:
  void ClearProgress();
  void WriteOutput(std::string_view text);
  void FlushOutput();
  void WriteError(const std::string& line);

  // What is held, in order: each piece for standard output or error.
  struct HeldText {
    bool output;
    std::string text;
  };

  const char* program_;
  int stdout_error_ = 0;  // the first failure writing standard output
  std::string output_;    // written to standard output, not yet passed on
  std::size_t output_buffer_size_ = BUFSIZ;  // as stdio's, unless asked
  // What standard output and error are, looked at once, as the run began.
  OpenedFile output_file_;
  OpenedFile errors_file_;
  bool one_stream_ = false;  // standard output and error go to one file
  bool stdout_is_terminal_;
  bool stderr_is_terminal_;
  std::size_t progress_width_ = 0;  // of the progress line shown, if any
  bool hold_output_ = false;
  bool hold_errors_ = false;
  bool drop_output_ = false;
  bool drop_errors_ = false;
  std::vector<HeldText> held_;
};

// Writes a command's usage text on standard error, after the message that
// says what was wrong with its command line.
void WarnUsage(const char* usage);

#endif  // SONABIND_FRONTEND_CONSOLE_H_

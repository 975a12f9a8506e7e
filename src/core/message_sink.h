// What a run tells its user: the text of standard output, and one-line
// messages beside it on standard error. The tools write them to the
// console (console.h); another host shows them its own way.
#ifndef SONABIND_CORE_MESSAGE_SINK_H_
#define SONABIND_CORE_MESSAGE_SINK_H_

#include <string>
#include <string_view>

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Appends text to standard output's.
  virtual void Print(std::string_view text) = 0;
  // Tells one message, without its line end, on standard error.
  virtual void Warn(const std::string& message) = 0;
  // A name as Print should show it: byte for byte where a script may want
  // the bytes as built (a file, a pipe), escaped where control bytes would
  // drive a screen.
  virtual std::string Shown(const std::string& name) const = 0;
  // Shows how far a long run has come, in one line that the next one, the
  // next message or the end replaces; nothing where no one watches.
  virtual void Progress(const std::string& line) { (void)line; }
};

#endif  // SONABIND_CORE_MESSAGE_SINK_H_

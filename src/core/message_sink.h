// What a run tells its user: the text of standard output, and one-line
// messages beside it on standard error. The tools write them to the
// console (console.h); another host shows them its own way.
#ifndef SONABIND_CORE_MESSAGE_SINK_H_
#define SONABIND_CORE_MESSAGE_SINK_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"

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
  // Advice to read a list's names in other code pages, to end a message,
  // in the host's own words: the tools name their setting, a page its
  // own control.
  virtual std::string CodePageAdvice(const std::vector<int>& numbers) const = 0;
  // Shows how far a long run has come, in one line that the next one, the
  // next message or the end replaces; nothing where no one watches.
  virtual void Progress(const std::string& line) { (void)line; }
  // How long a run goes before its progress is worth showing: two seconds
  // on a terminal, which shows the run's own messages too.
  virtual std::chrono::milliseconds ProgressAfter() const {
    return std::chrono::seconds(2);
  }
  // The identity and size of the file that Print writes into, where it is
  // one (a redirection, "> FILE"); false for a terminal, a pipe, or none.
  virtual bool PrintsIntoFile(FileIdentity* /*file*/,
                              std::uint64_t* /*size*/) const {
    return false;
  }
  // The same for the file that Warn writes into ("2> FILE").
  virtual bool WarnsIntoFile(FileIdentity* /*file*/,
                             std::uint64_t* /*size*/) const {
    return false;
  }
  // Holds what goes to standard output (output) and standard error
  // (errors) until Release, in order: a run holds what goes into a file it
  // may yet read.
  virtual void Hold(bool output, bool errors) {
    (void)output;
    (void)errors;
  }
  // Writes out what is held, or drops it where keep is false, and holds
  // nothing more.
  virtual void Release(bool keep) { (void)keep; }
  // From now on drops what goes to standard output (output) and standard
  // error (errors), held or not: a run says nothing into a file it reads.
  virtual void Drop(bool output, bool errors) {
    (void)output;
    (void)errors;
  }
};

#endif  // SONABIND_CORE_MESSAGE_SINK_H_

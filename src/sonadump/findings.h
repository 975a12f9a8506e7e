// What sonadump's modules tell as they walk a bank, each in its own words:
// notes, problems in the bank, and things asked for that were not done.
// The status of the run follows from them.
#ifndef SONABIND_SONADUMP_FINDINGS_H_
#define SONABIND_SONADUMP_FINDINGS_H_

#include <string>
#include <vector>

#include "core/message_sink.h"

class Findings {
 public:
  explicit Findings(MessageSink* messages) : messages_(messages) {}

  // A line worth telling that changes nothing.
  void Note(const std::string& line) { messages_->Warn(line); }
  // A problem in the bank or a difference from its list: told, and kept
  // for the page's summary.
  void Problem(const std::string& finding) {
    messages_->Warn(finding);
    problems_.push_back(finding);
  }
  // Something asked for that was not done, such as a file that extraction
  // would not overwrite.
  void Refusal(const std::string& line) {
    messages_->Warn(line);
    refused_ = true;
  }

  // The sink they go to, whose words some findings take ("run with
  // SONABIND_CODEPAGE=850").
  const MessageSink& sink() const { return *messages_; }

  const std::vector<std::string>& problems() const { return problems_; }
  // True when the run has a problem or a refusal to answer for.
  bool any() const { return refused_ || !problems_.empty(); }

 private:
  MessageSink* messages_;
  std::vector<std::string> problems_;
  bool refused_ = false;
};

#endif  // SONABIND_SONADUMP_FINDINGS_H_

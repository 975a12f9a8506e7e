// A message sink that keeps what a run tells, for tests of the runs
// themselves.
#ifndef SONABIND_TESTS_RECORDING_SINK_H_
#define SONABIND_TESTS_RECORDING_SINK_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/message_sink.h"
#include "frontend/words.h"

class RecordingSink final : public MessageSink {
 public:
  void Print(std::string_view text) override { printed.append(text); }
  void Warn(const std::string& message) override { warned += message + "\n"; }
  std::string Shown(const std::string& name) const override { return name; }
  std::string CodePageAdvice(const std::vector<int>& numbers) const override {
    return CodePageSettingAdvice(numbers);
  }

  std::string printed;  // standard output's text
  std::string warned;   // one line per message, as standard error shows them
};

#endif  // SONABIND_TESTS_RECORDING_SINK_H_

// The browser edition's engine: sonabind's and sonadump's runs, called by
// the page's worker on files that the user handed the page. The worker
// mounts them where the tools would find them and sets the working folder;
// each run then goes exactly as the tool's own, messages included, and
// hands its text, its messages and the bank it packs to the worker.
#include <emscripten/emscripten.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "core/code_page.h"
#include "core/error_text.h"
#include "core/escape.h"
#include "core/message_sink.h"
#include "sonabind/bank_writer.h"
#include "sonabind/sonabind.h"
#include "sonadump/sonadump.h"

namespace {

// What a run says, as the worker's tell(kind, text) takes it (worker.js
// names the same kinds).
enum MessageKind : int { kStandardOutput = 0, kStandardError = 1 };

// The worker's side of the engine: what a run says, and the bank's bytes.
// NOLINTBEGIN: JavaScript, which the engine's build inlines.
// clang-format off
EM_JS(void, TellWorker, (int kind, const char* text, std::size_t size), {
  Module.tell(kind,
              new TextDecoder().decode(HEAPU8.subarray(text, text + size)));
});
EM_JS(void, HandBankBytes, (const unsigned char* data, std::size_t size),
      { Module.takeBank(HEAPU8.slice(data, data + size)); });
// clang-format on
// NOLINTEND

// What a run tells, as a terminal shows it: names that could drive a
// screen are escaped, and every message names the tool.
class PageSink final : public MessageSink {
 public:
  explicit PageSink(const char* program) : program_(program) {}
  void Print(std::string_view text) override {
    TellWorker(kStandardOutput, text.data(), text.size());
  }
  void Warn(const std::string& message) override {
    const std::string line = program_ + (": " + Escaped(message));
    TellWorker(kStandardError, line.data(), line.size());
  }
  std::string Shown(const std::string& name) const override {
    return Escaped(name);
  }

 private:
  const std::string program_;
};

// The bank is handed to the worker a megabyte at a time as it is packed:
// the engine's memory holds one batch, whatever the bank's size, and the
// page holds the bank once.
constexpr std::size_t kBankBatchBytes = std::size_t{1} << 20;

// The code page that the page names, or the tools' own default.
CodePage PageCodePage(const char* name) {
  CodePage code_page = CodePage::k437;
  (void)CodePageNamed(name, &code_page);  // the page offers known ones only
  return code_page;
}

// Runs one of program's runs in folder, as the tool run there would: its
// messages to the worker, the error of a run that fails with fatal told
// as the tool's main tells it. Returns the run's exit status.
template <typename Run>
int RunInFolder(const char* program, const char* folder, int fatal, Run run) {
  PageSink messages(program);
  if (chdir(folder) != 0) {
    messages.Warn(SystemError("cannot enter", folder, errno));
    return fatal;
  }
  std::string error;
  const int status = run(&messages, &error);
  if (status == fatal) messages.Warn(error);
  return status;
}

}  // namespace

extern "C" {

// Runs `sonabind list` in folder, handing the bank to the worker.
EMSCRIPTEN_KEEPALIVE int sonabind_pack(const char* folder, const char* list,
                                       const char* code_page) {
  return RunInFolder("sonabind", folder, kExitFatal,
                     [&](MessageSink* messages, std::string* error) {
                       BankInMemory bank(HandBankBytes, kBankBatchBytes);
                       return Build(list, PageCodePage(code_page), &bank,
                                    messages, error);
                     });
}

// Runs `sonabind --check list` in folder.
EMSCRIPTEN_KEEPALIVE int sonabind_check(const char* folder, const char* list,
                                        const char* code_page) {
  return RunInFolder("sonabind", folder, kExitFatal,
                     [&](MessageSink* messages, std::string* error) {
                       return Check(list, PageCodePage(code_page), messages,
                                    error);
                     });
}

// Runs sonadump in folder on bank: checked against list unless it is "",
// extracted into extract_folder unless it is "", listed as a table, or as
// the listening page when html is set.
EMSCRIPTEN_KEEPALIVE int sonadump_run(const char* folder, const char* bank,
                                      const char* list,
                                      const char* extract_folder, int html,
                                      const char* code_page) {
  DumpOptions options;
  options.bank = bank;
  options.list = list;
  options.extract_folder = extract_folder;
  options.style = html != 0 ? ListingStyle::kHtml : ListingStyle::kTable;
  options.code_page = PageCodePage(code_page);
  return RunInFolder("sonadump", folder, kDumpExitFatal,
                     [&](MessageSink* messages, std::string* error) {
                       return Dump(options, messages, error);
                     });
}

}  // extern "C"

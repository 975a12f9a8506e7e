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
#include <vector>

#include "bank_format.h"
#include "bank_writer.h"
#include "code_page.h"
#include "error_text.h"
#include "escape.h"
#include "message_sink.h"
#include "sonabind.h"
#include "sonadump.h"

namespace {

// The worker's side of the engine: what a run says, and the bank's bytes.
// kind 0 is standard output's text, 1 a message of standard error.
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
    TellWorker(0, text.data(), text.size());
  }
  void Warn(const std::string& message) override {
    const std::string line = program_ + (": " + Escaped(message));
    TellWorker(1, line.data(), line.size());
  }
  std::string Shown(const std::string& name) const override {
    return Escaped(name);
  }

 private:
  const std::string program_;
};

// The bank as it is packed, handed to the worker a few records at a time:
// the engine's memory holds one batch, whatever the bank's size, and the
// page holds the bank once.
class BankToWorker final : public BankSink {
 public:
  bool Create(std::string* /*error*/) override {
    batch_.clear();
    return true;
  }
  unsigned char* ClipRoom(std::string* /*error*/) override {
    batch_.resize(used_ + kCountSize + kMaxClipSize);
    return &batch_[used_ + kCountSize];
  }
  void AppendClipInRoom(std::size_t size) override {
    EncodeClipCount(static_cast<std::uint16_t>(size), &batch_[used_]);
    used_ += kCountSize + size;
    if (used_ >= kBatchBytes) HandOn();
  }
  bool Replaces(const FileIdentity& /*file*/) const override { return false; }
  Kept KeepPrevious(std::uint64_t /*clips*/, std::uint64_t* /*records*/,
                    std::string* /*error*/) override {
    return Kept::kNothing;  // a download replaces no bank
  }
  bool Commit(std::string* /*note*/, std::string* /*error*/) override {
    HandOn();
    return true;
  }

 private:
  static constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

  void HandOn() {
    if (used_ > 0) HandBankBytes(batch_.data(), used_);
    used_ = 0;
  }

  std::vector<unsigned char> batch_;
  std::size_t used_ = 0;  // batch_ beyond this is room for the next clip
};

// Enters folder, the working folder of the run; false with the message
// told when it can't.
bool EnterFolder(const char* folder, MessageSink* messages) {
  if (chdir(folder) == 0) return true;
  messages->Warn(SystemError("cannot enter", folder, errno));
  return false;
}

// The code page that the page names, or the tools' own default.
CodePage PageCodePage(const char* name) {
  CodePage code_page = CodePage::k437;
  (void)CodePageNamed(name, &code_page);  // the page offers known ones only
  return code_page;
}

}  // namespace

extern "C" {

// Runs `sonabind list` in folder, handing the bank to the worker. Returns
// the tool's exit status.
EMSCRIPTEN_KEEPALIVE int sonabind_pack(const char* folder, const char* list,
                                       const char* code_page) {
  PageSink messages("sonabind");
  if (!EnterFolder(folder, &messages)) return kExitFatal;
  BankToWorker bank;
  std::string error;
  const int status =
      Build(list, PageCodePage(code_page), &bank, &messages, &error);
  if (status == kExitFatal) messages.Warn(error);
  return status;
}

// Runs `sonabind --check list` in folder.
EMSCRIPTEN_KEEPALIVE int sonabind_check(const char* folder, const char* list,
                                        const char* code_page) {
  PageSink messages("sonabind");
  if (!EnterFolder(folder, &messages)) return kExitFatal;
  std::string error;
  const int status = Check(list, PageCodePage(code_page), &messages, &error);
  if (status == kExitFatal) messages.Warn(error);
  return status;
}

// Runs sonadump in folder on bank: checked against list unless it is "",
// extracted into extract_folder unless it is "", listed as a table, or as
// the listening page when html is set.
EMSCRIPTEN_KEEPALIVE int sonadump_run(const char* folder, const char* bank,
                                      const char* list,
                                      const char* extract_folder, int html,
                                      const char* code_page) {
  PageSink messages("sonadump");
  if (!EnterFolder(folder, &messages)) return kDumpExitFatal;
  DumpOptions options;
  options.bank = bank;
  options.list = list;
  options.extract_folder = extract_folder;
  options.style = html != 0 ? ListingStyle::kHtml : ListingStyle::kTable;
  options.code_page = PageCodePage(code_page);
  std::string error;
  const int status = Dump(options, &messages, &error);
  if (status == kDumpExitFatal) messages.Warn(error);
  return status;
}

}  // extern "C"

// The browser edition's engine: sonabind's, sonadump's and sonafit's
// runs, called by the page's worker on files that the user handed the
// page. The worker mounts them where the tools would find them and sets the
// working folder; each run then goes exactly as the tool's own, messages
// included, and hands its text, its messages and the bank it packs (or the
// clip it fits) to the worker.
#include <emscripten/emscripten.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/code_page.h"
#include "core/error_text.h"
#include "core/escape.h"
#include "core/fitted_name.h"
#include "core/message_sink.h"
#include "frontend/words.h"
#include "sonabind/bank_writer.h"
#include "sonabind/sonabind.h"
#include "sonadump/sonadump.h"
#include "sonafit/fit.h"
#include "sonafit/sonafit.h"

namespace {

// What a run says, as the worker's tell(kind, text) takes it (worker.js
// names the same kinds).
// kData is a line of JSON for the page itself: a run's report, a list's
// rows.
// kProgress is a progress line, which the next one replaces.
enum MessageKind : int {
  kStandardOutput = 0,
  kStandardError = 1,
  kData = 2,
  kProgress = 3,
};

// The worker's side of the engine: what a run says, and the bank's bytes.
// NOLINTBEGIN: JavaScript, which the engine's build inlines.
// clang-format off
EM_JS(void, TellWorker, (int kind, const char* text, std::size_t size), {
  Module.tell(kind,
              new TextDecoder().decode(HEAPU8.subarray(text, text + size)));
});
EM_JS(void, HandBankBytes, (const unsigned char* data, std::size_t size),
      { Module.takeBank(HEAPU8.slice(data, data + size)); });
EM_JS(void, HandBytes, (const char* data, std::size_t size),
      { Module.takeBytes(HEAPU8.slice(data, data + size)); });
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
  std::string CodePageAdvice(const std::vector<int>& numbers) const override {
    return Say("choose code page {pages} in the menu above",
               {{"pages", CodePagesOr(numbers)}});
  }
  void Progress(const std::string& line) override {
    TellWorker(kProgress, line.data(), line.size());
  }
  // A page's keeper sees nothing move but this line: it comes sooner than
  // a terminal's.
  std::chrono::milliseconds ProgressAfter() const override {
    return std::chrono::milliseconds(500);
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

// Tells the worker one line of JSON.
void TellData(const std::string& json) {
  TellWorker(kData, json.data(), json.size());
}

// Builds one JSON object, field by field.
class JsonObject {
 public:
  JsonObject& Text(const char* key, const std::string& value) {
    return Raw(key, JsonString(value));
  }
  JsonObject& Number(const char* key, std::uint64_t value) {
    return Raw(key, std::to_string(value));
  }
  JsonObject& Flag(const char* key, bool value) {
    return Raw(key, value ? "true" : "false");
  }
  JsonObject& Texts(const char* key, const std::vector<std::string>& values) {
    std::string list = "[";
    for (const std::string& value : values) {
      if (list.size() > 1) list += ",";
      list += JsonString(value);
    }
    return Raw(key, list + "]");
  }
  std::string Done() const { return json_ + "}"; }

 private:
  JsonObject& Raw(const char* key, const std::string& value) {
    json_ += json_.size() > 1 ? ",\"" : "\"";
    json_.append(key).append("\":").append(value);
    return *this;
  }
  std::string json_ = "{";
};

// bytes as hex digits, two a byte.
std::string Hex(const std::string& bytes) {
  std::string hex;
  for (const char c : bytes) AppendHex(static_cast<unsigned char>(c), 2, &hex);
  return hex;
}

// A name of the list as the page's table takes it.
std::string RowJson(const CheckedName& name) {
  JsonObject row;
  row.Number("line", name.line)
      .Text("name_hex", Hex(name.name))
      .Text("shown", name.shown)
      .Flag("found", name.found);
  if (name.found) {
    row.Text("path", name.path)
        .Number("bytes", name.file_size)
        .Text("format", name.format)
        .Flag("pcm", name.pcm)
        .Number("rate", name.sample_rate)
        .Number("bits", name.bits_per_sample)
        .Number("channels", name.channels)
        .Flag("cut", name.cut)
        .Text("problem", name.problem)
        .Flag("odd", name.odd);
  } else {
    row.Text("why", name.why_not_found).Texts("near", name.near_names);
  }
  return row.Done();
}

// What a pack did, for the page's verdict.
std::string ReportJson(const BuildReport& report) {
  return JsonObject()
      .Number("clips", report.clips)
      .Number("stop_line", report.stop_line)
      .Text("stop_file", report.stop_file)
      .Flag("stop_unreadable", report.stop_unreadable)
      .Text("stop_note", report.stop_note)
      .Text("stop_cause", report.stop_cause)
      .Done();
}

// What a walk of a bank found, for the page's verdict.
std::string ReportJson(const DumpReport& report) {
  return JsonObject()
      .Number("records", report.records)
      .Number("problems", report.problems)
      .Number("odd", report.odd_records)
      .Text("list_verdict", report.list_verdict)
      .Text("extraction", report.extraction)
      .Done();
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
                       BuildReport report;
                       const int status =
                           Build(list, PageCodePage(code_page), &bank, messages,
                                 error, &report);
                       TellData(ReportJson(report));
                       return status;
                     });
}

// Runs `sonabind --check list` in folder.
EMSCRIPTEN_KEEPALIVE int sonabind_check(const char* folder, const char* list,
                                        const char* code_page) {
  return RunInFolder("sonabind", folder, kExitFatal,
                     [&](MessageSink* messages, std::string* error) {
                       return Check(list, PageCodePage(code_page), nullptr,
                                    messages, error);
                     });
}

// Hands the worker a row for each name of list in folder, as --check
// finds them.
EMSCRIPTEN_KEEPALIVE int sonabind_rows(const char* folder, const char* list,
                                       const char* code_page) {
  return RunInFolder(
      "sonabind", folder, kExitFatal,
      [&](MessageSink* messages, std::string* error) {
        return CheckNames(
            list, PageCodePage(code_page),
            [](const CheckedName& name) { TellData(RowJson(name)); }, messages,
            error);
      });
}

// Hands the worker the bytes that the name, UTF-8 text, has in code_page,
// for a list that the page saves. Returns 0, or 1 where a character of
// the name has no byte there (and nothing is handed).
EMSCRIPTEN_KEEPALIVE int sonabind_encode(const char* name,
                                         const char* code_page) {
  std::string bytes;
  if (!Utf8ToCodePage(name, PageCodePage(code_page), &bytes)) return 1;
  HandBytes(bytes.data(), bytes.size());
  return 0;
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
                       DumpReport report;
                       const int status =
                           Dump(options, messages, error, &report);
                       TellData(ReportJson(report));
                       return status;
                     });
}

// Fits the clip of size bytes at clip, the file at name in the page's
// folder (its copy mounted in folder), to PCM of rate, bits and channels,
// as sonafit does, into the new file that sonafit would write for it
// (FITTED/CD.WAV beside it, core/fitted_name.h): tells what it wrote as
// sonafit tells it, tells the worker its path, and hands it the new WAVE
// file. Returns 0, or kFitRefused or kFitFatal with the reason told on
// standard error.
EMSCRIPTEN_KEEPALIVE int sonafit_clip(const char* folder,
                                      const unsigned char* clip,
                                      std::size_t size, unsigned rate,
                                      unsigned bits, unsigned channels,
                                      const char* name) {
  return RunInFolder(
      "sonafit", folder, kFitFatal,
      [&](MessageSink* messages, std::string* error) {
        PcmFormat format;
        format.sample_rate = rate;
        format.bits_per_sample = bits;
        format.channels = channels;
        if (!IsFittable(format, error)) {
          messages->Warn(*error);
          return int{kFitRefused};
        }
        std::string fitted_path;
        if (!FittedPath(name, FittedKind::kClip, &fitted_path)) {
          *error = SystemError("cannot list the folder of", name, errno);
          return int{kFitFatal};
        }
        Fitted fitted;
        std::string wav, from;
        if (FitClip(clip, size, format, &wav, &fitted, &from, error) !=
            FitStatus::kFitted) {
          messages->Warn(std::string("cannot fit '") + name + "': " + *error);
          return int{kFitRefused};
        }
        TellFitted(name, fitted_path, from, format, fitted, messages);
        TellData(JsonObject().Text("fitted", fitted_path).Done());
        HandBytes(wav.data(), wav.size());
        return int{kFitDone};
      });
}

}  // extern "C"

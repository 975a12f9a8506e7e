// Fuzzes what sonadump reads out of a clip's own bytes: any bytes in, and
// the RIFF walk must stay inside them, a cut clip must have no problem, and
// the page's row and the JSON object built from them must hold no markup
// or control byte that the bytes put there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bank_format.h"
#include "core/bank_reader.h"
#include "core/code_page.h"
#include "core/wav_info.h"
#include "sonadump/html_page.h"
#include "sonadump/listing.h"
#include "sonadump/record_view.h"

namespace {

// Every piece of text between start and end.
std::vector<std::string> Cells(const std::string& text,
                               const std::string& start,
                               const std::string& end) {
  std::vector<std::string> cells;
  for (std::size_t at = text.find(start); at != std::string::npos;
       at = text.find(start, at + 1)) {
    const std::size_t from = at + start.size();
    cells.push_back(text.substr(from, text.find(end, from) - from));
  }
  return cells;
}

// text without any of what.
std::string Erased(std::string text, const std::string& what) {
  for (std::size_t at; (at = text.find(what)) != std::string::npos;) {
    text.erase(at, what.size());
  }
  return text;
}

void Check(bool condition, const char* what) {
  if (!condition) {
    (void)std::fprintf(stderr, "property broken: %s\n", what);  // aborts next
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const ClipInfo info = DescribeClip(data, size);
  Check(info.data_offset + info.data_present <= size,
        "the data lies inside the clip");
  Check(!info.cut || info.problem.empty(), "a cut clip has no problem");
  Check(!info.cut || size == kMaxClipSize,
        "only a clip of the 50,000 bytes that sonabind keeps is cut");
  Check(info.is_wave || (!info.has_format && info.problem.empty()),
        "only a WAVE clip has a format or a problem");
  ClipRecord record;
  record.number = 1;
  record.data = data;
  record.size = record.present = size;
  const std::string format = FormatName(info);
  // The first bytes as a name, as a list might give them.
  const std::string bytes(reinterpret_cast<const char*>(data),
                          size < 32 ? size : 32);
  const std::string name = NameText(bytes, CodePage::k850);
  RecordView view;
  view.record = &record;
  view.info = &info;
  view.format = &format;
  view.name = &name;
  view.name_bytes = &bytes;
  std::string html;
  AppendHtmlRow(view, true, &html);
  // The name's cell holds its text, free to break (<wbr>) at separators.
  const std::vector<std::string> cells =
      Cells(html, "<td class=\"name\">", "</td>");
  Check(cells.size() == 1 && Erased(cells[0], "<wbr>") == HtmlText(name),
        "the name is in its cell");
  Check(HtmlText(name).find_first_of("<>\"'") == std::string::npos,
        "no markup from a name");
  std::string json;
  AppendJsonRow(view, &json);
  for (std::size_t i = 0; i + 1 < json.size(); ++i) {
    Check(static_cast<unsigned char>(json[i]) >= 0x20 &&
              static_cast<unsigned char>(json[i]) < 0x7F,
          "the JSON object is printable ASCII on one line");
  }
  return 0;
}

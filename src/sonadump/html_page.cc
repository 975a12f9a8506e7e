#include "html_page.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/escape.h"
#include "core/little_endian.h"
#include "core/utf8.h"
#include "digits.h"

namespace {

// The page's only style. The policy below lets the browser apply it by its
// hash and nothing else; the unit and browser tests fail if the two drift
// apart.
constexpr char kStyle[] =
    "body{margin:0;font:14px/1.4 "
    "system-ui,sans-serif;color:#1d2330;background:#f6f7f9}"
    "main{display:flex;flex-direction:column;gap:1em;padding:1.5em}"
    ".summary{order:-1}"
    "h1{margin:0 0 .3em;font-size:1.5em;overflow-wrap:anywhere}"
    ".summary p,.summary ul{margin:.2em 0}"
    ".problems li{color:#a31515}"
    ".clean{color:#1b7a3a}"
    "table{border-collapse:collapse;background:#fff;box-shadow:0 1px 3px #0002}"
    "th,td{padding:.35em .5em;border-bottom:1px solid "
    "#e3e6ea;text-align:left;vertical-align:middle}"
    "th{background:#eceff3;font-weight:600;position:sticky;top:0}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "td.name{font-family:ui-monospace,monospace;max-width:12em}"
    ".mark{display:inline-block;margin-left:.4em;padding:0 "
    ".4em;border-radius:.6em;font-size:.85em}"
    ".cut{background:#fff1c2;color:#6b5200}"
    ".problem{background:#fde2e2;color:#a31515}"
    ".odd{background:#ece8fb;color:#4a3590}"
    ".mixed{color:#4a3590}"
    "svg.wave{display:block;width:10em;height:auto;background:#f0f4fa;"
    "border-radius:3px}"
    "svg.wave path{stroke:#2b6cb0;stroke-width:1;fill:none}"
    "td.clip{min-width:9em}"
    "audio{height:2.2em;width:16em}"
    // Narrower, the pictures and the names give way first: a player keeps
    // the room to show its clip's length.
    "@media(max-width:75em){svg.wave{width:6em}td.name{max-width:8em}}"
    "@media(max-width:50em){svg.wave{display:none}}"
    ".length{margin-left:.5em;white-space:nowrap;font-variant-numeric:"
    "tabular-nums}"
    // Narrower still (a phone, the browser edition's frame), each row's
    // cells stack, each number with its column's name.
    "@media(max-width:45em){thead{position:absolute;width:1px;height:1px;"
    "overflow:hidden;clip:rect(0 0 0 0)}table,tbody,td{display:block}"
    "tr{display:flex;flex-wrap:wrap;align-items:center;gap:.2em .8em;"
    "padding:.4em .3em;border-bottom:1px solid #e3e6ea}td{border:0;"
    "padding:.1em .2em}td.name{max-width:none;flex:1 1 100%}"
    "td[data-label]::before{content:attr(data-label) \" \";color:#4a5263}"
    "td.clip{min-width:0}}";
// web/build_page.js reads this hash out of this file for the browser
// edition's policy, which lets this style into the pages it shows: keep it
// one string literal.
constexpr char kStyleHash[] =
    "sha256-ppIh0VR0Fo2+JCermtwBMJNDE7NRRIpjHwBbpYX7iX0=";

// The waveform picture: one column of the clip's range of samples per unit
// of width.
constexpr int kWaveWidth = 240;
constexpr int kWaveHeight = 48;

void AppendBase64(const unsigned char* data, std::size_t size,
                  std::string* out) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t start = out->size();
  out->resize(start + (size + 2) / 3 * 4);
  char* to = &(*out)[start];
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t bits = std::uint32_t{data[i]} << 16 |
                               std::uint32_t{data[i + 1]} << 8 | data[i + 2];
    *to++ = kAlphabet[bits >> 18];
    *to++ = kAlphabet[(bits >> 12) & 63];
    *to++ = kAlphabet[(bits >> 6) & 63];
    *to++ = kAlphabet[bits & 63];
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const std::uint32_t bits = std::uint32_t{data[i]} << 16 |
                               (two ? std::uint32_t{data[i + 1]} << 8 : 0);
    *to++ = kAlphabet[bits >> 18];
    *to++ = kAlphabet[(bits >> 12) & 63];
    *to++ = two ? kAlphabet[(bits >> 6) & 63] : '=';
    *to++ = '=';
  }
}

// True for clips whose samples the picture can draw: PCM of 8 or 16 bits,
// mono or stereo.
bool Drawable(const ClipInfo& info) {
  return IsPcm(info) &&
         (info.bits_per_sample == 8 || info.bits_per_sample == 16) &&
         (info.channels == 1 || info.channels == 2) && info.data_present > 0;
}

// A sample as a height from -32768 to 32767, whatever its width.
int Sample(const unsigned char* at, int bits) {
  if (bits == 8) return (at[0] - 128) * 256;  // 8-bit samples are unsigned
  return static_cast<std::int16_t>(LoadLittle16(at));
}

// An SVG path of vertical strokes, one per column, each from the column's
// lowest sample to its highest.
void AppendWaveform(const unsigned char* clip, const ClipInfo& info,
                    std::string* out) {
  const int bytes = info.bits_per_sample / 8;
  const std::size_t frame = static_cast<std::size_t>(bytes) * info.channels;
  const std::size_t frames = info.data_present / frame;
  out->append("<svg class=\"wave\" viewBox=\"0 0 ")
      .append(std::to_string(kWaveWidth))
      .append(" ")
      .append(std::to_string(kWaveHeight))
      .append("\" width=\"")
      .append(std::to_string(kWaveWidth))
      .append("\" height=\"")
      .append(std::to_string(kWaveHeight))
      .append("\" role=\"img\" aria-label=\"waveform\"><path d=\"");
  const unsigned char* samples = clip + info.data_offset;
  const std::size_t columns = std::min<std::size_t>(kWaveWidth, frames);
  for (std::size_t column = 0; column < columns; ++column) {
    int low = 32767;
    int high = -32768;
    const std::size_t last = (column + 1) * frames / columns;
    for (std::size_t f = column * frames / columns; f < last; ++f) {
      for (std::size_t c = 0; c < info.channels; ++c) {
        const int value =
            Sample(samples + f * frame + c * static_cast<std::size_t>(bytes),
                   info.bits_per_sample);
        low = std::min(low, value);
        high = std::max(high, value);
      }
    }
    // Heights from the top: the loudest sample at 0, silence in the middle.
    const auto y = [](int value) {
      return (32767 - value) * (kWaveHeight - 1) / 65535;
    };
    const int top = y(high);
    const int bottom = std::max(y(low), top + 1);
    out->append("M").append(std::to_string(column)).append(" ");
    out->append(std::to_string(top)).append("V");
    out->append(std::to_string(bottom));
  }
  out->append("\"/></svg>");
}

// A clip name as the page shows it: escaped, and free to break after each
// '\\' or '/' between its folders, never inside a word.
std::string HtmlName(const std::string& name) {
  std::string html;
  std::size_t start = 0;
  for (std::size_t end;
       (end = name.find_first_of("\\/", start)) != std::string::npos;
       start = end + 1) {
    html += HtmlText(std::string_view(name).substr(start, end + 1 - start));
    html += "<wbr>";
  }
  return html + HtmlText(std::string_view(name).substr(start));
}

// The mark that tells how a record compares with its list, or "".
const char* VerdictMark(ListVerdict verdict) {
  switch (verdict) {
    case ListVerdict::kUnchecked:
    case ListVerdict::kSame:
      break;
    case ListVerdict::kDiffers:
      return "<span class=\"mark problem\">differs from its file</span>";
    case ListVerdict::kMissing:
      return "<span class=\"mark problem\">its file is missing</span>";
    case ListVerdict::kExtra:
      return "<span class=\"mark problem\">not in the list</span>";
  }
  return "";
}

// The mark of a cut clip, with how much of its file's sound it keeps where
// the header says.
void AppendCutMark(const ClipInfo& info, std::string* row) {
  row->append("<span class=\"mark cut\">cut");
  if (info.source_seconds > info.seconds) {
    row->append(": ").append(Digits(info.seconds, 2).view());
    row->append(" s of ").append(Digits(info.source_seconds, 2).view());
    row->append(" s kept");
  }
  row->append("</span>");
}

// A cell of the class given ("n" for a number, "name"), holding text that
// is already HTML.
// A cell, labelled by its column's heading where the narrow layout stacks
// a row's cells with no heading above them.
void AppendCell(const char* cell_class, std::string_view text, std::string* row,
                const char* label = nullptr) {
  row->append("<td class=\"").append(cell_class).append("\"");
  if (label != nullptr) row->append(" data-label=\"").append(label) += '"';
  row->append(">").append(text).append("</td>");
}

}  // namespace

std::string HtmlText(std::string_view text) {
  std::string html;
  html.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      default:
        if (IsControlByte(byte)) {
          html += "\\x";
          AppendHex(byte, 2, &html);
        } else if (byte >= 0x80) {
          // A character as its number; a byte that is no UTF-8 as the
          // character of its value.
          char32_t code = byte;
          const std::size_t length = DecodeUtf8(text, at, &code);
          if (length > 1) at += length - 1;
          html += "&#x";
          AppendHex(static_cast<unsigned>(code),
                    code < 0x100     ? 2
                    : code < 0x10000 ? 4
                                     : 6,
                    &html);
          html += ';';
        } else {
          html += c;
        }
    }
  }
  return html;
}

std::string HtmlPageStart(const std::string& bank_name, bool named) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
      "'none'; media-src data:; style-src '";
  page += kStyleHash;
  page +=
      "'; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n"
      "<title>";
  page += HtmlText(bank_name);
  page += " - sonadump</title>\n<style>";
  page += kStyle;
  page +=
      "</style>\n</head>\n<body>\n<main>\n<table>\n<thead><tr>"
      "<th>record</th>";
  if (named) page += "<th>name</th>";
  page +=
      "<th>offset</th><th>bytes</th><th>seconds</th><th>clip</th>"
      "<th>waveform</th><th>listen</th></tr></thead>\n<tbody>\n";
  return page;
}

void AppendHtmlRow(const RecordView& view, bool named, std::string* row) {
  const ClipRecord& record = *view.record;
  const ClipInfo& info = *view.info;
  row->append("<tr id=\"record-").append(Digits(record.number).view());
  row->append("\">");
  AppendCell("n", Digits(record.number).view(), row, "record");
  if (named) {
    AppendCell("name", view.name != nullptr ? HtmlName(*view.name) : "-", row);
  }
  AppendCell("n", Digits(record.offset).view(), row, "offset");
  AppendCell("n", Digits(std::uint64_t{record.size}).view(), row, "bytes");
  AppendCell("n", info.has_format ? Digits(info.seconds).view() : "-", row,
             "seconds");
  row->append("<td class=\"clip\">").append(HtmlText(*view.format));
  if (info.cut) AppendCutMark(info, row);
  if (!info.problem.empty()) {
    row->append("<span class=\"mark problem\">")
        .append(HtmlText(info.problem))
        .append("</span>");
  }
  if (view.odd_format)
    row->append("<span class=\"mark odd\">odd format</span>");
  row->append(VerdictMark(view.list));
  row->append("</td><td>");
  if (Drawable(info)) AppendWaveform(record.data, info, row);
  row->append("</td><td>");
  if (info.is_wave) {
    row->append(
        "<audio controls preload=\"metadata\" "
        "src=\"data:audio/wav;base64,");
    AppendBase64(record.data, record.present, row);
    // A player shows 0:00 for a clip under a second: its length is told
    // beside it.
    row->append("\"></audio>");
    if (info.has_format) {
      row->append("<span class=\"length\">")
          .append(Digits(info.seconds).view())
          .append(" s</span>");
    }
  } else {
    row->append(Digits(std::uint64_t{record.present}).view())
        .append(" bytes of data");
  }
  row->append("</td></tr>\n");
}

std::uint64_t HtmlRowBytesAbout(const ClipRecord& record,
                                const ClipInfo& info) {
  // The labelled cells and their numbers (the record's twice, its offset,
  // and its size twice), a player around the clip's base64 with its length
  // beside it, and a waveform's path of some ten bytes a column: a little
  // more than a row takes, so that a page told as under the limit is.
  constexpr std::uint64_t kRowBytes = 240;
  constexpr std::uint64_t kPlayerBytes = 110;
  constexpr std::uint64_t kWaveformBytes = std::uint64_t{10} * kWaveWidth;
  const auto digits = [](std::uint64_t number) {
    return static_cast<std::uint64_t>(Digits(number).view().size());
  };
  std::uint64_t bytes = kRowBytes + 2 * digits(record.number) +
                        digits(record.offset) + 2 * digits(record.size);
  if (info.is_wave) {
    bytes += kPlayerBytes + (std::uint64_t{record.present} + 2) / 3 * 4;
  }
  if (Drawable(info)) bytes += kWaveformBytes;
  return bytes;
}

std::string HtmlPageEnd(const std::string& bank_name,
                        const BankSummary& summary,
                        const std::vector<std::string>& problems) {
  std::string page = "</tbody>\n</table>\n<section class=\"summary\">\n<h1>";
  page += HtmlText(bank_name);
  page += "</h1>\n<p>";
  page += Totals(summary) + ", ";
  page += Digits(summary.seconds).view();
  page += " seconds of sound</p>\n";
  if (!summary.formats.empty()) {
    page += "<p>Formats: " + HtmlText(FormatCounts(summary)) + "</p>\n";
  }
  // Clips of another format are no problem, but the one thing to see.
  const std::string mixed = MixedFormats(summary);
  if (!mixed.empty())
    page += "<p class=\"mixed\">" + HtmlText(mixed) + "</p>\n";
  if (problems.empty()) {
    if (mixed.empty()) page += "<p class=\"clean\">No problems found.</p>\n";
  } else {
    page += "<ul class=\"problems\">\n";
    // As standard error tells them: a name in a message holds the list's
    // own bytes, which are no UTF-8 in a code page's list.
    for (const std::string& finding : problems) {
      page += "<li>" + HtmlText(Escaped(finding)) + "</li>\n";
    }
    page += "</ul>\n";
  }
  page += "</section>\n</main>\n</body>\n</html>\n";
  return page;
}

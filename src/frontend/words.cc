#include "words.h"

#include <algorithm>
#include <vector>

namespace {

// Say, over fields from first to last.
std::string Fill(std::string_view format, const Field* first,
                 const Field* last) {
  std::string said;
  said.reserve(format.size());
  for (std::size_t at = 0; at < format.size();) {
    const std::size_t open = format.find('{', at);
    if (open == std::string_view::npos) {
      said.append(format.substr(at));
      break;
    }
    said.append(format.substr(at, open - at));
    if (format.substr(open, 2) == "{{") {
      said += '{';
      at = open + 2;
      continue;
    }
    const std::size_t close = format.find('}', open);
    if (close == std::string_view::npos) {
      said.append(format.substr(open));
      break;
    }
    const std::string_view name = format.substr(open + 1, close - open - 1);
    const Field* field = std::find_if(
        first, last, [name](const Field& each) { return each.name == name; });
    if (field != last) {
      said.append(field->value);
    } else {
      said.append(format.substr(open, close + 1 - open));
    }
    at = close + 1;
  }
  return said;
}

}  // namespace

std::string Say(std::string_view format, std::initializer_list<Field> fields) {
  return Fill(format, fields.begin(), fields.end());
}

std::string SayCount(std::string_view one, std::string_view many,
                     std::uint64_t count, std::initializer_list<Field> fields) {
  const std::string number = std::to_string(count);
  std::vector<Field> all(fields);
  all.push_back({"count", number});
  return Fill(count == 1 ? one : many, all.data(), all.data() + all.size());
}

std::string_view KindWords(FileKind kind) {
  switch (kind) {
    case FileKind::kWav:
      return "a WAV file";
    case FileKind::kRiff:
      return "a RIFF file";
    case FileKind::kClipBank:
      return "a clip bank";
    case FileKind::kZip:
      return "a zip file";
    case FileKind::kProgram:
      return "a program";
    case FileKind::kBinaryData:
      return "binary data";
    case FileKind::kMaybeList:
      break;
  }
  return "a list";
}

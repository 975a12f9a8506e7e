// Random lists and folders through the real sonabind, compared with a model
// of what it must do. SONABIND_RANDOM_SEED and SONABIND_RANDOM_CASES choose
// other cases, or more of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dos_text_model.h"
#include "run_tool.h"
#include "test_dir.h"

namespace {

constexpr std::size_t kCap = 50000;

struct Case {
  std::map<std::string, std::string> files;  // path (upper case) to bytes
  std::string list;
};

struct Expected {
  std::string out;
  std::string err;
  int status = 0;
  std::string bank;
};

std::uint64_t Setting(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtoull(value, nullptr, 10) : fallback;
}

// text with ASCII letters in the range [from, from + 26) moved to `to`.
std::string ShiftCase(std::string text, char from, char to) {
  std::transform(text.begin(), text.end(), text.begin(), [from, to](char c) {
    return c >= from && c < from + 26 ? static_cast<char>(c - from + to) : c;
  });
  return text;
}

std::string Upper(const std::string& text) { return ShiftCase(text, 'a', 'A'); }
std::string Lower(const std::string& text) { return ShiftCase(text, 'A', 'a'); }

Case MakeCase(std::mt19937_64& random) {
  const auto pick = [&random](std::size_t n) {
    return static_cast<std::size_t>(random() % n);
  };
  const std::size_t sizes[] = {0,     1,     2 + pick(3000), 49999, 50000,
                               50001, 65535, 65536,          70000};
  Case c;
  std::vector<std::string> names;  // clip names, as DOS would write them
  const std::size_t file_count = 1 + pick(5);
  for (std::size_t i = 0; i < file_count; ++i) {
    const std::string name =
        (pick(3) == 0 ? "SUB\\" : "") + ("CLIP" + std::to_string(i));
    std::string bytes(sizes[pick(std::size(sizes))], '\0');
    std::generate(bytes.begin(), bytes.end(),
                  [&random] { return static_cast<char>(random()); });
    std::string path = name + ".WAV";
    std::replace(path.begin(), path.end(), '\\', '/');
    c.files[path] = bytes;
    names.push_back(name);
  }
  const std::size_t lines = pick(9);
  for (std::size_t i = 0; i < lines; ++i) {
    std::string line;
    switch (pick(8)) {
      case 0:
        line = "MISSING" + std::to_string(pick(3));
        break;
      case 1:
        line = "";
        break;
      case 2:
        line = Lower(names[pick(names.size())]);
        break;
      default:
        line = names[pick(names.size())];
        break;
    }
    if (pick(6) == 0 && !line.empty()) line.insert(pick(line.size()), "\r");
    if (pick(10) == 0) line += std::string(1, '\0') + "junk";
    c.list += line;
    if (i + 1 < lines || pick(2) == 0) c.list += pick(2) == 0 ? "\r\n" : "\n";
  }
  if (pick(5) == 0) {
    c.list.insert(pick(c.list.size() + 1),
                  "\x1a"
                  "AFTER\r\nCLIP0\r\n");
  }
  return c;
}

// The edits between a and b, one character put in, left out, changed, or
// two side by side swapped, by the table of every prefix of each.
std::size_t Edits(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(
      a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Why the clip name finds no file among the case's files, as sonabind
// tells it: a blank line, a folder, or the near names of its folder.
std::string Cause(const Case& c, const std::string& name) {
  if (name.empty()) {
    return ": the line is blank (a blank last line, as some editors save, "
           "names '.WAV'): remove it";
  }
  const std::size_t slash = name.find_last_of("\\/");
  const std::string folder =
      slash == std::string::npos ? "" : Upper(name.substr(0, slash + 1));
  std::string bare = Upper(name);
  std::replace(bare.begin(), bare.end(), '\\', '/');
  while (!bare.empty() && bare.back() == '/') bare.pop_back();
  const auto in_folder = c.files.lower_bound(bare + "/");
  if (in_folder != c.files.end() &&
      in_folder->first.rfind(bare + "/", 0) == 0) {
    return ": '" + name.substr(0, name.find_last_not_of("\\/") + 1) +
           "' is a folder: name a clip in it";
  }
  std::string folder_path = folder;
  std::replace(folder_path.begin(), folder_path.end(), '\\', '/');
  const std::string last = Lower(name.substr(folder.size()));
  const std::size_t most = std::min<std::size_t>(2, last.size() / 2);
  std::vector<std::pair<std::size_t, std::string>> near;
  for (const auto& [path, bytes] : c.files) {
    if (path.rfind(folder_path, 0) != 0) continue;
    const std::string stem =
        path.substr(folder_path.size(), path.size() - folder_path.size() - 4);
    if (stem.find('/') != std::string::npos) continue;
    const std::size_t edits = Edits(last, Lower(stem));
    if (edits > 0 && edits <= most) {
      near.emplace_back(edits, name.substr(0, folder.size()) + stem);
    }
  }
  std::sort(near.begin(), near.end());
  if (near.size() > 3) near.resize(3);
  std::string cause;
  for (std::size_t i = 0; i < near.size(); ++i) {
    cause += i == 0                 ? ": did you mean '"
             : i + 1 == near.size() ? " or '"
                                    : ", '";
    cause += near[i].second + "'";
  }
  return near.empty() ? cause : cause + "?";
}

// What sonabind must do with the case, worked out the plain way.
Expected Model(const Case& c) {
  Expected expected;
  // Each file name cut, in the order first listed, and how often.
  std::vector<std::pair<std::string, int>> cut;
  std::vector<std::size_t> sizes;
  int line = 0;
  for (const std::string& name : DosTextNames(c.list)) {
    ++line;
    const std::string file_name = name + ".WAV";
    std::string path = Upper(file_name);
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto file = c.files.find(path);
    if (file == c.files.end()) {
      expected.out = "Couldn't find " + file_name + "!\n";
      expected.err = "sonabind: line " + std::to_string(line) +
                     " of 'LIST': cannot find '" + file_name + "'" +
                     Cause(c, name) + "\n";
      expected.status = 1;
      break;
    }
    const std::string& bytes = file->second;
    if (bytes.size() > kCap) {
      const auto seen = std::find_if(
          cut.begin(), cut.end(),
          [&file_name](const auto& entry) { return entry.first == file_name; });
      if (seen == cut.end()) {
        cut.emplace_back(file_name, 1);
        sizes.push_back(bytes.size());
      } else {
        ++seen->second;
      }
    }
    expected.bank += RecordOf(bytes.substr(0, kCap));
  }
  // Cut files are told at the end of the list, once each.
  for (std::size_t i = 0; i < cut.size(); ++i) {
    expected.err += "sonabind: '" + cut[i].first + "' holds " +
                    std::to_string(sizes[i]) +
                    " bytes; only the first 50000 are stored";
    if (cut[i].second > 1) {
      expected.err += " (listed " + std::to_string(cut[i].second) + " times)";
    }
    expected.err += "\n";
  }
  expected.out += "Ok.\n";
  return expected;
}

TEST(RandomEndToEnd, MatchesTheModel) {
  const std::uint64_t seed = Setting("SONABIND_RANDOM_SEED", 20261222);
  const std::uint64_t cases = Setting("SONABIND_RANDOM_CASES", 40);
  std::mt19937_64 random(seed);
  for (std::uint64_t n = 0; n < cases; ++n) {
    const Case c = MakeCase(random);
    TestDir dir;
    Contents contents{"LIST", "MORSE.DAT"};
    for (const auto& [path, bytes] : c.files) {
      dir.Write(path, bytes);
      contents.insert(path);
      if (path.rfind("SUB/", 0) == 0) contents.insert("SUB/");
    }
    dir.Write("LIST", c.list);
    const Expected expected = Model(c);
    const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"});
    const std::string where =
        "seed " + std::to_string(seed) + ", case " + std::to_string(n);
    EXPECT_EQ(result.out, expected.out) << where;
    EXPECT_EQ(result.err, expected.err) << where;
    EXPECT_EQ(result.status, expected.status) << where;
    EXPECT_TRUE(dir.Read("MORSE.DAT") == expected.bank) << where;
    EXPECT_EQ(dir.Contents(), contents) << where;
    if (HasFailure()) break;
  }
}

// A bank taken apart by sonadump -x and put together again by sonabind
// from the MORSE.LST beside the clips: always the same bank, byte for
// byte, whatever the clips' names.
TEST(RandomEndToEnd, ExtractedClipsRebuildTheSameBank) {
  const std::uint64_t seed = Setting("SONABIND_RANDOM_SEED", 20261222);
  const std::uint64_t cases = Setting("SONABIND_RANDOM_CASES", 40) / 2;
  std::mt19937_64 random(seed);
  const auto pick = [&random](std::size_t n) {
    return static_cast<std::size_t>(random() % n);
  };
  // Last parts that end alike ignoring case, or that no host may use as
  // they stand; the hostile ones only where the host allows them in names.
  // Windows opens a device for CON.WAV or NUL.X.WAV, so a Windows build
  // meets those names only as they come out of -x.
  std::vector<std::string> stems = {"A", "a",   "A~2",  "x.y",
                                    "~", "001", "MORSE"};
  if (Lacks(Feature::kControlBytesInNames).empty()) {
    const char* const hostile[] = {"CON", "nul.x",     "com1",  "x<y",
                                   "q?",  "tab\tname", "star*", "pipe|"};
    stems.insert(stems.end(), std::begin(hostile), std::end(hostile));
  }
  const std::string folders[] = {"", "SUB\\", "sub\\DEEP\\"};
  for (std::uint64_t n = 0; n < cases; ++n) {
    TestDir dir;
    std::string list;
    const std::size_t lines = 1 + pick(12);
    for (std::size_t i = 0; i < lines; ++i) {
      const std::string name = folders[pick(3)] + stems[pick(stems.size())];
      std::string path = name + ".WAV";
      std::replace(path.begin(), path.end(), '\\', '/');
      if (!std::filesystem::exists(dir / path) || pick(4) == 0) {
        // Sizes about the cut, and the odd repeat of a clip's bytes.
        const std::size_t sizes[] = {0, 1 + pick(300), 50000, 50001};
        std::string bytes(sizes[pick(4)], '\0');
        std::generate(bytes.begin(), bytes.end(),
                      [&random] { return static_cast<char>(random() % 4); });
        dir.Write(path, bytes);
      }
      list += name + "\r\n";
    }
    dir.Write("LIST", list);
    const std::string where =
        "seed " + std::to_string(seed) + ", case " + std::to_string(n);
    const ToolResult packed = RunTool(Tool::kSonabind, dir, {"LIST"});
    ASSERT_EQ(packed.status, 0) << where << ": " << packed.out << packed.err;
    const std::string bank = dir.Read("MORSE.DAT");
    for (const bool named : {true, false}) {
      const std::string out = named ? "named" : "numbered";
      std::vector<std::string> args = {"-x", out, "MORSE.DAT"};
      if (named) args.emplace_back("LIST");
      const ToolResult taken = RunTool(Tool::kSonadump, dir, args);
      EXPECT_EQ(taken.status, 0) << where << ": " << taken.err;
      ToolOptions in_out;
      in_out.folder = out;
      const ToolResult rebuilt =
          RunTool(Tool::kSonabind, dir, {"MORSE.LST"}, in_out);
      EXPECT_EQ(rebuilt.out, "Ok.\n")
          << where << ": status " << rebuilt.status << ", " << rebuilt.err;
      EXPECT_TRUE(dir.Read(out + "/MORSE.DAT") == bank) << where << ", " << out;
    }
    if (HasFailure()) break;
  }
}

}  // namespace

#include "core/list_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_dir.h"

namespace {

using Names = std::vector<std::string>;

// Every clip name that the list bytes give, read through the real file path.
Names NamesOf(const std::string& bytes) {
  TestDir dir;
  dir.Write("LIST", bytes);
  NameMatcher matcher;
  ListReader list;
  std::string note, error;
  EXPECT_TRUE(OpenList(&matcher, dir / "LIST", &list, &note, &error)) << error;
  Names names;
  std::string name;
  ListStatus status;
  while ((status = ReadClipName(&list, &name, &error)) == ListStatus::kName) {
    names.push_back(name);
  }
  EXPECT_EQ(status, ListStatus::kEnd) << error;
  // The end, once met, stays.
  EXPECT_EQ(ReadClipName(&list, &name, &error), ListStatus::kEnd);
  return names;
}

struct ListCase {
  const char* what;
  std::string bytes;
  Names names;
};

TEST(ListReaderTest, TurnsDosTextIntoClipNames) {
  const std::string long_name(300, 'x');
  const std::string ctrl_z(1, '\x1a');
  const ListCase cases[] = {
      {"empty file", "", {}},
      {"line feeds", "DIT\nDAH\n", {"DIT", "DAH"}},
      {"CR LF pairs", "DIT\r\nDAH\r\n", {"DIT", "DAH"}},
      {"last line without a line end", "DIT\nDAH", {"DIT", "DAH"}},
      {"last line ending in CR", "DIT\r\nDAH\r", {"DIT", "DAH"}},
      {"CR inside a line", "D\rI\r\rT\n", {"DIT"}},
      {"lone CR is no line", "\r", {}},
      {"empty lines", "\n\r\nA\n", {"", "", "A"}},
      {"spaces kept", " A B \n", {" A B "}},
      {"Ctrl-Z ends the list", "A\nB\n" + ctrl_z + "C\nD\n", {"A", "B"}},
      {"Ctrl-Z inside a line", "A\nB" + ctrl_z + "C\n", {"A", "B"}},
      {"Ctrl-Z first", ctrl_z + "A\n", {}},
      {"NUL ends the name", std::string("AB\0CD\nE\n", 8), {"AB", "E"}},
      {"NUL first", std::string("\0A\n", 3), {""}},
      {"case and folders kept",
       "sounds\\Dit\nC:\\X\n",
       {"sounds\\Dit", "C:\\X"}},
      {"15 characters", "ABCDEFGHIJKLMNO\n", {"ABCDEFGHIJKLMNO"}},
      {"300 characters", long_name + "\r\n", {long_name}},
      {"high bytes", "\xe9t\xe9\n", {"\xe9t\xe9"}},
  };
  for (const ListCase& c : cases) {
    EXPECT_EQ(NamesOf(c.bytes), c.names) << c.what;
    // ListLines reads the same names from the bytes, and each ends where
    // more of it goes: bytes put there lengthen that name and no other.
    const std::vector<ListLine> lines = ListLines(c.bytes);
    Names listed(lines.size());
    std::transform(lines.begin(), lines.end(), listed.begin(),
                   [](const ListLine& line) { return line.name; });
    EXPECT_EQ(listed, c.names) << c.what;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Names longer = c.names;
      longer[i] += "-fit";
      std::string bytes = c.bytes;
      bytes.insert(lines[i].name_end, "-fit");
      EXPECT_EQ(NamesOf(bytes), longer) << c.what << ", line " << i + 1;
    }
  }
}

TEST(ListReaderTest, LinesSpanningBufferRefills) {
  // Lines cut anywhere by the 64 KiB reads: CR LF pairs split too.
  std::string bytes;
  Names expected;
  for (int i = 0; bytes.size() < std::size_t{200} * 1024; ++i) {
    expected.push_back("CLIP" + std::to_string(i));
    bytes += expected.back() + "\r\n";
  }
  EXPECT_EQ(NamesOf(bytes), expected);
}

TEST(ListReaderTest, MissingListIsAnError) {
  TestDir dir;
  NameMatcher matcher;
  ListReader list;
  std::string note, error;
  EXPECT_FALSE(OpenList(&matcher, dir / "NONE.LST", &list, &note, &error));
  EXPECT_EQ(error, "cannot open list file '" + (dir / "NONE.LST") +
                       "': No such file or directory");
}

TEST(ListReaderTest, FolderAsListIsAReadError) {
  TestDir dir;
  NameMatcher matcher;
  ListReader list;
  std::string note, error;
  std::string name;
  if (!OpenList(&matcher, dir.path(), &list, &note, &error)) {
    // Hosts that refuse to open a folder at all.
    EXPECT_NE(error.find("cannot open list file"), std::string::npos);
    return;
  }
  EXPECT_EQ(ReadClipName(&list, &name, &error), ListStatus::kError);
  EXPECT_EQ(error,
            "cannot read list file '" + dir.path() + "': Is a directory");
}

}  // namespace

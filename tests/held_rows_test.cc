/*
 * Holds rows one at a time, releases them, and compares what comes back with what went in, line by
 * line and format by format. The cases run from no rows to tens of thousands, so that rows pass
 * through memory alone and through the scratch file too. A last test points TMPDIR at a folder
 * that does not exist and expects holding to fail with a message naming it.
 */
#include "sonadump/held_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::pair<std::string, std::size_t>>;  // line, format

// Holds rows, one at a time, and gives back what Release hands on, split
// into its lines again; every piece must be whole lines.
Rows HoldAndRelease(HeldRows* held, const Rows& rows) {
  std::string error;
  for (const auto& [line, format] : rows) {
    EXPECT_TRUE(held->Hold(line, format, &error)) << error;
  }
  Rows released;
  EXPECT_TRUE(held->Release(
      [&released](std::string_view piece, std::size_t format) {
        EXPECT_FALSE(piece.empty());
        EXPECT_EQ(piece.back(), '\n');
        // A piece may hold many lines, all of the one format: "0 a\n1 b\n" becomes two rows, each
        // keeping its newline as it was held.
        while (!piece.empty()) {
          const std::string_view line = piece.substr(0, piece.find('\n') + 1);
          released.emplace_back(line, format);
          piece.remove_prefix(line.size());
        }
      },
      &error))
      << error;
  EXPECT_TRUE(held->empty());
  return released;
}

// n rows of about width bytes, their formats taken in turn from formats.
Rows Lines(std::size_t n, std::size_t width,
           const std::vector<std::size_t>& formats) {
  Rows rows;
  for (std::size_t i = 0; i < n; ++i) {
    std::string line = std::to_string(i) + " ";
    // Row 1 of width 40 is "1 ", forty times b and a newline: 43 bytes. The leading number shows
    // up a lost or swapped row.
    line.append(width, "abcdefghijklmnopqrstuvwxyz"[i % 26]).push_back('\n');
    rows.emplace_back(line, formats[i % formats.size()]);
  }
  return rows;
}

TEST(HeldRowsTest, GivesBackEveryRowInOrderWithItsFormat) {
  const std::size_t piece = HeldRows::kInMemory;
  Rows long_row = Lines(3, 40, {0});
  long_row.insert(long_row.begin() + 1, Lines(1, 3 * piece, {1})[0]);
  const struct {
    const char* what;
    Rows rows;
  } cases[] = {
      {"none", {}},
      {"a few, in memory", Lines(3, 40, {0})},
      {"past memory, one format", Lines(60000, 40, {0})},
      {"past memory, formats in turn", Lines(60000, 40, {0, 1, 2})},
      {"runs that cross the pieces read back", Lines(90000, 30, {0, 0, 0, 7})},
      {"a row longer than a piece", long_row},
  };
  for (const auto& c : cases) {
    HeldRows held;
    EXPECT_EQ(HoldAndRelease(&held, c.rows), c.rows) << c.what;
    // Released, it holds afresh.
    EXPECT_EQ(HoldAndRelease(&held, Lines(2, 10, {3})), Lines(2, 10, {3}))
        << c.what;
  }
}

TEST(HeldRowsTest, AScratchFileThatCanNotBeMadeIsAnError) {
  const char* const kept = std::getenv("TMPDIR");
  // Copied, because setenv may invalidate the pointer that getenv gave.
  const std::string before = kept != nullptr ? kept : "";
  ASSERT_EQ(setenv("TMPDIR", "/no such folder", 1), 0);
  HeldRows held;
  std::string error;
  bool holding = true;
  // About 1.87 million bytes in all, which must be more than is held in memory, or no scratch file
  // would be asked for.
  for (const auto& [line, format] : Lines(40000, 40, {0})) {
    holding = held.Hold(line, format, &error);
    if (!holding) break;
  }
  if (kept != nullptr) {
    setenv("TMPDIR", before.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_FALSE(holding);
  EXPECT_EQ(error,
            "cannot hold the listing in '/no such folder/': No such file or "
            "directory");
}

}  // namespace

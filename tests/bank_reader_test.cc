#include "core/bank_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_dir.h"

namespace {

struct Walk {
  std::vector<std::string> clips;
  std::vector<unsigned long long> offsets;
  RecordStatus end = RecordStatus::kError;
  std::string error;
  std::string finding;  // why a truncated walk ended
};

// The walk of a bank whose bytes are in memory, as a host that holds its
// files there reads it.
Walk WalkBank(const std::string& bytes) {
  BankReader bank;
  StartBank(std::make_unique<MemorySource>(bytes), "BANK", &bank);
  Walk walk;
  ClipRecord record;
  while ((walk.end = ReadClipRecord(&bank, &record, &walk.error)) ==
         RecordStatus::kRecord) {
    EXPECT_EQ(record.number, walk.clips.size() + 1);
    walk.clips.emplace_back(reinterpret_cast<const char*>(record.data),
                            record.present);
    walk.offsets.push_back(record.offset);
  }
  if (walk.end == RecordStatus::kTruncated) {
    walk.finding = TruncationFinding(record);
  }
  return walk;
}

TEST(BankReaderTest, WalksRecordsToTheEnd) {
  const std::string ten = Bytes(10), big = Bytes(65535, 1);
  const struct {
    const char* what;
    std::string bank;
    std::vector<std::string> clips;
    std::vector<unsigned long long> offsets;
    RecordStatus end;
    std::string finding;
  } cases[] = {
      {"empty", "", {}, {}, RecordStatus::kEnd, ""},
      {"one empty clip",
       std::string(2, '\0'),
       {""},
       {0},
       RecordStatus::kEnd,
       ""},
      {"two clips",
       std::string("\x0a\x00", 2) + ten + std::string("\x01\x00X", 3),
       {ten, "X"},
       {0, 12},
       RecordStatus::kEnd,
       ""},
      {"largest count", "\xff\xff" + big, {big}, {0}, RecordStatus::kEnd, ""},
      {"stray byte",
       std::string("\x01\x00X", 3) + "\x05",
       {"X"},
       {0},
       RecordStatus::kTruncated,
       "record 2 at offset 3: the file ends inside its byte count"},
      {"short clip",
       std::string("\x01\x00X\x0a\x00"
                   "abc",
                   8),
       {"X"},
       {0},
       RecordStatus::kTruncated,
       "record 2 at offset 3: 10 bytes declared, 3 left in the file"},
  };
  for (const auto& c : cases) {
    const Walk walk = WalkBank(c.bank);
    EXPECT_EQ(walk.clips, c.clips) << c.what;
    EXPECT_EQ(walk.offsets, c.offsets) << c.what;
    EXPECT_EQ(walk.end, c.end) << c.what;
    EXPECT_EQ(walk.finding, c.finding) << c.what;
    EXPECT_EQ(walk.error, "") << c.what;  // a finding is no failure
  }
}

TEST(BankReaderTest, ReadsAFileInBlocksAcrossRecords) {
  // Records that straddle the 256 KiB reads, from a file on disk.
  std::string bytes;
  std::vector<std::string> clips;
  for (unsigned i = 0; bytes.size() < 700000; ++i) {
    clips.push_back(Bytes(i % 3 == 0 ? 65535 : 1000 + i, i));
    bytes += RecordOf(clips.back());
  }
  TestDir dir;
  dir.Write("BANK", bytes);
  BankReader bank;
  std::string error;
  ASSERT_TRUE(OpenBank(dir / "BANK", &bank, &error)) << error;
  ClipRecord record;
  std::size_t n = 0;
  while (ReadClipRecord(&bank, &record, &error) == RecordStatus::kRecord) {
    ASSERT_LT(n, clips.size());
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(record.data),
                            record.present) == clips[n])
        << "record " << n + 1;
    ++n;
  }
  EXPECT_EQ(n, clips.size());
  EXPECT_EQ(bank.offset, bytes.size());
  EXPECT_EQ(error, "");
}

TEST(BankReaderTest, FolderIsAReadError) {
  TestDir dir;
  BankReader bank;
  ClipRecord record;
  std::string error;
  ASSERT_TRUE(OpenBank(dir.path(), &bank, &error));
  EXPECT_EQ(ReadClipRecord(&bank, &record, &error), RecordStatus::kError);
  EXPECT_EQ(error, "cannot read '" + dir.path() + "': Is a directory");
}

// A count that skips the clips of large records counts what a walk of
// every byte meets: whole records, none cut short. A file is a bank only
// when it walks as sonabind writes one.
TEST(BankReaderTest, ACountOfRecordsIsTheWalksCountAndTellsANonBank) {
  std::string small, large, mixed;
  for (int i = 0; i < 3000; ++i) small += RecordOf(Bytes(100, 1));
  for (int i = 0; i < 40; ++i) large += RecordOf(Bytes(50000, 2));
  for (int i = 0; i < 60; ++i) {
    mixed += RecordOf(Bytes(i % 3 == 0 ? 49000 : 7, 3));
  }
  const struct {
    const char* what;
    std::string bank;
    std::string not_a_bank;
  } cases[] = {
      {"empty", "", ""},
      {"one record", RecordOf("abc"), ""},
      {"one empty record among others", RecordOf("") + RecordOf("abc"), ""},
      {"small records, windows full of counts", small, ""},
      {"large records, one count a window", large, ""},
      {"both", mixed + small + large, ""},
      {"a cut count", small + "\x05",
       "the file ends inside the count of record 3001"},
      {"a record cut short", large + RecordOf(Bytes(500, 4)).substr(0, 300),
       "record 41 runs past the end of the file"},
      {"a count past the end", std::string("\xFF\xFF") + "x",
       "record 1 counts 65535 bytes, more than a clip holds"},
      {"a count above the limit, the walk fitting",
       small + std::string("\x51\xC3") + Bytes(50001),
       "record 3001 counts 50001 bytes, more than a clip holds"},
      {"zero bytes, as a crash may leave", std::string(64, '\0'),
       "the file holds nothing but zero bytes"},
      {"empty records past a window, then one that holds bytes",
       std::string(600000, '\0') + RecordOf("abc"), ""},
      {"empty records, then a cut count", std::string(600001, '\0'),
       "the file ends inside the count of record 300001"},
      {"a line of text", "hello, this is another program's file\n",
       "record 1 runs past the end of the file"},
  };
  TestDir dir;
  for (const auto& c : cases) {
    dir.Write("BANK", c.bank);
    const ReadDescriptor file = OpenForReading(dir / "BANK");
    ASSERT_TRUE(file);
    BankCount count;
    count.records = 99;
    std::string error;
    ASSERT_TRUE(CountClipRecords(file.get(), "BANK", &count, &error)) << error;
    if (c.not_a_bank.find("counts") == std::string::npos) {
      EXPECT_EQ(count.records, WalkBank(c.bank).clips.size()) << c.what;
    }
    EXPECT_EQ(count.not_a_bank, c.not_a_bank) << c.what;
  }
  // A sparse file's hole is counted as the empty records it reads as.
  constexpr std::uint64_t kHole = std::uint64_t{64} << 20;
  if (dir.WriteSparse("SPARSE", kHole + 5, {{kHole, RecordOf("abc")}})) {
    const ReadDescriptor sparse = OpenForReading(dir / "SPARSE");
    BankCount count;
    std::string error;
    ASSERT_TRUE(CountClipRecords(sparse.get(), "SPARSE", &count, &error));
    EXPECT_EQ(count.records, kHole / 2 + 1);
    EXPECT_EQ(count.not_a_bank, "");
  }
  // A FIFO, a folder: no bank to count.
  const ReadDescriptor folder = OpenForReading(dir.path());
  BankCount count;
  std::string error;
  EXPECT_FALSE(CountClipRecords(folder.get(), "FOLDER", &count, &error));
  EXPECT_EQ(error, "'FOLDER' is not a regular file");
}

}  // namespace

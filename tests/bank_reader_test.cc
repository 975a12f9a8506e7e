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
// every byte meets: whole records, none cut short.
TEST(BankReaderTest, ACountOfRecordsIsTheWalksCount) {
  std::string small, large, mixed;
  for (int i = 0; i < 3000; ++i) small += RecordOf(Bytes(100, 1));
  for (int i = 0; i < 40; ++i) large += RecordOf(Bytes(50000, 2));
  for (int i = 0; i < 60; ++i) {
    mixed += RecordOf(Bytes(i % 3 == 0 ? 49000 : 7, 3));
  }
  const struct {
    const char* what;
    std::string bank;
  } cases[] = {
      {"empty", ""},
      {"one record", RecordOf("abc")},
      {"small records, windows full of counts", small},
      {"large records, one count a window", large},
      {"both", mixed + small + large},
      {"a cut count", small + "\x05"},
      {"a record cut short", large + RecordOf(Bytes(500, 4)).substr(0, 300)},
      {"a count past the end", std::string("\xFF\xFF") + "x"},
  };
  TestDir dir;
  for (const auto& c : cases) {
    dir.Write("BANK", c.bank);
    const ReadDescriptor file = OpenForReading(dir / "BANK");
    ASSERT_TRUE(file);
    std::uint64_t records = 99;
    std::string error;
    ASSERT_TRUE(CountClipRecords(file.get(), "BANK", &records, &error))
        << error;
    EXPECT_EQ(records, WalkBank(c.bank).clips.size()) << c.what;
  }
}

}  // namespace

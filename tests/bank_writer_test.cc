#include "sonabind/bank_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "test_dir.h"

namespace {

// Packs the clips into bank as sonabind does: each read straight into the
// room behind its count.
void Pack(BankSink* bank, const std::vector<std::string>& clips) {
  std::string note, error;
  ASSERT_TRUE(bank->Create(&error)) << error;
  for (const std::string& clip : clips) {
    unsigned char* room = bank->ClipRoom(&error);
    ASSERT_NE(room, nullptr) << error;
    std::copy(clip.begin(), clip.end(), room);
    bank->AppendClipInRoom(clip.size());
  }
  ASSERT_TRUE(bank->Commit(&note, &error)) << error;
}

// The bank that the clips give, as the bytes of the committed MORSE.DAT;
// the bank in memory must hold the same, and so must the batches that a
// bank in memory hands on, batch by batch (here each record at once).
std::string BankOf(const std::vector<std::string>& clips) {
  TestDir dir;
  BankFile file(dir / kBankFileName);
  Pack(&file, clips);
  BankInMemory memory;
  Pack(&memory, clips);
  std::string handed;
  BankInMemory batches(
      [&handed](const unsigned char* data, std::size_t size) {
        handed.append(reinterpret_cast<const char*>(data), size);
      },
      1);
  Pack(&batches, clips);
  std::string bank = dir.Read(kBankFileName);
  EXPECT_TRUE(memory.bytes() == bank) << "the bank in memory differs";
  EXPECT_TRUE(handed == bank) << "the batches handed on differ";
  EXPECT_TRUE(batches.bytes().empty()) << "a batch was kept";
  return bank;
}

TEST(BankWriterTest, RecordLayout) {
  const std::string clip300 = Bytes(300);
  const std::string full = Bytes(kMaxClipSize, 3);
  const std::string ten = Bytes(10, 1);
  const std::string twenty = Bytes(20, 2);
  const struct {
    const char* what;
    std::vector<std::string> clips;
    std::string bank;
  } cases[] = {
      {"no clips", {}, ""},
      {"empty clip", {""}, std::string("\x00\x00", 2)},
      {"300 bytes", {clip300}, "\x2c\x01" + clip300},
      {"largest clip", {full}, "\x50\xc3" + full},
      {"back to back",
       {ten, twenty},
       std::string("\x0a\x00", 2) + ten + std::string("\x14\x00", 2) + twenty},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BankOf(c.clips), c.bank) << c.what;
  }
}

TEST(BankWriterTest, BankMayPass64KiB) {
  const std::string full = Bytes(kMaxClipSize);
  const std::string bank = BankOf({full, full});
  ASSERT_EQ(bank.size(), 2 * (kCountSize + kMaxClipSize));
  EXPECT_EQ(bank.substr(kCountSize + kMaxClipSize, kCountSize), "\x50\xc3");
}

TEST(BankWriterTest, RecordsCrossTheWriteBuffer) {
  // Clips of every size about the room that is left, so that records start
  // and end on both sides of each write of the 256 KiB buffer.
  std::vector<std::string> clips;
  std::string expected;
  for (unsigned i = 0; i < 40; ++i) {
    clips.push_back(
        Bytes(i % 2 == 0 ? kMaxClipSize - i : std::size_t{3} * i, i));
    expected += RecordOf(clips.back());
  }
  EXPECT_TRUE(BankOf(clips) == expected);
}

TEST(BankWriterTest, AnUncommittedBankLeavesTheOldOne) {
  TestDir dir;
  dir.Write(kBankFileName, "old bank");
  {
    BankFile bank(dir / kBankFileName);
    std::string error;
    ASSERT_TRUE(bank.Create(&error)) << error;
    unsigned char* room = bank.ClipRoom(&error);
    ASSERT_NE(room, nullptr) << error;
    bank.AppendClipInRoom(0);
  }
  EXPECT_EQ(dir.Read(kBankFileName), "old bank");
  EXPECT_EQ(dir.Contents(), std::set<std::string>{kBankFileName});
}

}  // namespace

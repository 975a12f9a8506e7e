#include "bank_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_dir.h"

namespace {

// The bank that the clips give, as the bytes of the committed file.
std::string BankOf(const std::vector<std::string>& clips) {
  TestDir dir;
  ReplacementFile bank;
  std::string error;
  EXPECT_TRUE(
      CreateReplacement(dir / kBankFileName, ReplaceOptions(), &bank, &error))
      << error;
  for (const std::string& clip : clips) {
    EXPECT_TRUE(AppendClipRecord(
        &bank, reinterpret_cast<const unsigned char*>(clip.data()), clip.size(),
        &error))
        << error;
  }
  std::string note;
  EXPECT_EQ(CommitReplacement(&bank, &note, &error), CommitStatus::kCommitted)
      << error;
  return dir.Read(kBankFileName);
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

TEST(BankWriterTest, EmptyClipNeedsNoBytes) {
  // An empty buffer may have no address at all (an empty vector's data()).
  TestDir dir;
  ReplacementFile bank;
  std::string note, error;
  ASSERT_TRUE(
      CreateReplacement(dir / kBankFileName, ReplaceOptions(), &bank, &error));
  ASSERT_TRUE(AppendClipRecord(&bank, nullptr, 0, &error)) << error;
  ASSERT_EQ(CommitReplacement(&bank, &note, &error), CommitStatus::kCommitted);
  EXPECT_EQ(dir.Read(kBankFileName), std::string(2, '\0'));
}

}  // namespace

#include "core/clip_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/aligned_block.h"
#include "core/bank_format.h"
#include "core/byte_source.h"
#include "core/read_ahead.h"
#include "core/read_ahead_uring.h"
#include "test_dir.h"

namespace {

// What a stream gave for one line.
struct Taken {
  ListStatus status;
  ListedClip clip;
  std::string bytes;
};

// Every line of list_bytes through a stream with read_ahead; names are
// taken alone from line names_from on.
std::vector<Taken> Stream(const std::string& list_bytes,
                          std::unique_ptr<ReadAhead> read_ahead,
                          std::uint64_t names_from = 0) {
  ListReader list;
  StartList(std::make_unique<MemorySource>(list_bytes), "LIST", &list);
  NameMatcher matcher;
  ClipStream stream(&list, &matcher, std::move(read_ahead));
  const AlignedBlock room = NewAlignedBlock(kMaxClipSize);
  auto* bytes = reinterpret_cast<unsigned char*>(room.get());
  std::vector<Taken> taken;
  for (;;) {
    Taken next{};
    std::string error;
    if (names_from != 0 && taken.size() + 1 >= names_from) {
      next.status = stream.NextName(&next.clip.clip_name, &error);
    } else {
      next.status = stream.Next(bytes, &next.clip, &error);
      if (next.status == ListStatus::kName &&
          next.clip.status == ClipStatus::kRead) {
        next.bytes.assign(reinterpret_cast<const char*>(bytes),
                          next.clip.read.size);
      }
    }
    if (next.status != ListStatus::kName) break;
    taken.push_back(std::move(next));
  }
  return taken;
}

void ExpectSame(const std::vector<Taken>& expected,
                const std::vector<Taken>& got, const std::string& how) {
  ASSERT_EQ(got.size(), expected.size()) << how;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const ListedClip& want = expected[i].clip;
    const ListedClip& have = got[i].clip;
    SCOPED_TRACE(how + ", line " + std::to_string(i + 1) + ": " +
                 want.clip_name);
    EXPECT_EQ(have.clip_name, want.clip_name);
    EXPECT_EQ(have.line, want.line);
    EXPECT_EQ(have.file_name, want.file_name);
    EXPECT_EQ(have.status, want.status);
    EXPECT_EQ(have.read.size, want.read.size);
    EXPECT_EQ(have.read.file_size, want.read.file_size);
    EXPECT_EQ(have.read.path, want.read.path);
    EXPECT_EQ(have.read.note, want.read.note);
    EXPECT_TRUE(got[i].bytes == expected[i].bytes);
  }
}

// A read-ahead that fails after some reads, as a ring whose kernel stops
// answering would.
class FailingReadAhead final : public ReadAhead {
 public:
  FailingReadAhead(std::unique_ptr<ReadAhead> inner, int finishes)
      : inner_(std::move(inner)), finishes_(finishes) {}
  bool HasRoom() const override { return inner_->HasRoom(); }
  void Start(const std::string& path) override { inner_->Start(path); }
  bool Finish(unsigned char* room, std::size_t capacity,
              AheadRead* read) override {
    return finishes_-- > 0 && inner_->Finish(room, capacity, read);
  }

 private:
  std::unique_ptr<ReadAhead> inner_;
  int finishes_;
};

// A read-ahead that never has room: a stream given it reads every file in
// its turn, however slow the files are, and never starts another.
class NeverAhead final : public ReadAhead {
 public:
  bool HasRoom() const override { return false; }
  void Start(const std::string& /*path*/) override {
    ADD_FAILURE() << "a read started";
  }
  bool Finish(unsigned char* /*room*/, std::size_t /*capacity*/,
              AheadRead* /*read*/) override {
    ADD_FAILURE() << "a read finished";
    return false;
  }
};

// Every line read in its turn, as the baseline that each read-ahead must
// give again.
std::vector<Taken> InTurn(const std::string& list_bytes,
                          std::uint64_t names_from = 0) {
  return Stream(list_bytes, std::make_unique<NeverAhead>(), names_from);
}

// The read-aheads of this host, each by name.
std::vector<std::pair<std::string, std::function<std::unique_ptr<ReadAhead>()>>>
ReadAheads() {
  std::vector<
      std::pair<std::string, std::function<std::unique_ptr<ReadAhead>()>>>
      all;
#ifdef SONABIND_HAVE_URING
  if (NewUringReadAhead() != nullptr) {
    all.emplace_back("io_uring", [] { return NewUringReadAhead(); });
  }
#endif
  if (NewFadviseReadAhead() != nullptr) {
    all.emplace_back("opens ahead", [] { return NewFadviseReadAhead(); });
  }
  return all;
}

// Files of every size that a read may end at, names in every way that a
// DOS list finds them, and names that find nothing.
class ClipStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::size_t sizes[] = {0,     1,     1500,  8191,
                                 8192,  8193,  16384, 49999,
                                 50000, 50001, 60000, 8192 + 50000};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      dir.Write("CLIPS/S" + std::to_string(i) + ".WAV",
                Bytes(sizes[i], static_cast<unsigned>(i)));
      names.push_back("clips\\s" + std::to_string(i));  // matched
      names.push_back("CLIPS/S" + std::to_string(i));   // exact
    }
    dir.Write("TWIN.WAV", "a");
    dir.Write("Twin.WAV", "b");
    dir.Write("A FOLDER.WAV/x", "");
    dir.Write("caf\xC3\xA9.WAV", Bytes(300, 3));
    const char* const odd[] = {"twin",       "A FOLDER",      "CAF\x90",
                               "gone",       "clips\\gone",   "nowhere\\x",
                               "clips\\s2 ", "CLIPS\\S2.WAV", "clips\\s11",
                               "CLIPS/S5"};
    names.insert(names.end(), std::begin(odd), std::end(odd));
    // Many more lines than a window, the same files over and over.
    for (int round = 0; round < 40; ++round) {
      for (int i = 0; i < 12; ++i) {
        names.push_back((round % 2 == 0 ? "clips\\S" : "CLIPS/S") +
                        std::to_string((round + i) % 12));
      }
    }
    for (const std::string& name : names)
      list += dir.path() + "/" + name + "\r\n";
  }

  TestDir dir;
  std::vector<std::string> names;
  std::string list;
};

TEST_F(ClipStreamTest, ReadingAheadGivesWhatReadingInTurnGives) {
  const std::vector<Taken> in_turn = InTurn(list);
  ASSERT_EQ(in_turn.size(), names.size());
  EXPECT_EQ(in_turn[0].clip.status, ClipStatus::kRead);
  EXPECT_EQ(in_turn[20].clip.read.file_size, 60000u);
  for (const auto& [how, make] : ReadAheads()) {
    ExpectSame(in_turn, Stream(list, make()), how);
  }
}

TEST_F(ClipStreamTest, AReadAheadThatFailsLeavesNoTrace) {
  const std::vector<Taken> in_turn = InTurn(list);
  for (const auto& [how, make] : ReadAheads()) {
    for (const int finishes : {0, 1, 7, 100}) {
      ExpectSame(
          in_turn,
          Stream(list, std::make_unique<FailingReadAhead>(make(), finishes)),
          how + " failing after " + std::to_string(finishes));
    }
  }
}

TEST_F(ClipStreamTest, NamesAloneComeInTheirOrder) {
  const std::vector<Taken> in_turn = InTurn(list, 30);
  for (const auto& [how, make] : ReadAheads()) {
    const std::vector<Taken> ahead = Stream(list, make(), 30);
    ASSERT_EQ(ahead.size(), in_turn.size()) << how;
    for (std::size_t i = 0; i < ahead.size(); ++i) {
      EXPECT_EQ(ahead[i].clip.clip_name, in_turn[i].clip.clip_name) << how;
    }
  }
}

}  // namespace

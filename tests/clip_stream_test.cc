#include "core/clip_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
  void Start(const std::string& path, bool look) override {
    inner_->Start(path, look);
  }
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
  void Start(const std::string& /*path*/, bool /*look*/) override {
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

using ReadAheadMaker = std::function<std::unique_ptr<ReadAhead>()>;

// The read-aheads that this build holds and this host runs, each by name;
// *refused gets why each other one that the build holds does not run.
std::vector<std::pair<std::string, ReadAheadMaker>> ReadAheads(
    std::string* refused) {
  std::vector<std::pair<std::string, ReadAheadMaker>> all;
#ifdef SONABIND_HAVE_URING
  if (NewUringReadAhead() != nullptr) {
    all.emplace_back("io_uring", [] { return NewUringReadAhead(); });
  } else {
    *refused += "this kernel refuses io_uring; ";
  }
#endif
  if (NewFadviseReadAhead() != nullptr) {
    all.emplace_back("opens ahead", [] { return NewFadviseReadAhead(); });
  } else {
    *refused += "this host has no read-ahead that opens files ahead; ";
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
    std::vector<std::string> clips;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      clips.push_back(Bytes(sizes[i], static_cast<unsigned>(i)));
      dir.Write("CLIPS/S" + std::to_string(i) + ".WAV", clips.back());
      Name("clips\\s" + std::to_string(i), clips[i]);  // matched
      Name("CLIPS/S" + std::to_string(i), clips[i]);   // exact
    }
    dir.Write("TWIN.WAV", "a");
    dir.Write("Twin.WAV", "b");
    dir.Write("A FOLDER.WAV/x", "");
    dir.Write("caf\xC3\xA9.WAV", Bytes(300, 3));
    for (const char* none : {"twin", "A FOLDER", "gone", "clips\\gone",
                             "nowhere\\x", "clips\\s2 ", "CLIPS\\S2.WAV"}) {
      Name(none, std::nullopt);
    }
    Name("CAF\x90", Bytes(300, 3));  // É in code page 437
    Name("clips\\s11", clips[11]);
    Name("CLIPS/S5", clips[5]);
    // Many more lines than a window, the same files over and over.
    for (int round = 0; round < 40; ++round) {
      for (int i = 0; i < 12; ++i) {
        Name((round % 2 == 0 ? "clips\\S" : "CLIPS/S") +
                 std::to_string((round + i) % 12),
             clips[static_cast<std::size_t>((round + i) % 12)]);
      }
    }
    for (const std::string& name : names)
      list += dir.path() + "/" + name + "\r\n";
    engines = ReadAheads(&refused);
  }

  // A line of the list, and the file it reads: nothing, for a name that
  // finds none; else the first bytes that a bank keeps of it.
  void Name(const std::string& name, std::optional<std::string> file) {
    names.push_back(name);
    if (file) file->resize(std::min(file->size(), kMaxClipSize));
    reads.push_back(std::move(file));
  }

  TestDir dir;
  std::vector<std::string> names;
  std::vector<std::optional<std::string>> reads;
  std::string list;
  // The read-aheads to test: a test of them skips, with the reason, where
  // there is none.
  std::vector<std::pair<std::string, ReadAheadMaker>> engines;
  std::string refused;
};

// The baseline itself: each line reads the file it names, or none.
TEST_F(ClipStreamTest, ReadingInTurnReadsWhatEachLineNames) {
  const std::vector<Taken> in_turn = InTurn(list);
  ASSERT_EQ(in_turn.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + names[i]);
    EXPECT_EQ(in_turn[i].clip.clip_name, dir.path() + "/" + names[i]);
    EXPECT_EQ(in_turn[i].clip.status == ClipStatus::kRead,
              reads[i].has_value());
    if (reads[i]) {
      EXPECT_TRUE(in_turn[i].bytes == *reads[i]);
    }
  }
}

TEST_F(ClipStreamTest, ReadingAheadGivesWhatReadingInTurnGives) {
  if (engines.empty()) GTEST_SKIP() << "no read-ahead runs here: " << refused;
  const std::vector<Taken> in_turn = InTurn(list);
  for (const auto& [how, make] : engines) {
    ExpectSame(in_turn, Stream(list, make()), how);
  }
}

// Where the build holds a read-ahead that this host refuses, the tests
// above run without it: this says so.
TEST(ReadAheads, EveryOneThatTheBuildHoldsRunsHere) {
  std::string refused;
  (void)ReadAheads(&refused);
  // cppcheck-suppress knownConditionTrueFalse ; it depends on the host
  if (!refused.empty()) GTEST_SKIP() << refused;
}

TEST_F(ClipStreamTest, AReadAheadThatFailsLeavesNoTrace) {
  if (engines.empty()) GTEST_SKIP() << "no read-ahead runs here: " << refused;
  const std::vector<Taken> in_turn = InTurn(list);
  for (const auto& [how, make] : engines) {
    for (const int finishes : {0, 1, 7, 100}) {
      ExpectSame(
          in_turn,
          Stream(list, std::make_unique<FailingReadAhead>(make(), finishes)),
          how + " failing after " + std::to_string(finishes));
    }
  }
}

TEST_F(ClipStreamTest, NamesAloneComeInTheirOrder) {
  if (engines.empty()) GTEST_SKIP() << "no read-ahead runs here: " << refused;
  const std::vector<Taken> in_turn = InTurn(list, 30);
  // Read up to line 30, then names alone, in the list's order.
  ASSERT_EQ(in_turn.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(in_turn[i].clip.clip_name, dir.path() + "/" + names[i]);
    EXPECT_EQ(!in_turn[i].bytes.empty(),
              i + 1 < 30 && reads[i] && !reads[i]->empty());
  }
  for (const auto& [how, make] : engines) {
    const std::vector<Taken> ahead = Stream(list, make(), 30);
    ASSERT_EQ(ahead.size(), in_turn.size()) << how;
    for (std::size_t i = 0; i < ahead.size(); ++i) {
      EXPECT_EQ(ahead[i].clip.clip_name, in_turn[i].clip.clip_name) << how;
    }
  }
}

// A named pipe or a link listed among plain files is read in its turn
// alone, whatever reads ahead: a pipe whose writer writes in pieces gives
// all it writes, not what it had written when a read-ahead came by; and a
// clip read tells its file's identity where that is asked.
TEST(ClipStreamFilesTest, APipeOrALinkWaitsForItsTurn) {
  std::string refused;
  const std::vector<std::pair<std::string, ReadAheadMaker>> engines =
      ReadAheads(&refused);
  if (engines.empty()) GTEST_SKIP() << "no read-ahead runs here: " << refused;
  TestDir dir;
  std::string list;
  for (int i = 0; i < 20; ++i) {
    dir.Write("F" + std::to_string(i) + ".WAV", Bytes(100, 1));
    list += dir / ("F" + std::to_string(i)) + "\r\n";
  }
  std::filesystem::create_symlink("F0.WAV", dir / "LINK.WAV");
  list += dir / "LINK" + "\r\n" + dir / "PIPE" + "\r\n" + dir / "F1\r\n";
  for (const auto& [how, make] : engines) {
    ASSERT_EQ(mkfifo((dir / "PIPE.WAV").c_str(), 0644), 0);
    std::thread writer([&dir] {
      const int fd = open((dir / "PIPE.WAV").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(write(fd, "first ", 6), 6);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(write(fd, "and last", 8), 8);
      close(fd);
    });
    ListReader reader;
    StartList(std::make_unique<MemorySource>(list), "LIST", &reader);
    NameMatcher matcher;
    ClipStream stream(&reader, &matcher, make());
    stream.IdentifyFiles();
    const AlignedBlock room = NewAlignedBlock(kMaxClipSize);
    auto* bytes = reinterpret_cast<unsigned char*>(room.get());
    ListedClip clip;
    std::string error;
    std::vector<std::string> read;
    while (stream.Next(bytes, &clip, &error) == ListStatus::kName) {
      ASSERT_EQ(clip.status, ClipStatus::kRead)
          << how << ": " << clip.file_name;
      EXPECT_TRUE(clip.read.identified) << how << ": " << clip.file_name;
      read.emplace_back(reinterpret_cast<const char*>(bytes), clip.read.size);
    }
    writer.join();
    ASSERT_EQ(read.size(), 23u) << how;
    EXPECT_TRUE(read[20] == Bytes(100, 1)) << how;  // the link's file
    EXPECT_EQ(read[21], "first and last") << how;
    std::filesystem::remove(dir / "PIPE.WAV");
  }
}

}  // namespace

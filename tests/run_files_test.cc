#include "core/run_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/words.h"
#include "recording_sink.h"
#include "test_dir.h"

namespace {

// A sink whose standard output is a file of that identity, as "> FILE"
// makes it, and which keeps what it holds apart from what it shows.
class FileSink final : public MessageSink {
 public:
  FileSink(FileIdentity file, std::uint64_t size) : file_(file), size_(size) {}
  void Print(std::string_view text) override {
    (holding ? held : printed).append(text);
  }
  void Warn(const std::string& message) override { warned += message + "\n"; }
  std::string Shown(const std::string& name) const override { return name; }
  std::string CodePageAdvice(const std::vector<int>& numbers) const override {
    return CodePageSettingAdvice(numbers);
  }
  bool PrintsIntoFile(FileIdentity* file, std::uint64_t* size) const override {
    *file = file_;
    *size = size_;
    return true;
  }
  void Hold(bool output, bool /*errors*/) override { holding = output; }
  void Release(bool keep) override {
    if (keep) printed += held;
    held.clear();
    holding = false;
  }
  void Drop(bool output, bool /*errors*/) override { dropped = output; }

  std::string printed, held, warned;
  bool holding = false;
  bool dropped = false;

 private:
  FileIdentity file_;
  std::uint64_t size_;
};

RunFile File(FileRole role, const std::string& name, std::uint64_t number) {
  RunFile file;
  file.role = role;
  file.name = name;
  file.identity = {7, number};
  return file;
}

// A write onto a file read, or a read of a file written, is a clash, in
// either order where reads are kept; the bank a run replaces is the one
// file both read and written.
TEST(RunFilesTest, AFileReadIsNeverWrittenNorAFileWrittenRead) {
  RecordingSink messages;
  const struct {
    const char* what;
    bool keep_reads;
    RunFile first;  // written, then read, where it is a write
    RunFile second;
    bool first_is_write;
    bool clash;
  } cases[] = {
      {"a clip that is the bank written", false,
       File(FileRole::kBankWritten, "MORSE.DAT", 1),
       File(FileRole::kClip, "C1.WAV", 1), true, true},
      {"another clip", false, File(FileRole::kBankWritten, "MORSE.DAT", 1),
       File(FileRole::kClip, "C2.WAV", 2), true, false},
      {"a fit over its sound, reads kept", true,
       File(FileRole::kSound, "S.WAV", 3), File(FileRole::kFitted, "S.WAV", 3),
       false, true},
      {"a fit over its sound, reads not kept", false,
       File(FileRole::kSound, "S.WAV", 3), File(FileRole::kFitted, "S.WAV", 3),
       false, false},
      {"the bank replaced", true, File(FileRole::kBank, "MORSE.DAT", 4),
       File(FileRole::kBankWritten, "MORSE.DAT", 4), false, false},
  };
  for (const auto& c : cases) {
    RunFiles files(&messages);
    if (c.keep_reads) files.KeepReads();
    FileClash clash;
    ASSERT_TRUE(c.first_is_write ? files.Writes(c.first, &clash)
                                 : files.Reads(c.first, &clash))
        << c.what;
    const bool fine = c.first_is_write ? files.Reads(c.second, &clash)
                                       : files.Writes(c.second, &clash);
    EXPECT_EQ(!fine, c.clash) << c.what;
    if (c.clash) {
      EXPECT_EQ(clash.read.name,
                c.first_is_write ? c.second.name : c.first.name)
          << c.what;
    }
  }
}

// Standard output into a file is held until every read is known, and
// dropped, with what comes after, where it proves a file that the run
// reads and still holds the keeper's bytes.
TEST(RunFilesTest, StandardOutputIntoAFileWaitsUntilEveryReadIsKnown) {
  {
    // A log that holds lines already (">>"): held until every read is known.
    FileSink into_log({7, 9}, 120);
    RunFiles files(&into_log);
    into_log.Print("Ok.\n");
    EXPECT_EQ(into_log.printed, "");
    FileClash clash;
    EXPECT_TRUE(files.Reads(File(FileRole::kClip, "C1.WAV", 1), &clash));
    files.AllReadsKnown();
    EXPECT_EQ(into_log.printed, "Ok.\n");
  }
  FileSink into_clip({7, 1}, 1964);
  RunFiles files(&into_clip);
  into_clip.Print("Couldn't find C2.WAV!\n");
  FileClash clash;
  EXPECT_FALSE(files.Reads(File(FileRole::kClip, "C1.WAV", 1), &clash));
  EXPECT_EQ(into_clip.printed, "");
  EXPECT_TRUE(into_clip.dropped);
  EXPECT_EQ(ClashWords(clash),
            "standard output is 'C1.WAV', the clip itself, which the run would "
            "write into: send it elsewhere");
}

// Each clash in the words that the runs refuse with.
TEST(RunFilesTest, ClashWordsNameBothFiles) {
  RunFile clip = File(FileRole::kClip, "C1.WAV", 1);
  clip.line = 2;
  clip.list = "GAME.LST";
  RunFile output = File(FileRole::kStandardOutput, "", 1);
  const struct {
    FileClash clash;
    const char* words;
  } cases[] = {
      {{clip, File(FileRole::kBankWritten, "MORSE.DAT", 1)},
       "'MORSE.DAT' is 'C1.WAV', the clip of line 2 of 'GAME.LST', which this "
       "run reads: no bank is written over it"},
      {{File(FileRole::kList, "MORSE.DAT", 1),
        File(FileRole::kBankWritten, "MORSE.DAT", 1)},
       "'MORSE.DAT' is the bank this run writes, not a list"},
      {{File(FileRole::kSound, "S.WAV", 1),
        File(FileRole::kFitted, "S.WAV", 1)},
       "'S.WAV' is the sound it fits, which this run reads: no fitted file is "
       "written over it"},
      {{File(FileRole::kList, "GAME.LST", 1), output},
       "standard output is 'GAME.LST', the list itself, which the shell "
       "emptied before the run (> GAME.LST)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClashWords(c.clash), c.words);
}

// A folder is locked once a plan, however often it is asked.
TEST(RunFilesTest, AFolderIsLockedOnceAPlan) {
  TestDir dir;
  RecordingSink messages;
  RunFiles files(&messages);
  std::string error;
  EXPECT_TRUE(files.LockFolder(dir.path() + "/", &error)) << error;
  EXPECT_TRUE(files.LockFolder(dir.path() + "/./", &error)) << error;
  EXPECT_FALSE(files.LockFolder(dir / "MISSING/", &error));
  EXPECT_EQ(error.rfind("cannot open the folder '", 0), 0u) << error;
}

}  // namespace

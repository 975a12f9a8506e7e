// Runs the real sonafit as a keeper would: a clip of another format fitted
// into the FITTED folder beside itself under a DOS name, to a format given
// or to a bank's, never over a file that the run reads, and over no other
// unless asked or it is a fit in the FITTED folder no newer than its source
// or of another format.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"
#include "wav_fixture.h"

namespace {

// frames of a buzz at half scale, 44.1 kHz 16-bit stereo.
std::string Buzz(int frames) {
  WavFormat cd;
  cd.sample_rate = 44100;
  cd.bits_per_sample = 16;
  cd.channels = 2;
  std::string clip =
      WavHeader(cd, std::uint64_t{static_cast<unsigned>(frames)} * 4);
  for (int i = 0; i < frames; ++i) {
    const auto sample = static_cast<std::uint16_t>(
        (i % 100 < 50 ? 16000 : -16000) * (i % 50) / 50);
    for (int channel = 0; channel < 2; ++channel) {
      clip.push_back(static_cast<char>(sample & 0xFF));
      clip.push_back(static_cast<char>(sample >> 8));
    }
  }
  return clip;
}

class Sonafit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolIsBuilt(Tool::kSonafit)) {
      GTEST_SKIP() << "sonafit is not built here: it needs libsoxr";
    }
    dir.Write("CD.WAV", Buzz(4410));  // 0.1 s
  }
  ToolResult Fit(const std::vector<std::string>& args) {
    return RunTool(Tool::kSonafit, dir, args);
  }
  // A time hour hours after a day before the test began: every time set so
  // is past, and hours from the others, whatever a file system keeps.
  std::filesystem::file_time_type At(int hour) const {
    return day_before_ + std::chrono::hours(hour);
  }
  // Sets when the file name last changed to At(hour).
  void SetTime(const std::string& name, int hour) const {
    std::filesystem::last_write_time(dir / name, At(hour));
  }
  // When the file name last changed.
  std::filesystem::file_time_type TimeOf(const std::string& name) const {
    return std::filesystem::last_write_time(dir / name);
  }

  TestDir dir;

 private:
  const std::filesystem::file_time_type day_before_ =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
};

// The little-endian number of bytes bytes at byte at of wav.
std::uint32_t Field(const std::string& wav, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + i]))
             << (8 * i);
  }
  return value;
}

// The format that a WAVE file's header gives: tag, channels, rate, bits.
std::string HeaderFormat(const std::string& wav) {
  if (wav.size() < 44) return "<no header>";
  return std::to_string(Field(wav, 20, 2)) + " " +
         std::to_string(Field(wav, 22, 2)) + " " +
         std::to_string(Field(wav, 24, 4)) + " " +
         std::to_string(Field(wav, 34, 2));
}

// How a WAVE file's bytes lie for a player that takes 44 bytes of header
// and plays the rest: its RIFF size, the chunk at byte 36 and its size,
// and the bytes after that chunk and its pad byte ("RIFF 8036, data 8000,
// 0 after").
std::string Layout(const std::string& wav) {
  if (wav.size() < 44) return "<no header>";
  const std::uint64_t data = Field(wav, 40, 4);
  const std::uint64_t end = 44 + data + (data & 1);
  return "RIFF " + std::to_string(Field(wav, 4, 4)) + ", " + wav.substr(36, 4) +
         " " + std::to_string(data) + ", " +
         (end <= wav.size() ? std::to_string(wav.size() - end) + " after"
                            : "cut short");
}

TEST_F(Sonafit, FitsAClipBesideItselfInTheFormatGiven) {
  const ToolResult fitted =
      Fit({"CD.WAV", "-r", "11025", "-b", "8", "-c", "1"});
  EXPECT_EQ(fitted.status, 0) << fitted.err;
  EXPECT_EQ(fitted.out,
            "FITTED/CD.WAV: PCM 11025 Hz 8-bit mono, 0.100 s, from PCM 44100 "
            "Hz 16-bit stereo\n");
  EXPECT_EQ(fitted.err, "");
  EXPECT_EQ(HeaderFormat(dir.Read("FITTED/CD.WAV")), "1 1 11025 8");
  EXPECT_EQ(dir.Contents(),
            (std::set<std::string>{"CD.WAV", "FITTED/", "FITTED/CD.WAV"}));
  // The same clip, the same bytes; the options before the files too.
  ASSERT_EQ(
      Fit({"-r", "11025", "-b", "8", "-c", "1", "CD.WAV", "AGAIN.WAV"}).status,
      0);
  EXPECT_TRUE(dir.Read("AGAIN.WAV") == dir.Read("FITTED/CD.WAV"));
}

// A file named to write is replaced only with -f, and so is anything but a
// file in a fit's place in the FITTED folder (a folder there).
TEST_F(Sonafit, ReplacesNoFileUnlessAsked) {
  std::filesystem::create_directories(dir / "FITTED/CD.WAV");
  dir.Write("OUT.WAV", "mine too");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-r", "8000", "-b", "8", "-c", "1", "CD.WAV"},
        {"-r", "8000", "-b", "8", "-c", "1", "CD.WAV", "OUT.WAV"}}) {
    const ToolResult refused = Fit(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "sonafit: '" +
                  std::string(args.size() == 7 ? "FITTED/CD.WAV" : "OUT.WAV") +
                  "' exists: -f replaces it\n");
  }
  EXPECT_EQ(dir.Read("OUT.WAV"), "mine too");
  EXPECT_EQ(dir.Contents(),
            (std::set<std::string>{"CD.WAV", "FITTED/", "FITTED/CD.WAV/",
                                   "OUT.WAV"}));
  EXPECT_EQ(Fit({"-f", "-r", "8000", "-b", "8", "-c", "1", "CD.WAV", "OUT.WAV"})
                .status,
            0);
  EXPECT_EQ(HeaderFormat(dir.Read("OUT.WAV")), "1 1 8000 8");

  // A slip that names a bank or a list for the output replaces neither,
  // -f or not: -f replaces a WAV file, or a sound of another name.
  dir.Write("GAME.LST", "CD\r\n");
  dir.Write("MORSE.DAT", RecordOf("a clip"));
  dir.Write("CD.AIF", dir.Read("OUT.WAV"));
  std::vector<const char*> outputs = {"GAME.LST", "MORSE.DAT", "CD.AIF"};
  // A link named .WAV is judged by the file it leads to.
  if (Lacks(Feature::kSymbolicLinks).empty()) {
    std::filesystem::create_symlink("MORSE.DAT", dir / "BANK.WAV");
    outputs.push_back("BANK.WAV");
  }
  for (const char* output : outputs) {
    const std::string before = dir.Read(output);
    const ToolResult slip =
        Fit({"-f", "-r", "8000", "-b", "8", "-c", "1", "CD.WAV", output});
    if (std::string(output) == "CD.AIF") {
      EXPECT_EQ(slip.status, 0) << slip.err;
      continue;
    }
    EXPECT_EQ(slip.status, 1) << output;
    EXPECT_EQ(slip.err, "sonafit: '" + std::string(output) +
                            "' holds no sound, which -f would replace with "
                            "the fitted one: remove it first, or name another "
                            "file\n");
    EXPECT_TRUE(dir.Read(output) == before) << output;
  }
}

// A link in FITTED is no fit of sonafit's, whatever it leads to: without
// -f it is kept, and -f replaces the link itself, never the file it leads
// to (another clip, the bank).
TEST_F(Sonafit, ALinkInFittedIsReplacedAsItselfOrNotAtAll) {
  REQUIRE(Feature::kSymbolicLinks);
  WavShape other;
  other.sample_rate = 22050;
  const std::string a = WavFile(other);
  dir.Write("A.WAV", a);
  std::filesystem::create_directory(dir / "FITTED");
  std::filesystem::create_symlink("../A.WAV", dir / "FITTED/CD.WAV");
  const std::vector<std::string> fit = {"-r", "8000", "-b",    "8",
                                        "-c", "1",    "CD.WAV"};
  const ToolResult kept = Fit(fit);
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.err, "sonafit: 'FITTED/CD.WAV' exists: -f replaces it\n");
  EXPECT_TRUE(dir.Read("A.WAV") == a);
  std::vector<std::string> forced = fit;
  forced.insert(forced.begin(), "-f");
  const ToolResult replaced = Fit(forced);
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_TRUE(dir.Read("A.WAV") == a);
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "FITTED/CD.WAV"));
  EXPECT_EQ(HeaderFormat(dir.Read("FITTED/CD.WAV")), "1 1 8000 8");
}

// A keeper need not know the bank's format: --like takes the one that most
// of its clips have, and an option changes a part of it.
TEST_F(Sonafit, TakesTheFormatThatMostOfABanksClipsHave) {
  WavShape dos;
  dos.sample_rate = 8000;
  dir.Write("A.WAV", WavFile(dos));
  dir.Write("LIST", "A\r\nA\r\nCD\r\n");
  ASSERT_EQ(RunTool(Tool::kSonabind, dir, {"LIST"}).status, 0);
  const ToolResult like = Fit({"--like", "morse.dat", "CD.WAV"});
  EXPECT_EQ(like.status, 0) << like.err;
  EXPECT_EQ(HeaderFormat(dir.Read("FITTED/CD.WAV")), "1 1 8000 8");
  EXPECT_EQ(Fit({"-f", "--like", "MORSE.DAT", "-b", "16", "CD.WAV"}).status, 0);
  EXPECT_EQ(HeaderFormat(dir.Read("FITTED/CD.WAV")), "1 1 8000 16");
  dir.Write("RAW.DAT", RecordOf("raw") + RecordOf("raw"));
  const ToolResult raw = Fit({"--like", "RAW.DAT", "CD.WAV", "X.WAV"});
  EXPECT_EQ(raw.status, 2);
  EXPECT_EQ(raw.err,
            "sonafit: the most used format of 'RAW.DAT', data, is not one to "
            "fit to: give -r, -b and -c\n");
}

// The clip is found as the other tools find names: any case, '\\' between
// folders; the new file goes into the FITTED folder beside the file found.
TEST_F(Sonafit, FindsItsClipAsTheOtherToolsFindNames) {
  dir.Write("SOUNDS/ODD/CHIME.WAV", dir.Read("CD.WAV"));
  const ToolResult fitted =
      Fit({"SOUNDS\\ODD\\chime.wav", "-r", "8000", "-b", "8", "-c", "1"});
  EXPECT_EQ(fitted.status, 0) << fitted.err;
  // Windows opens the name as it stands, and goes on in its separators;
  // the new file's own name is its DOS name on every host.
  const bool windows = TestingWindowsBuild();
  EXPECT_EQ(fitted.out.substr(0, fitted.out.find(':')),
            windows ? "SOUNDS\\ODD\\FITTED\\CHIME.WAV"
                    : "SOUNDS/ODD/FITTED/CHIME.WAV");
  const std::string fit = "SOUNDS/ODD/FITTED/CHIME.WAV";
  EXPECT_EQ(HeaderFormat(dir.Read(fit)), "1 1 8000 8");
  dir.Write("MORSE.DAT", RecordOf(dir.Read(fit)));
  EXPECT_EQ(Fit({"--like", "morse.dat", "CD.WAV", "LIKE.WAV"}).status, 0);
  EXPECT_EQ(HeaderFormat(dir.Read("LIKE.WAV")), "1 1 8000 8");
}

// What is no file of a clip or a bank is read only as far as a WAVE file
// says it goes, or refused: nothing is read without end or waited on.
TEST_F(Sonafit, NoEndlessFileIsReadToItsEnd) {
  const ToolResult zero =
      Fit({"/dev/zero", "-r", "8000", "-b", "8", "-c", "1", "ZERO.WAV"});
  if (TestingWindowsBuild()) {
    // Wine's way to it, Z:\dev\zero, leads to a device, which no open
    // there takes for a file.
    EXPECT_EQ(zero.status, 3);
    EXPECT_EQ(zero.err,
              "sonafit: cannot open '/dev/zero': '/dev/zero' is a device, not "
              "a file\n");
  } else {
    EXPECT_EQ(zero.status, 1);
    EXPECT_EQ(zero.err,
              "sonafit: cannot fit '/dev/zero': it is no sound that sonafit "
              "reads\n");
  }
  REQUIRE(Feature::kFifos);
  ASSERT_EQ(mkfifo((dir / "BANK.DAT").c_str(), 0644), 0);
  ToolOptions quick;
  quick.timeout_seconds = 20;
  const ToolResult fifo = RunTool(
      Tool::kSonafit, dir, {"--like", "BANK.DAT", "CD.WAV", "X.WAV"}, quick);
  EXPECT_EQ(fifo.status, 3);
  EXPECT_EQ(fifo.err, "sonafit: 'BANK.DAT' is not a regular file\n");
  // A clip through a pipe is read to the end of its RIFF header's size,
  // however much more the writer would give.
  ASSERT_EQ(mkfifo((dir / "PIPE.WAV").c_str(), 0644), 0);
  const std::string clip = dir.Read("CD.WAV");
  quick.meanwhile = [&](pid_t) {
    const int writer = open((dir / "PIPE.WAV").c_str(), O_WRONLY);
    const std::string endless = clip + std::string(1 << 20, '\x55');
    // The reader goes once it has the clip: a broken pipe, not a death.
    const auto handler = signal(SIGPIPE, SIG_IGN);
    EXPECT_LT(write(writer, endless.data(), endless.size()),
              static_cast<ssize_t>(endless.size()));
    (void)signal(SIGPIPE, handler);
    close(writer);
  };
  const ToolResult piped = RunTool(
      Tool::kSonafit, dir,
      {"PIPE.WAV", "-r", "11025", "-b", "8", "-c", "1", "PIPED.WAV"}, quick);
  EXPECT_EQ(piped.status, 0) << piped.err;
  ASSERT_EQ(
      Fit({"CD.WAV", "-r", "11025", "-b", "8", "-c", "1", "FILE.WAV"}).status,
      0);
  EXPECT_TRUE(dir.Read("PIPED.WAV") == dir.Read("FILE.WAV"));
}

// Every byte of every file in dir, by its name, to compare a run's folder
// before and after it, as cmp would.
std::map<std::string, std::string> Everything(const TestDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.Contents()) {
    if (name.back() != '/') files[name] = dir.Read(name);
  }
  return files;
}

// A list's clips of another format are fitted into the FITTED folders
// beside their files in one step, and the list is written again into the
// FITTED folder beside it, naming the copies, its own bytes elsewhere:
// sonabind packs it into a bank with no odd clip. Run again, it keeps what
// is as it would write it.
TEST_F(Sonafit, FitsAListsOddClipsInOneStep) {
  WavShape dos;
  dos.sample_rate = 8000;
  dir.Write("SOUNDS/A.WAV", WavFile(dos));
  dir.Write("SOUNDS/CD.WAV", dir.Read("CD.WAV"));
  dir.Write("SOUNDS/chime.wav", dir.Read("CD.WAV"));
  // DOS line ends, a CR inside a name, a name in another case, a clip
  // named twice, a last line without a line end.
  const std::string list =
      "SOUNDS\\A\r\nSOUNDS\\C\rD\r\nsounds\\CHIME\nSOUNDS\\A\r\nSOUNDS\\CD";
  dir.Write("GAME.LST", list);
  dir.Write("MORSE.DAT", RecordOf(dir.Read("SOUNDS/A.WAV")));
  SetTime("SOUNDS/CD.WAV", 0);
  SetTime("SOUNDS/chime.wav", 0);
  const std::set<std::string> before = dir.Contents();
  const ToolResult fitted = Fit({"--like", "MORSE.DAT", "--list", "game.lst"});
  EXPECT_EQ(fitted.status, 0) << fitted.err;
  EXPECT_EQ(fitted.err, "");
  const bool windows = TestingWindowsBuild();
  // Windows keeps the case and separators that a name was given in, its
  // file system's own; every host gives the new files their DOS names.
  const std::string cd =
      windows ? "SOUNDS\\FITTED\\CD.WAV" : "SOUNDS/FITTED/CD.WAV";
  const std::string chime =
      windows ? "sounds\\FITTED\\CHIME.WAV" : "SOUNDS/FITTED/CHIME.WAV";
  const std::string from =
      ": PCM 8000 Hz 8-bit mono, 0.100 s, from PCM 44100 Hz 16-bit stereo\n";
  EXPECT_EQ(fitted.out, cd + from + chime + from +
                            "FITTED/GAME.LST: 5 lines, 3 naming fitted clips; "
                            "sonabind FITTED/GAME.LST packs them\n");
  EXPECT_EQ(dir.Read("FITTED/GAME.LST"),
            "SOUNDS\\A\r\nSOUNDS\\FITTED\\CD\r\nsounds\\FITTED\\CHIME\n"
            "SOUNDS\\A\r\nSOUNDS\\FITTED\\CD");
  EXPECT_EQ(dir.Read("GAME.LST"), list);
  std::set<std::string> after = before;
  after.insert({"FITTED/", "FITTED/GAME.LST", "SOUNDS/FITTED/",
                "SOUNDS/FITTED/CD.WAV", "SOUNDS/FITTED/CHIME.WAV"});
  EXPECT_EQ(dir.Contents(), after);
  const ToolResult packed = RunTool(Tool::kSonabind, dir, {"FITTED\\GAME.LST"});
  EXPECT_EQ(packed.status, 0) << packed.err;
  const ToolResult dumped = RunTool(Tool::kSonadump, dir, {"MORSE.DAT"});
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_EQ(dumped.err, "");

  // Run again, it keeps every fit newer than its clip, and the list that it
  // would write, byte for byte.
  const auto files = Everything(dir);
  const ToolResult again = Fit({"--like", "MORSE.DAT", "--list", "game.lst"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.out,
            cd + ": kept, newer than " +
                (windows ? "SOUNDS\\CD.WAV" : "SOUNDS/CD.WAV") +
                " (-f fits it again)\n" + chime + ": kept, newer than " +
                (windows ? "sounds\\CHIME.WAV" : "SOUNDS/chime.wav") +
                " (-f fits it again)\n"
                "FITTED/GAME.LST: 5 lines, 3 naming fitted clips; sonabind "
                "FITTED/GAME.LST packs them\n");
  EXPECT_TRUE(Everything(dir) == files);
  // A list there that this run would not write is another's, and kept
  // first of all; a folder in a copy's place is in the way.
  dir.Write("FITTED/GAME.LST", "mine\r\n");
  const ToolResult edited = Fit({"--like", "MORSE.DAT", "--list", "game.lst"});
  EXPECT_EQ(edited.status, 1);
  EXPECT_EQ(edited.err, "sonafit: 'FITTED/GAME.LST' exists: -f replaces it\n");
  EXPECT_EQ(dir.Read("FITTED/GAME.LST"), "mine\r\n");
  std::filesystem::remove(dir / "FITTED/GAME.LST");
  std::filesystem::remove(dir / "SOUNDS/FITTED/CD.WAV");
  std::filesystem::create_directory(dir / "SOUNDS/FITTED/CD.WAV");
  const ToolResult kept =
      Fit({"-r", "8000", "-b", "8", "-c", "1", "--list", "GAME.LST"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(
      kept.out.substr(kept.out.find(':')),
      ": kept, newer than " +
          std::string(windows ? "sounds\\CHIME.WAV" : "SOUNDS/chime.wav") +
          " (-f fits it again)\n");
  EXPECT_EQ(kept.err, "sonafit: line 2 of 'GAME.LST': '" + cd +
                          "' exists: -f replaces it\n"
                          "sonafit: 'FITTED/GAME.LST' is not written: 2 "
                          "lines of 'GAME.LST' would still stop or hold a "
                          "clip of another format (told above)\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "SOUNDS/FITTED/CD.WAV"));
  EXPECT_EQ(dir.Read("FITTED/GAME.LST"), "<missing>");
}

// A name that finds no file stops the list as it would stop sonabind, with
// sonabind's cause; the rest are fitted, and no list is written.
TEST_F(Sonafit, AListThatWouldStopIsNotWritten) {
  dir.Write("GAME.LST", "CD\r\nGONE \r\n");
  const ToolResult stopped =
      Fit({"-r", "8000", "-b", "8", "-c", "1", "--list", "GAME.LST"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.out.substr(0, stopped.out.find(':')), "FITTED/CD.WAV");
  EXPECT_EQ(stopped.err,
            "sonafit: line 2 of 'GAME.LST': cannot find 'GONE .WAV': the name "
            "ends in a space\n"
            "sonafit: 'FITTED/GAME.LST' is not written: 1 line of 'GAME.LST' "
            "would still stop or hold a clip of another format (told "
            "above)\n");
  EXPECT_EQ(dir.Read("FITTED/GAME.LST"), "<missing>");
  const ToolResult operand =
      Fit({"-r", "8000", "-b", "8", "-c", "1", "--list", "GAME.LST", "CD.WAV"});
  EXPECT_EQ(operand.status, 2);
  EXPECT_EQ(operand.err.substr(0, operand.err.find('\n')),
            "sonafit: --list fits the clips that the list names, not "
            "'CD.WAV'");
}

// Standard output redirected into the clip or the bank read is refused:
// the shell emptied the file, or the line would go into it.
TEST_F(Sonafit, StandardOutputIntoItsOwnInputIsRefused) {
  REQUIRE(Feature::kOutputIdentity);
  const std::string clip = dir.Read("CD.WAV");
  dir.Write("KEEP.WAV", clip);
  ToolOptions into;
  into.stdout_into = "CD.WAV";
  const ToolResult emptied =
      RunTool(Tool::kSonafit, dir,
              {"CD.WAV", "-r", "8000", "-b", "8", "-c", "1"}, into);
  EXPECT_EQ(emptied.status, 3);
  EXPECT_EQ(emptied.err,
            "sonafit: standard output is 'CD.WAV', the very sound it fits, "
            "which the shell emptied before the run (> CD.WAV)\n");
  EXPECT_EQ(dir.Contents(), (std::set<std::string>{"CD.WAV", "KEEP.WAV"}));
  dir.Write("MORSE.DAT", RecordOf(clip));
  into.stdout_into = "MORSE.DAT";
  into.stdout_appends = true;
  const ToolResult appended =
      RunTool(Tool::kSonafit, dir, {"--like", "MORSE.DAT", "KEEP.WAV"}, into);
  EXPECT_EQ(appended.status, 3);
  EXPECT_EQ(appended.err,
            "sonafit: standard output is 'MORSE.DAT', the very bank whose "
            "format it fits to, which the run would write into: send it "
            "elsewhere\n");
  EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf(clip));
}

// Where the folder takes no new file in the place of a file that the user
// may write (read-only, or sticky and another's), only -f replaces it, in
// place; the input never.
using SonafitAsNobody = AsNobody<Sonafit>;

TEST_F(SonafitAsNobody, NoFileIsReplacedUnlessAskedInAFolderOfAnothers) {
  for (const mode_t folder_mode : {mode_t{0755}, mode_t{01777}}) {
    const std::string clip = dir.Read("CD.WAV");
    dir.Write("shared/CD.WAV", clip);
    dir.Write("shared/OUT.WAV", "another's");
    for (const char* file : {"shared/CD.WAV", "shared/OUT.WAV"}) {
      ASSERT_EQ(chmod((dir / file).c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod((dir / "shared").c_str(), folder_mode), 0);
    options.folder = "shared";
    const ToolResult refused = RunTool(
        Tool::kSonafit, dir,
        {"CD.WAV", "-r", "8000", "-b", "8", "-c", "1", "OUT.WAV"}, options);
    EXPECT_EQ(refused.status, 1) << folder_mode;
    EXPECT_EQ(refused.err, "sonafit: 'OUT.WAV' exists: -f replaces it\n")
        << folder_mode;
    // The input least of all, -f or not.
    for (const char* force : {"", "-f"}) {
      std::vector<std::string> args = {"CD.WAV", "-r", "8000", "-b",
                                       "8",      "-c", "1",    "CD.WAV"};
      if (*force != '\0') args.insert(args.begin(), force);
      const ToolResult input = RunTool(Tool::kSonafit, dir, args, options);
      EXPECT_EQ(input.status, 3) << folder_mode << force;
      EXPECT_EQ(input.err,
                "sonafit: 'CD.WAV' is the sound it fits, which this run reads: "
                "no fitted file is written over it\n");
    }
    EXPECT_EQ(dir.Read("shared/OUT.WAV"), "another's");
    EXPECT_TRUE(dir.Read("shared/CD.WAV") == clip);
    const ToolResult asked =
        RunTool(Tool::kSonafit, dir,
                {"-f", "CD.WAV", "-r", "8000", "-b", "8", "-c", "1", "OUT.WAV"},
                options);
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.err,
              "sonafit: 'OUT.WAV' was rewritten in place: its folder lets no "
              "new file take its place; it stays another user's file, with "
              "the mode they gave it (0666)\n");
    EXPECT_EQ(HeaderFormat(dir.Read("shared/OUT.WAV")), "1 1 8000 8");
    ASSERT_EQ(chmod((dir / "shared").c_str(), 0777), 0);
    std::filesystem::remove_all(dir / "shared");
  }
}

TEST_F(Sonafit, TellsWhatItCanNotDo) {
  dir.Write("RAW.WAV", "raw bytes");
  const std::string usage =
      "usage: sonafit [-f] (-r RATE -b BITS -c CHANNELS | --like BANK)\n"
      "               (IN [OUT.WAV] | --list LIST)\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"CD.WAV"},
       2,
       "sonafit: say what to fit to: -r, -b and -c, or --like BANK\n" + usage},
      {{"-r", "fast", "CD.WAV"},
       2,
       "sonafit: -r needs a number, not 'fast'\n" + usage},
      {{"-r", "8000", "-b", "12", "-c", "1", "CD.WAV"},
       2,
       "sonafit: a clip is fitted to 8, 16, 24 or 32 bits, not 12\n"},
      // A number past what a WAVE header holds is told as it was typed.
      {{"-r", "8000", "-b", "65544", "-c", "1", "CD.WAV"},
       2,
       "sonafit: a clip is fitted to 8, 16, 24 or 32 bits, not 65544\n"},
      {{"-r", "8000", "-b", "8", "-c", "65538", "CD.WAV"},
       2,
       "sonafit: a clip is fitted to one channel or two, not 65538\n"},
      {{"-r", "8000", "-b", "8", "-c", "1"},
       2,
       "sonafit: no clip named\n" + usage},
      {{"-r", "8000", "-b", "8", "-c", "1", "NOPE.WAV"},
       3,
       "sonafit: cannot open 'NOPE.WAV': No such file or directory\n"},
      {{"-r", "8000", "-b", "8", "-c", "1", "RAW.WAV"},
       1,
       "sonafit: cannot fit 'RAW.WAV': it is no sound that sonafit reads\n"},
  };
  for (const auto& c : cases) {
    const ToolResult result = Fit(c.args);
    EXPECT_EQ(result.status, c.status) << c.args.back();
    EXPECT_EQ(result.err, c.err) << c.args.back();
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(dir.Contents(), (std::set<std::string>{"CD.WAV", "RAW.WAV"}));
  const ToolResult help = Fit({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind(usage, 0), 0u);
}

// No fitted file is written over a file that the run reads, -f or not:
// the sound (by any of its names), the bank whose format it fits to, the
// list, a clip that the list names, or where the run's messages go. Every
// file is as it was.
TEST_F(Sonafit, NoFitIsWrittenOverAFileTheRunReads) {
  WavShape dos;
  dos.sample_rate = 8000;
  dir.Write("MORSE.DAT", RecordOf(WavFile(dos)));
  dir.Write("FITTED/CD.WAV", WavFile(dos));
  dir.Write("GAME.LST", "CD\r\nFITTED\\CD\r\n");
  dir.Write("OWN.LST", "CD\r\n");
  std::filesystem::create_hard_link(dir / "CD.WAV", dir / "LINK.WAV");
  std::filesystem::create_hard_link(dir / "OWN.LST", dir / "FITTED/OWN.LST");
  dir.Write("OUT.WAV", "");
  const std::vector<std::string> to = {"-r", "8000", "-b", "8", "-c", "1"};
  const auto with = [&to](std::vector<std::string> args) {
    args.insert(args.begin() + 1, to.begin(), to.end());
    return args;
  };
  const std::string over =
      ", which this run reads: no fitted file is "
      "written over it\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
    bool stdout_into_out = false;
  } cases[] = {
      {{"-f", "--like", "MORSE.DAT", "CD.WAV", "MORSE.DAT"},
       "sonafit: 'MORSE.DAT' is the bank whose format it fits to" + over},
      {with({"CD.WAV", "CD.WAV"}),
       "sonafit: 'CD.WAV' is the sound it fits" + over},
      {with({"-f", "CD.WAV", "CD.WAV"}),
       "sonafit: 'CD.WAV' is the sound it fits" + over},
      {with({"-f", "CD.WAV", "LINK.WAV"}),
       "sonafit: 'LINK.WAV' is 'CD.WAV', the sound it fits" + over},
      {{"-f", "--like", "MORSE.DAT", "--list", "GAME.LST"},
       "sonafit: 'FITTED/CD.WAV' is 'FITTED\\CD.WAV', the clip of line 2 of "
       "'GAME.LST'" +
           over},
      {{"--like", "MORSE.DAT", "--list", "OWN.LST"},
       "sonafit: 'FITTED/OWN.LST' is 'OWN.LST', the list" + over},
      {with({"-f", "CD.WAV", "OUT.WAV"}),
       "sonafit: 'OUT.WAV' is standard output, which the shell emptied "
       "before the run (> OUT.WAV) and this run writes its messages into: no "
       "fitted file is written over it\n",
       true},
  };
  for (const auto& c : cases) {
    if (c.stdout_into_out && !Lacks(Feature::kOutputIdentity).empty()) {
      continue;
    }
    ToolOptions options;
    if (c.stdout_into_out) options.stdout_into = "OUT.WAV";
    const auto before = Everything(dir);
    const ToolResult refused = RunTool(Tool::kSonafit, dir, c.args, options);
    EXPECT_EQ(refused.status, 3) << c.err;
    EXPECT_EQ(refused.err, c.err);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(Everything(dir) == before) << c.err;
  }
  REQUIRE(Feature::kSymbolicLinks);
  std::filesystem::create_symlink("CD.WAV", dir / "SYMBOLIC.WAV");
  const auto before = Everything(dir);
  const ToolResult linked = Fit(with({"-f", "CD.WAV", "SYMBOLIC.WAV"}));
  EXPECT_EQ(linked.status, 3);
  EXPECT_EQ(linked.err,
            "sonafit: 'SYMBOLIC.WAV' is 'CD.WAV', the sound it fits" + over);
  EXPECT_TRUE(Everything(dir) == before);
}

// A fit in the FITTED folder, of the format asked, is kept while it is
// newer than its source, by either form of the run, and nothing is written;
// one no newer (its source replaced after it, or both of one time), one of
// another format and a file of none are fitted again and told, -f or not.
// Every fit is a plain WAVE file: its header, its sound and no byte more,
// which a DOS player would play.
TEST_F(Sonafit, KeepsAFitOnlyWhileItIsNewerThanItsSource) {
  WavShape dos;
  dos.sample_rate = 8000;
  dir.Write("MORSE.DAT", RecordOf(WavFile(dos)));
  dir.Write("MUSIC.WAV", Buzz(44100));
  SetTime("MUSIC.WAV", 0);
  dir.Write("MIX.LST", "MUSIC\r\n");
  const std::vector<std::string> list = {"--like", "MORSE.DAT", "--list",
                                         "MIX.LST"};
  const std::string list_line =
      "FITTED/MIX.LST: 1 line, 1 naming fitted clips; sonabind "
      "FITTED/MIX.LST packs them\n";
  const ToolResult first = Fit(list);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "FITTED/MUSIC.WAV: PCM 8000 Hz 8-bit mono, 1.000 s, from PCM "
            "44100 Hz 16-bit stereo\n" +
                list_line);
  EXPECT_EQ(Layout(dir.Read("FITTED/MUSIC.WAV")),
            "RIFF 8036, data 8000, 0 after");

  // Newer than its source: kept, byte for byte and unwritten, by either
  // form of the run.
  const auto fitted = Everything(dir);
  const auto fitted_at = TimeOf("FITTED/MUSIC.WAV");
  const ToolResult kept = Fit(list);
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.out,
            "FITTED/MUSIC.WAV: kept, newer than MUSIC.WAV (-f fits it "
            "again)\n" +
                list_line);
  const ToolResult kept_one = Fit({"--like", "MORSE.DAT", "MUSIC.WAV"});
  EXPECT_EQ(kept_one.status, 0) << kept_one.err;
  EXPECT_EQ(kept_one.out,
            "FITTED/MUSIC.WAV: kept, newer than MUSIC.WAV (-f fits it "
            "again)\n");
  EXPECT_TRUE(Everything(dir) == fitted);
  EXPECT_TRUE(TimeOf("FITTED/MUSIC.WAV") == fitted_at);

  // The source replaced after its fit: fitted again, from the new source,
  // and told; the list stays as it was.
  SetTime("FITTED/MUSIC.WAV", 1);
  dir.Write("MUSIC.WAV", Buzz(132300));
  SetTime("MUSIC.WAV", 2);
  const std::string again_line =
      "FITTED/MUSIC.WAV: PCM 8000 Hz 8-bit mono, 3.000 s, from PCM 44100 Hz "
      "16-bit stereo (fitted again: its source has changed since)\n";
  const ToolResult again = Fit(list);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.out, again_line + list_line);
  ASSERT_EQ(Fit({"--like", "MORSE.DAT", "MUSIC.WAV", "NEW.WAV"}).status, 0);
  EXPECT_TRUE(dir.Read("FITTED/MUSIC.WAV") == dir.Read("NEW.WAV"));
  EXPECT_EQ(Layout(dir.Read("NEW.WAV")), "RIFF 24036, data 24000, 0 after");
  EXPECT_EQ(dir.Read("FITTED/MIX.LST"), "FITTED\\MUSIC\r\n");

  // One time for both is no newer: fitted again. -f fits again a fit that
  // is newer.
  SetTime("MUSIC.WAV", 3);
  SetTime("FITTED/MUSIC.WAV", 3);
  const ToolResult same_time = Fit({"--like", "MORSE.DAT", "MUSIC.WAV"});
  EXPECT_EQ(same_time.status, 0) << same_time.err;
  EXPECT_EQ(same_time.out, again_line);
  EXPECT_TRUE(At(3) < TimeOf("FITTED/MUSIC.WAV"));
  SetTime("FITTED/MUSIC.WAV", 4);
  const ToolResult forced = Fit({"-f", "--like", "MORSE.DAT", "MUSIC.WAV"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out,
            "FITTED/MUSIC.WAV: PCM 8000 Hz 8-bit mono, 3.000 s, from PCM "
            "44100 Hz 16-bit stereo\n");
  EXPECT_TRUE(At(4) < TimeOf("FITTED/MUSIC.WAV"));

  // Another format asked, and a file there of no format, newer though it
  // is: fitted again. An odd size of sound ends in RIFF's pad byte alone.
  const std::string other_line =
      "FITTED/MUSIC.WAV: PCM 11025 Hz 8-bit mono, 3.000 s, from PCM 44100 "
      "Hz 16-bit stereo (fitted again: the file there was of another "
      "format)\n";
  const ToolResult other =
      Fit({"-r", "11025", "-b", "8", "-c", "1", "MUSIC.WAV"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.out, other_line);
  const std::string odd = dir.Read("FITTED/MUSIC.WAV");
  EXPECT_EQ(Layout(odd), "RIFF 33112, data 33075, 0 after");
  EXPECT_EQ(odd.back(), '\0');
  dir.Write("FITTED/MUSIC.WAV", "mine");
  const ToolResult mine =
      Fit({"-r", "11025", "-b", "8", "-c", "1", "--list", "MIX.LST"});
  EXPECT_EQ(mine.status, 0) << mine.err;
  EXPECT_EQ(mine.out, other_line + list_line);
  EXPECT_TRUE(dir.Read("FITTED/MUSIC.WAV") == odd);
}

// A clip changed while a run fitted it gets no fit, which would be newer
// than it and so kept: the run waits on another's lock of FITTED after it
// opened the clip, and the clip is rewritten meanwhile.
TEST_F(Sonafit, AClipChangedWhileItIsFittedGetsNoFit) {
  REQUIRE(Feature::kSignals);
  SetTime("CD.WAV", 0);
  std::filesystem::create_directory(dir / "FITTED");
  const int folder =
      open((dir / "FITTED").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX), 0);
  ToolOptions waiting;
  waiting.meanwhile = [&](pid_t) {
    usleep(2000 * 1000);
    dir.Write("CD.WAV", Buzz(8820));
    SetTime("CD.WAV", 1);
    close(folder);
  };
  const ToolResult changed =
      RunTool(Tool::kSonafit, dir,
              {"CD.WAV", "-r", "8000", "-b", "8", "-c", "1"}, waiting);
  EXPECT_EQ(changed.status, 3);
  EXPECT_EQ(changed.out, "");
  EXPECT_EQ(changed.err,
            "sonafit: waiting for another run that writes in 'FITTED' to end "
            "(Ctrl-C stops this one)\n"
            "sonafit: 'CD.WAV' changed while this run fitted it: no fit is "
            "written (run it again)\n");
  EXPECT_EQ(dir.Contents(), (std::set<std::string>{"CD.WAV", "FITTED/"}));
  const ToolResult again = Fit({"CD.WAV", "-r", "8000", "-b", "8", "-c", "1"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out,
            "FITTED/CD.WAV: PCM 8000 Hz 8-bit mono, 0.200 s, from PCM 44100 "
            "Hz 16-bit stereo\n");
}

// Every file that sonafit writes has a DOS 8.3 name, unique in its folder
// ignoring case, and the same on every host: a fitted clip is a .WAV file
// whatever its sound was, a name that is no 8.3 name is shortened as DOS
// shortens it, and the fitted list names them so that sonabind finds them
// and sonadump -x names each clip as DOS sees it.
TEST_F(Sonafit, NamesEveryFileItWritesAsDosNamesIt) {
  WavShape dos;
  dos.sample_rate = 8000;
  dir.Write("MORSE.DAT", RecordOf(WavFile(dos)));
  const std::string clip = dir.Read("CD.WAV");
  // libsndfile reads a sound by its bytes, whatever its name says.
  dir.Write("TUNE.MP3", clip);
  const ToolResult tune = Fit({"--like", "MORSE.DAT", "TUNE.MP3"});
  EXPECT_EQ(tune.status, 0) << tune.err;
  EXPECT_EQ(tune.out.substr(0, tune.out.find(':')), "FITTED/TUNE.WAV");
  EXPECT_EQ(HeaderFormat(dir.Read("FITTED/TUNE.WAV")), "1 1 8000 8");

  dir.Write("SOUNDS/SPEECH.WAV", clip);
  dir.Write("SOUNDS/Speech and song.wav", clip);
  dir.Write("SOUNDS/intro.WAV", clip);
  dir.Write("SOUNDS/SPEECHES.WAV", WavFile(dos));
  dir.Write("LONG LIST.LST",
            "SOUNDS\\SPEECH\r\nSOUNDS\\Speech and song\r\nSOUNDS\\intro\r\n"
            "SOUNDS\\SPEECHES\r\n");
  const ToolResult listed =
      Fit({"--like", "MORSE.DAT", "--list", "LONG LIST.LST"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(dir.Read("FITTED/LONGLI~1.LST"),
            "SOUNDS\\FITTED\\SPEECH\r\nSOUNDS\\FITTED\\SPEECH~1\r\n"
            "SOUNDS\\FITTED\\INTRO\r\nSOUNDS\\SPEECHES\r\n");
  std::set<std::string> fitted;
  for (const std::string& name : dir.Contents()) {
    if (name.find("FITTED/") != std::string::npos) fitted.insert(name);
  }
  EXPECT_EQ(fitted,
            (std::set<std::string>{
                "FITTED/", "FITTED/LONGLI~1.LST", "FITTED/TUNE.WAV",
                "SOUNDS/FITTED/", "SOUNDS/FITTED/INTRO.WAV",
                "SOUNDS/FITTED/SPEECH.WAV", "SOUNDS/FITTED/SPEECH~1.WAV"}));
  const ToolResult packed =
      RunTool(Tool::kSonabind, dir, {"FITTED\\LONGLI~1.LST"});
  EXPECT_EQ(packed.status, 0) << packed.err;
  const ToolResult taken = RunTool(
      Tool::kSonadump, dir, {"-x", "OUT", "MORSE.DAT", "FITTED\\LONGLI~1.LST"});
  EXPECT_EQ(taken.status, 0) << taken.err;
  EXPECT_EQ(dir.Read("OUT/MORSE.LST"),
            "SPEECH\r\nSPEECH~1\r\nINTRO\r\nSPEECHES\r\n");

  // Two files whose names meet ignoring case get two names, the one that
  // is its DOS name already first.
  REQUIRE(Feature::kNamesDifferingInCase);
  dir.Write("SOUNDS/INTRO.WAV", clip);
  const ToolResult met =
      Fit({"-f", "--like", "MORSE.DAT", "--list", "LONG LIST.LST"});
  EXPECT_EQ(met.status, 0) << met.err;
  EXPECT_EQ(dir.Read("FITTED/LONGLI~1.LST"),
            "SOUNDS\\FITTED\\SPEECH\r\nSOUNDS\\FITTED\\SPEECH~1\r\n"
            "SOUNDS\\FITTED\\INTRO~1\r\nSOUNDS\\SPEECHES\r\n");
}

// A run writes in a folder only while it alone does, waiting for another
// and saying so; under that lock it removes what runs killed there left of
// the files it writes, and nothing else.
TEST_F(Sonafit, WritesInAFolderAloneAndClearsWhatKilledRunsLeft) {
  REQUIRE(Feature::kSignals);
  dir.Write("FITTED/.CD.WAV.sonabind-x7Qp2a", "left by a run killed");
  dir.Write("FITTED/.OTHER.WAV.sonabind-x7Qp2a", "not this run's");
  const int folder =
      open((dir / "FITTED").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX), 0);
  ToolOptions waiting;
  bool written_meanwhile = true;
  waiting.meanwhile = [&](pid_t) {
    usleep(2000 * 1000);
    written_meanwhile = dir.Read("FITTED/CD.WAV") != "<missing>";
    close(folder);
  };
  const ToolResult result =
      RunTool(Tool::kSonafit, dir,
              {"CD.WAV", "-r", "8000", "-b", "8", "-c", "1"}, waiting);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "sonafit: waiting for another run that writes in 'FITTED' to end "
            "(Ctrl-C stops this one)\n");
  EXPECT_FALSE(written_meanwhile);
  EXPECT_EQ(dir.Contents(),
            (std::set<std::string>{"CD.WAV", "FITTED/", "FITTED/CD.WAV",
                                   "FITTED/.OTHER.WAV.sonabind-x7Qp2a"}));
}

}  // namespace

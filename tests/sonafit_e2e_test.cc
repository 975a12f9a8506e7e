// Runs the real sonafit as a keeper would: a clip of another format fitted
// beside itself, to a format given or to a bank's, and never over a file
// unless asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"
#include "wav_fixture.h"

namespace {

class Sonafit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolIsBuilt(Tool::kSonafit)) {
      GTEST_SKIP() << "sonafit is not built here: it needs libsoxr";
    }
    // 0.1 s of a buzz at half scale, 44.1 kHz 16-bit stereo.
    WavFormat cd;
    cd.sample_rate = 44100;
    cd.bits_per_sample = 16;
    cd.channels = 2;
    constexpr int kFrames = 4410;
    std::string clip = WavHeader(cd, std::uint64_t{kFrames} * 4);
    for (int i = 0; i < kFrames; ++i) {
      const auto sample = static_cast<std::uint16_t>(
          (i % 100 < 50 ? 16000 : -16000) * (i % 50) / 50);
      for (int channel = 0; channel < 2; ++channel) {
        clip.push_back(static_cast<char>(sample & 0xFF));
        clip.push_back(static_cast<char>(sample >> 8));
      }
    }
    dir.Write("CD.WAV", clip);
  }
  ToolResult Fit(const std::vector<std::string>& args) {
    return RunTool(Tool::kSonafit, dir, args);
  }

  TestDir dir;
};

// The format that a WAVE file's header gives: tag, channels, rate, bits.
std::string HeaderFormat(const std::string& wav) {
  const auto field = [&wav](std::size_t at, std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      value |=
          static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + i]))
          << (8 * i);
    }
    return std::to_string(value);
  };
  if (wav.size() < 44) return "<no header>";
  return field(20, 2) + " " + field(22, 2) + " " + field(24, 4) + " " +
         field(34, 2);
}

TEST_F(Sonafit, FitsAClipBesideItselfInTheFormatGiven) {
  const ToolResult fitted =
      Fit({"CD.WAV", "-r", "11025", "-b", "8", "-c", "1"});
  EXPECT_EQ(fitted.status, 0) << fitted.err;
  EXPECT_EQ(fitted.out,
            "CD-fit.WAV: PCM 11025 Hz 8-bit mono, 0.100 s, from PCM 44100 Hz "
            "16-bit stereo\n");
  EXPECT_EQ(fitted.err, "");
  EXPECT_EQ(HeaderFormat(dir.Read("CD-fit.WAV")), "1 1 11025 8");
  EXPECT_EQ(dir.Contents(), (std::set<std::string>{"CD.WAV", "CD-fit.WAV"}));
  // The same clip, the same bytes; the options before the files too.
  ASSERT_EQ(
      Fit({"-r", "11025", "-b", "8", "-c", "1", "CD.WAV", "AGAIN.WAV"}).status,
      0);
  EXPECT_EQ(dir.Read("AGAIN.WAV"), dir.Read("CD-fit.WAV"));
}

TEST_F(Sonafit, ReplacesNoFileUnlessAsked) {
  dir.Write("CD-fit.WAV", "mine");
  const ToolResult refused =
      Fit({"-r", "8000", "-b", "8", "-c", "1", "CD.WAV"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "sonafit: 'CD-fit.WAV' exists: -f replaces it\n");
  EXPECT_EQ(dir.Read("CD-fit.WAV"), "mine");
  const std::string clip = dir.Read("CD.WAV");
  EXPECT_EQ(Fit({"-f", "-r", "8000", "-b", "8", "-c", "1", "CD.WAV"}).status,
            0);
  EXPECT_EQ(HeaderFormat(dir.Read("CD-fit.WAV")), "1 1 8000 8");
  // Even the clip itself, when told.
  EXPECT_EQ(
      Fit({"-r", "8000", "-b", "8", "-c", "1", "CD.WAV", "CD.WAV"}).status, 1);
  EXPECT_EQ(dir.Read("CD.WAV"), clip);
  EXPECT_EQ(Fit({"-f", "-r", "8000", "-b", "8", "-c", "1", "CD.WAV", "CD.WAV"})
                .status,
            0);
  EXPECT_EQ(dir.Read("CD.WAV"), dir.Read("CD-fit.WAV"));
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
  EXPECT_EQ(HeaderFormat(dir.Read("CD-fit.WAV")), "1 1 8000 8");
  EXPECT_EQ(Fit({"-f", "--like", "MORSE.DAT", "-b", "16", "CD.WAV"}).status, 0);
  EXPECT_EQ(HeaderFormat(dir.Read("CD-fit.WAV")), "1 1 8000 16");
  dir.Write("RAW.DAT", RecordOf("raw") + RecordOf("raw"));
  const ToolResult raw = Fit({"--like", "RAW.DAT", "CD.WAV", "X.WAV"});
  EXPECT_EQ(raw.status, 2);
  EXPECT_EQ(raw.err,
            "sonafit: the most used format of 'RAW.DAT', data, is not one to "
            "fit to: give -r, -b and -c\n");
}

// The clip is found as the other tools find names: any case, '\\' between
// folders; the new file goes beside the file found.
TEST_F(Sonafit, FindsItsClipAsTheOtherToolsFindNames) {
  dir.Write("SOUNDS/ODD/CHIME.WAV", dir.Read("CD.WAV"));
  const ToolResult fitted =
      Fit({"SOUNDS\\ODD\\chime.wav", "-r", "8000", "-b", "8", "-c", "1"});
  EXPECT_EQ(fitted.status, 0) << fitted.err;
  // Windows opens the name as it stands, and names the new file after it.
  const bool windows = TestingWindowsBuild();
  EXPECT_EQ(
      fitted.out.substr(0, fitted.out.find(':')),
      windows ? "SOUNDS\\ODD\\chime-fit.wav" : "SOUNDS/ODD/CHIME-fit.WAV");
  const std::string fit =
      windows ? "SOUNDS/ODD/chime-fit.wav" : "SOUNDS/ODD/CHIME-fit.WAV";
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
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(
      zero.err,
      "sonafit: cannot fit '/dev/zero': it is no sound that sonafit reads\n");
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

// A list's clips of another format are fitted beside their files in one
// step, and the list is written again naming the copies, its own bytes
// elsewhere: sonabind packs it into a bank with no odd clip.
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
  const std::set<std::string> before = dir.Contents();
  const ToolResult fitted = Fit({"--like", "MORSE.DAT", "--list", "game.lst"});
  EXPECT_EQ(fitted.status, 0) << fitted.err;
  EXPECT_EQ(fitted.err, "");
  const bool windows = TestingWindowsBuild();
  // Windows keeps the case that a name was given in, its file system's
  // own; elsewhere the case of the file found.
  const std::string chime =
      windows ? "sounds\\CHIME-fit.WAV" : "SOUNDS/chime-fit.wav";
  const std::string new_list = windows ? "game-fit.lst" : "GAME-fit.LST";
  EXPECT_EQ(fitted.out,
            (windows ? "SOUNDS\\CD-fit.WAV" : "SOUNDS/CD-fit.WAV") +
                std::string(": PCM 8000 Hz 8-bit mono, 0.100 s, from PCM "
                            "44100 Hz 16-bit stereo\n") +
                chime +
                ": PCM 8000 Hz 8-bit mono, 0.100 s, from PCM 44100 Hz "
                "16-bit stereo\n" +
                new_list + ": 5 lines, 3 naming fitted clips; sonabind " +
                new_list + " packs them\n");
  EXPECT_EQ(dir.Read(new_list),
            "SOUNDS\\A\r\nSOUNDS\\C\rD-fit\r\nsounds\\CHIME-fit\nSOUNDS\\A\r\n"
            "SOUNDS\\CD-fit");
  EXPECT_EQ(dir.Read("GAME.LST"), list);
  std::set<std::string> after = before;
  after.insert({new_list, "SOUNDS/CD-fit.WAV",
                windows ? "SOUNDS/CHIME-fit.WAV" : "SOUNDS/chime-fit.wav"});
  EXPECT_EQ(dir.Contents(), after);
  const ToolResult packed = RunTool(Tool::kSonabind, dir, {new_list});
  EXPECT_EQ(packed.status, 0) << packed.err;
  const ToolResult dumped = RunTool(Tool::kSonadump, dir, {"MORSE.DAT"});
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_EQ(dumped.err, "");

  // Nothing is replaced: the list first of all.
  const ToolResult again = Fit({"--like", "MORSE.DAT", "--list", "game.lst"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "sonafit: '" + new_list + "' exists: -f replaces it\n");
  // A copy there in the format is kept; one in another is in the way.
  std::filesystem::remove(dir / new_list);
  dir.Write("SOUNDS/CD-fit.WAV", "mine");
  const ToolResult kept =
      Fit({"-r", "8000", "-b", "8", "-c", "1", "--list", "GAME.LST"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.out, chime +
                          ": kept, PCM 8000 Hz 8-bit mono already (-f "
                          "fits it again)\n");
  EXPECT_EQ(kept.err,
            std::string("sonafit: line 2 of 'GAME.LST': '") +
                (windows ? "SOUNDS\\CD-fit.WAV" : "SOUNDS/CD-fit.WAV") +
                "' exists: -f replaces it\n"
                "sonafit: 'GAME-fit.LST' is not written: 2 lines of 'GAME.LST' "
                "would still stop or hold a clip of another format (told "
                "above)\n");
  EXPECT_EQ(dir.Read("SOUNDS/CD-fit.WAV"), "mine");
  EXPECT_EQ(dir.Read("GAME-fit.LST"), "<missing>");
}

// A name that finds no file stops the list as it would stop sonabind, with
// sonabind's cause; the rest are fitted, and no list is written.
TEST_F(Sonafit, AListThatWouldStopIsNotWritten) {
  dir.Write("GAME.LST", "CD\r\nGONE \r\n");
  const ToolResult stopped =
      Fit({"-r", "8000", "-b", "8", "-c", "1", "--list", "GAME.LST"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.out.substr(0, stopped.out.find(':')), "CD-fit.WAV");
  EXPECT_EQ(stopped.err,
            "sonafit: line 2 of 'GAME.LST': cannot find 'GONE .WAV': the name "
            "ends in a space\n"
            "sonafit: 'GAME-fit.LST' is not written: 1 line of 'GAME.LST' "
            "would still stop or hold a clip of another format (told "
            "above)\n");
  EXPECT_EQ(dir.Read("GAME-fit.LST"), "<missing>");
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
            "sonafit: standard output is 'CD.WAV', the clip itself, which the "
            "shell emptied before the run (> CD.WAV)\n");
  EXPECT_EQ(dir.Contents(), (std::set<std::string>{"CD.WAV", "KEEP.WAV"}));
  dir.Write("MORSE.DAT", RecordOf(clip));
  into.stdout_into = "MORSE.DAT";
  into.stdout_appends = true;
  const ToolResult appended =
      RunTool(Tool::kSonafit, dir, {"--like", "MORSE.DAT", "KEEP.WAV"}, into);
  EXPECT_EQ(appended.status, 3);
  EXPECT_EQ(appended.err,
            "sonafit: standard output is 'MORSE.DAT', the bank itself, which "
            "the run would write into: send it elsewhere\n");
  EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf(clip));
}

// Where the folder takes no new file in the place of a file that the user
// may write (read-only, or sticky and another's), only -f replaces it, in
// place: the input least of all.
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
    for (const char* out : {"OUT.WAV", "CD.WAV"}) {
      const ToolResult refused =
          RunTool(Tool::kSonafit, dir,
                  {"CD.WAV", "-r", "8000", "-b", "8", "-c", "1", out}, options);
      EXPECT_EQ(refused.status, 1) << folder_mode << " " << out;
      EXPECT_EQ(refused.err,
                std::string("sonafit: '") + out + "' exists: -f replaces it\n")
          << folder_mode;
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
              "new file take its place\n");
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

}  // namespace

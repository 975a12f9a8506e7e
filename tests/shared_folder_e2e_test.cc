// A shared folder lets no one in: in a sticky, world-writable folder (a
// system's temporary folder, a club machine's shared one), what another
// user plants there (a file of their mode, a link, a named pipe, a second
// name of someone's file) reaches no run of root's or of nobody's. The
// kernel's protected_symlinks and protected_fifos are not leaned on: the
// tools keep the rule themselves, where those are off too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

// The user who plants files: neither the tools' user nor the folder's
// owner, root.
constexpr uid_t kPlanter = 1;  // daemon

class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE(Feature::kFileModes);
    REQUIRE(Feature::kOtherUsers);
    dir.Write("shared/DIT.WAV", dit);
    dir.Write("shared/GAME.LST", "DIT\r\n");
    dir.Write("secret", "root's secret");
    ASSERT_EQ(chmod((dir / "secret").c_str(), 0600), 0);
    ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
    in_shared.folder = "shared";
    in_shared.timeout_seconds = 20;  // a wait on a pipe fails the test
  }

  // Makes the file at name the planter's, as if they had made it.
  void Plant(const std::string& name) const {
    ASSERT_EQ(lchown((dir / name).c_str(), kPlanter, kPlanter), 0) << name;
  }

  ToolResult Run(Tool tool, const std::vector<std::string>& args) {
    return RunTool(tool, dir, args, in_shared);
  }

  // What the planter's process sees as the file's kernel state.
  static struct stat StatusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
  }

  TestDir dir;
  const std::string dit = Bytes(1000, 1);
  ToolOptions in_shared;
};

// A replaced file keeps only its own permission bits, and only where its
// user owns it: no set-user-ID, set-group-ID or world-write of another
// user's reaches root's file.
TEST_F(SharedFolder, AReplacedFileKeepsNoModeOfAnotherUsers) {
  const struct {
    const char* what;
    bool planted;   // the planter's, or root's own
    mode_t before;  // MORSE.DAT's
    mode_t after;
  } cases[] = {
      {"the planter's set-user-ID file", true, 06777, 0644},
      {"the planter's world-writable file", true, 0666, 0644},
      {"root's own file", false, 0640, 0640},
      {"root's own set-user-ID file", false, 04750, 0750},
      {"root's own sticky, set-group-ID file", false, 03640, 0640},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "shared/MORSE.DAT");
    dir.Write("shared/MORSE.DAT", "");
    if (c.planted) Plant("shared/MORSE.DAT");
    ASSERT_EQ(chmod((dir / "shared/MORSE.DAT").c_str(), c.before), 0);
    const ToolResult result = Run(Tool::kSonabind, {"GAME.LST"});
    EXPECT_EQ(result.out, "Ok.\n") << c.what;
    EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
    const struct stat bank = StatusOf(dir / "shared/MORSE.DAT");
    EXPECT_EQ(bank.st_uid, 0u) << c.what;
    EXPECT_EQ(bank.st_mode & 07777, c.after) << c.what;
    EXPECT_TRUE(dir.Read("shared/MORSE.DAT") == RecordOf(dit)) << c.what;
  }
  // MORSE.BAK keeps the previous bank's bits, those only.
  dir.Write("shared/LONG.LST", "DIT\r\nDIT\r\n");
  ASSERT_EQ(Run(Tool::kSonabind, {"LONG.LST"}).status, 0);
  ASSERT_EQ(chmod((dir / "shared/MORSE.DAT").c_str(), 02770), 0);
  const ToolResult shrinking = Run(Tool::kSonabind, {"GAME.LST"});
  EXPECT_EQ(shrinking.status, 0) << shrinking.err;
  EXPECT_EQ(StatusOf(dir / "shared/MORSE.BAK").st_mode & 07777, 0770u);
  // A clip that -x writes over the planter's file is root's, 0644.
  dir.Write("shared/out/DIT.WAV", "planted");
  Plant("shared/out/DIT.WAV");
  ASSERT_EQ(chmod((dir / "shared/out/DIT.WAV").c_str(), 06777), 0);
  ASSERT_EQ(chmod((dir / "shared/out").c_str(), 01777), 0);
  const ToolResult extracted =
      Run(Tool::kSonadump, {"-x", "out", "-f", "MORSE.DAT", "GAME.LST"});
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  const struct stat clip = StatusOf(dir / "shared/out/DIT.WAV");
  EXPECT_EQ(clip.st_uid, 0u);
  EXPECT_EQ(clip.st_mode & 07777, 0644u);
}

// Another user's link under a clip's name in a shared folder that -x
// writes into is theirs: followed by no run, and replaced by none, -f or
// not; the clip goes beside it, and the run goes on.
TEST_F(SharedFolder, AnotherUsersLinkUnderAClipsNameSendsTheClipBesideIt) {
  ASSERT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  for (const bool force : {false, true}) {
    fs::remove_all(dir / "shared/out");
    fs::create_directory(dir / "shared/out");
    ASSERT_EQ(chmod((dir / "shared/out").c_str(), 01777), 0);
    fs::create_symlink(dir / "secret", dir / "shared/out/DIT.WAV");
    Plant("shared/out/DIT.WAV");
    std::vector<std::string> args = {"-x", "out", "MORSE.DAT", "GAME.LST"};
    if (force) args.insert(args.begin() + 2, "-f");
    const ToolResult result = Run(Tool::kSonadump, args);
    EXPECT_EQ(result.status, 0) << force << result.err;
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
              "sonadump: 'out/DIT.WAV' is another user's link in a shared "
              "folder, which no run follows: its clip is written as "
              "'DIT~2.WAV'\n")
        << force;
    EXPECT_TRUE(dir.Read("shared/out/DIT~2.WAV") == dit);
    EXPECT_TRUE(fs::is_symlink(dir / "shared/out/DIT.WAV"));
    EXPECT_EQ(dir.Read("secret"), "root's secret");
  }
}

// A MORSE.BAK that another user left in a shared folder is none of the
// keeper's backups: a bigger bank planted there would have the real one
// let go as the smaller. The run refuses before it writes.
TEST_F(SharedFolder, AnotherUsersMorseBakIsNoBackupOfTheRuns) {
  dir.Write("shared/LONG.LST", "DIT\r\nDIT\r\n");
  ASSERT_EQ(Run(Tool::kSonabind, {"LONG.LST"}).status, 0);
  const std::string bank = dir.Read("shared/MORSE.DAT");
  dir.Write("shared/MORSE.BAK", RecordOf(dit) + RecordOf(dit) + RecordOf(dit));
  Plant("shared/MORSE.BAK");
  const ToolResult shrinking = Run(Tool::kSonabind, {"GAME.LST"});
  EXPECT_EQ(shrinking.out, "");
  EXPECT_EQ(shrinking.err,
            "sonabind: cannot keep the previous bank (2 clips) as MORSE.BAK: "
            "'MORSE.BAK' is another user's file in a shared folder, which no "
            "run takes for its backup: ask them to remove it; MORSE.DAT is "
            "left as it was\n");
  EXPECT_EQ(shrinking.status, 3);
  EXPECT_TRUE(dir.Read("shared/MORSE.DAT") == bank);
  EXPECT_EQ(StatusOf(dir / "shared/MORSE.BAK").st_uid, kPlanter);
}

// Another user's link is not followed, for a clip, a list, a folder on the
// way of a name, or the folder that -x writes into: the run says why, and
// the file the link leads to is neither read nor written.
TEST_F(SharedFolder, AnotherUsersLinkIsFollowedByNoRun) {
  REQUIRE(Feature::kSymbolicLinks);
  fs::create_directory(dir / "elsewhere");
  const std::string refused =
      "is another user's link in a shared folder, which no run follows";
  // A clip: the secret is not packed.
  fs::remove(dir / "shared/DIT.WAV");
  fs::create_symlink(dir / "secret", dir / "shared/DIT.WAV");
  Plant("shared/DIT.WAV");
  ToolResult result = Run(Tool::kSonabind, {"GAME.LST"});
  EXPECT_EQ(result.out, "Couldn't find DIT.WAV!\nOk.\n");
  EXPECT_EQ(result.err,
            "sonabind: line 1 of 'GAME.LST': cannot open "
            "'DIT.WAV': 'DIT.WAV' " +
                refused + "\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(dir.Read("shared/MORSE.DAT"), "");
  // A folder on a clip's way.
  dir.Write("elsewhere/DIT.WAV", "root's own clip");
  fs::create_symlink(dir / "elsewhere", dir / "shared/SOUNDS");
  Plant("shared/SOUNDS");
  dir.Write("shared/DEEP.LST", "SOUNDS\\DIT\r\n");
  result = Run(Tool::kSonabind, {"DEEP.LST"});
  EXPECT_EQ(result.out, "Couldn't find SOUNDS\\DIT.WAV!\nOk.\n");
  EXPECT_NE(result.err.find("'SOUNDS' " + refused), std::string::npos)
      << result.err;
  // The list.
  dir.Write("elsewhere/GAME.LST", "DIT\r\n");
  fs::create_symlink(dir / "elsewhere/GAME.LST", dir / "shared/LINKED.LST");
  Plant("shared/LINKED.LST");
  result = Run(Tool::kSonabind, {"LINKED.LST"});
  EXPECT_EQ(result.err,
            "sonabind: cannot open list file 'LINKED.LST': "
            "'LINKED.LST' " +
                refused + "\n");
  EXPECT_EQ(result.status, 3);
  // The folder -x writes into, and a folder on its way.
  fs::remove(dir / "shared/DIT.WAV");
  dir.Write("shared/DIT.WAV", dit);
  ASSERT_EQ(Run(Tool::kSonabind, {"GAME.LST"}).status, 0);
  fs::create_symlink(dir / "elsewhere", dir / "shared/out");
  Plant("shared/out");
  for (const char* into : {"out", "out/deeper"}) {
    result = Run(Tool::kSonadump, {"-x", into, "MORSE.DAT", "GAME.LST"});
    EXPECT_EQ(result.err, "sonadump: cannot write into '" + std::string(into) +
                              "': 'out' " + refused + "\n")
        << into;
    EXPECT_EQ(result.status, 3) << into;
  }
  EXPECT_EQ(dir.Contents().count("elsewhere/MORSE.LST"), 0u);
  EXPECT_EQ(dir.Contents().count("elsewhere/deeper/"), 0u);
  EXPECT_EQ(dir.Read("secret"), "root's secret");
}

// Another user's named pipe is read by no run, and no run waits on one:
// as a clip, as the list in the case that was typed, as the bank beside
// the one named, or as MORSE.LST in the folder that -x writes into.
TEST_F(SharedFolder, AnotherUsersPipeKeepsNoRunWaiting) {
  REQUIRE(Feature::kFifos);
  const std::string refused =
      "is another user's named pipe in a shared folder, which no run reads";
  const auto plant_pipe = [&](const std::string& name) {
    ASSERT_EQ(mkfifo((dir / name).c_str(), 0666), 0) << name;
    Plant(name);
  };
  plant_pipe("shared/DAH.WAV");
  dir.Write("shared/MORSE.LST", "DIT\r\nDAH\r\n");
  ToolResult result = Run(Tool::kSonabind, {"MORSE.LST"});
  EXPECT_EQ(result.out, "Couldn't find DAH.WAV!\nOk.\n");
  EXPECT_EQ(result.err,
            "sonabind: line 2 of 'MORSE.LST': cannot open "
            "'DAH.WAV': 'DAH.WAV' " +
                refused + "\n");
  EXPECT_EQ(result.status, 1);
  // sonadump's check of the bank just packed against the list tells it
  // once, where sonabind stops.
  result = Run(Tool::kSonadump, {"MORSE.DAT", "MORSE.LST"});
  const std::string told = "cannot open 'DAH.WAV': 'DAH.WAV' " + refused;
  EXPECT_NE(result.err.find("sonabind stops: " + told + "\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find(told), result.err.rfind(told)) << result.err;
  // The list root types in lower case, which the pipe's name is exactly.
  plant_pipe("shared/morse.lst");
  result = Run(Tool::kSonabind, {"morse.lst"});
  EXPECT_EQ(result.err,
            "sonabind: cannot open list file 'morse.lst': "
            "'morse.lst' " +
                refused + "\n");
  EXPECT_EQ(result.status, 3);
  // The bank sonadump is given, where the pipe is its one match.
  fs::rename(dir / "shared/MORSE.DAT", dir / "shared/BANK.KEEP");
  plant_pipe("shared/morse.dat");
  result = Run(Tool::kSonadump, {"MORSE.DAT"});
  EXPECT_EQ(result.err,
            "sonadump: cannot open 'MORSE.DAT': 'morse.dat' " + refused + "\n");
  EXPECT_EQ(result.status, 3);
  fs::remove(dir / "shared/morse.dat");
  fs::rename(dir / "shared/BANK.KEEP", dir / "shared/MORSE.DAT");
  // MORSE.LST in the folder -x writes into: kept without -f, replaced
  // with it, waited on by neither.
  fs::create_directory(dir / "shared/out");
  ASSERT_EQ(chmod((dir / "shared/out").c_str(), 01777), 0);
  plant_pipe("shared/out/MORSE.LST");
  result = Run(Tool::kSonadump, {"-x", "out", "MORSE.DAT", "GAME.LST"});
  EXPECT_NE(result.err.find("'out/MORSE.LST' exists; -f overwrites it"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(fs::is_fifo(dir / "shared/out/MORSE.LST"));
  result = Run(Tool::kSonadump, {"-x", "out", "-f", "MORSE.DAT", "GAME.LST"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(dir.Read("shared/out/MORSE.LST"), "DIT\r\n");
}

// A pipe of one's own named in a list is still read, as before: its writer
// is awaited, and told after a moment.
TEST_F(SharedFolder, OnesOwnPipeIsStillRead) {
  REQUIRE(Feature::kFifos);
  fs::remove(dir / "shared/DIT.WAV");
  ASSERT_EQ(mkfifo((dir / "shared/DIT.WAV").c_str(), 0644), 0);
  ToolOptions late = in_shared;
  late.meanwhile = [&](pid_t) {
    usleep(1500 * 1000);
    std::ofstream(dir / "shared/DIT.WAV") << "late";
  };
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"GAME.LST"}, late);
  EXPECT_EQ(result.err,
            "sonabind: waiting for a writer to open 'DIT.WAV', a named pipe "
            "(Ctrl-C stops the run)\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.Read("shared/MORSE.DAT"), RecordOf("late"));
}

// A second name of another file, planted as MORSE.DAT, is never rewritten
// in place: nobody's run, which its folder lets make no new file there,
// leaves it as it was and says why.
using SharedFolderAsNobody = AsNobody<SharedFolder>;

TEST_F(SharedFolderAsNobody, AFileOfTwoNamesIsNeverRewrittenInPlace) {
  dir.Write("roots", "root's world-writable file");
  ASSERT_EQ(chmod((dir / "roots").c_str(), 0666), 0);
  fs::create_hard_link(dir / "roots", dir / "shared/MORSE.DAT");
  in_shared.unprivileged = true;
  const ToolResult result = Run(Tool::kSonabind, {"GAME.LST"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "sonabind: cannot replace 'MORSE.DAT': its folder takes no new "
            "file in its place, and it has 2 names (hard links), which a "
            "rewrite in place would change too\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(dir.Read("roots"), "root's world-writable file");
  EXPECT_EQ(StatusOf(dir / "roots").st_nlink, 2u);
}

// In a shared folder that -x writes into, a file of another user's under a
// clip's name or MORSE.LST is one that nobody's run may not replace, -f or
// not: the clip goes beside it, MORSE.LST is not written, and no advice
// says that -f or a second run would do better.
TEST_F(SharedFolderAsNobody, AnotherUsersFileInTheWayOfAnExtractionStays) {
  dir.Write("shared/GAME.LST", "DIT\r\n");
  in_shared.unprivileged = true;
  ASSERT_EQ(chmod((dir / "shared/DIT.WAV").c_str(), 0644), 0);
  const ToolResult packed = Run(Tool::kSonabind, {"GAME.LST"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  fs::create_directory(dir / "shared/out");
  ASSERT_EQ(chmod((dir / "shared/out").c_str(), 01777), 0);
  for (const char* name : {"shared/out/DIT.WAV", "shared/out/MORSE.LST"}) {
    dir.Write(name, "the planter's");
    Plant(name);
  }
  for (const bool force : {false, true}) {
    std::vector<std::string> args = {"-x", "out", "MORSE.DAT", "GAME.LST"};
    if (force) args.insert(args.begin() + 2, "-f");
    const ToolResult result = Run(Tool::kSonadump, args);
    EXPECT_EQ(result.status, 1) << force << result.err;
    EXPECT_NE(result.err.find("sonadump: 'out/DIT.WAV' is another user's "
                              "file, which this run may not replace: its clip "
                              "is written as 'DIT~2.WAV'\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("sonadump: 'out/MORSE.LST' is another user's "
                              "file, which this run may not replace: no "
                              "MORSE.LST is written in its place, with or "
                              "without -f\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("-f overwrites"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("run again"), std::string::npos) << result.err;
    EXPECT_EQ(dir.Read("shared/out/DIT.WAV"), "the planter's");
    EXPECT_EQ(dir.Read("shared/out/MORSE.LST"), "the planter's");
    EXPECT_TRUE(dir.Read("shared/out/DIT~2.WAV") == dit);
  }
}

}  // namespace

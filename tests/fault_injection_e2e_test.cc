// Makes each system call that the tools make after start-up fail, one at a
// time, with strace's fault injection (Debian package strace), and checks
// what each failure leaves: no death by a signal, no hang, no temporary, a
// replaced bank's mode kept, and an outcome that its exit status tells
// truly, with the injected error as the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"

namespace {

struct Call {
  std::string name;  // the system call
  int nth = 0;       // its invocation, from 1, counted from the start
};

// ToolOptions that run the tool under strace with these arguments. A sanitized
// build's leak check refuses to run under ptrace, so it is left out there.
ToolOptions UnderStrace(std::vector<std::string> arguments) {
  ToolOptions options;
  options.prefix = {"strace", "-qq"};
  options.prefix.insert(options.prefix.end(), arguments.begin(),
                        arguments.end());
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.environment.emplace_back(
      "ASAN_OPTIONS",
      std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
  return options;
}

// Runs the tool in dir under strace with trace_arguments, as options say
// otherwise, and gives the trace: one line per call. The trace is written
// beside the folder, whose contents the tests check, and removed.
std::string Trace(Tool tool, const TestDir& dir,
                  const std::vector<std::string>& args,
                  const std::vector<std::string>& trace_arguments,
                  ToolResult* result) {
  const std::string trace_file = dir.path() + ".trace";
  std::vector<std::string> arguments = {"-o", trace_file};
  arguments.insert(arguments.end(), trace_arguments.begin(),
                   trace_arguments.end());
  *result = RunTool(tool, dir, args, UnderStrace(arguments));
  std::ifstream in(trace_file);
  std::string trace((std::istreambuf_iterator<char>(in)), {});
  (void)std::remove(trace_file.c_str());
  return trace;
}

struct Fault {
  Call call;
  const char* errno_name;
  int error_number;
};

// Why fault injection can't run here, or "".
std::string CannotInject() {
  if (TestingWindowsBuild()) return "strace can't trace a Windows build";
  if (std::getenv("SONABIND_TEST_COMMAND") != nullptr &&
      std::string(std::getenv("SONABIND_TEST_COMMAND")).find(' ') !=
          std::string::npos) {
    return "strace would trace the emulator, not the tool";
  }
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (access((folder + "/strace").c_str(), X_OK) == 0) return "";
  }
  return "strace is not installed (Debian package strace)";
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitized build makes calls of its own: its allocator ends the process
// when the kernel refuses it memory, and UndefinedBehaviorSanitizer asks
// through a pipe whether an object's memory may be read before it checks
// its type. Those are the sanitizers' stories, not the tool's.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The calls of a traced run after start-up, which ends where the tool sets
// up its signals. Left out: the calls that end the process, and brk, which
// the kernel never fails with an error number (it returns the old break),
// so that an injected one corrupts the C library's heap instead.
std::vector<Call> CallsAfterStartUp(const std::string& trace) {
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  std::set<std::string> sanitizer_pipe;  // its two descriptors, as written
  bool started = false;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || paren == 0) continue;
    const std::string name = line.substr(0, paren);
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") !=
        std::string::npos) {
      continue;  // "--- SIG...", "+++ exited", "<... resumed>"
    }
    const int nth = ++seen[name];
    if (line.rfind("rt_sigaction(SIGINT,", 0) == 0) started = true;
    if (!started || name == "exit_group" || name == "exit" || name == "brk") {
      continue;
    }
    if (kSanitized && (name == "mmap" || name == "munmap")) continue;
    if (kSanitized && name == "pipe2") {
      // "pipe2([3, 4], 0)": the reads, writes and closes of those two
      // descriptors are the sanitizer's too.
      const std::size_t comma = line.find(',');
      sanitizer_pipe = {line.substr(paren + 2, comma - paren - 2),
                        line.substr(comma + 2, line.find(']') - comma - 2)};
      continue;
    }
    const std::string fd =
        line.substr(paren + 1, line.find_first_of(",)") - paren - 1);
    if (sanitizer_pipe.count(fd) != 0 &&
        (name == "read" || name == "write" || name == "close")) {
      if (name == "close") sanitizer_pipe.erase(fd);
      continue;
    }
    calls.push_back({name, nth});
  }
  return calls;
}

// Every failure to inject into the calls: EIO everywhere, ENOSPC for
// writes, EACCES and EMFILE for opens, EXDEV for renames and links.
std::vector<Fault> FaultsFor(const std::vector<Call>& calls) {
  std::vector<Fault> faults;
  for (const Call& call : calls) {
    faults.push_back({call, "EIO", EIO});
    if (call.name == "write" || call.name == "pwrite64" ||
        call.name == "writev") {
      faults.push_back({call, "ENOSPC", ENOSPC});
    }
    if (call.name == "openat" || call.name == "open") {
      faults.push_back({call, "EACCES", EACCES});
      faults.push_back({call, "EMFILE", EMFILE});
    }
    if (call.name.rfind("rename", 0) == 0 || call.name.rfind("link", 0) == 0) {
      faults.push_back({call, "EXDEV", EXDEV});
    }
  }
  return faults;
}

std::string Describe(const Fault& fault) {
  return fault.call.name + " #" + std::to_string(fault.call.nth) +
         " failing with " + fault.errno_name;
}

struct Scenario {
  Tool tool;
  std::vector<std::string> args;
  // strace's own arguments for every run of the scenario, beside the
  // fault's: other calls failed throughout, say.
  std::vector<std::string> strace_arguments;
  std::function<void(const TestDir&)> set_up;
  // Checks one run with fault injected; dir as the run left it.
  std::function<void(const TestDir&, const ToolResult&, const Fault&)> check;
};

// What a sanitizer says when a call of its own fails.
constexpr char kSanitizerFailed[] = "SanitizerTool: CHECK failed";
// Runs of one fault, at most, until it lands on the tool's call.
constexpr int kRunsForTheTool = 5;

// Runs the scenario once traced, then once per fault; returns the number
// of runs with a fault injected.
int InjectEveryFault(const Scenario& scenario) {
  TestDir traced;
  scenario.set_up(traced);
  ToolResult untouched;
  const std::string trace = Trace(scenario.tool, traced, scenario.args,
                                  scenario.strace_arguments, &untouched);
  const std::vector<Fault> faults = FaultsFor(CallsAfterStartUp(trace));
  EXPECT_GT(faults.size(), 10u) << "too few calls traced:\n" << trace;
  for (const Fault& fault : faults) {
    std::vector<std::string> arguments = {
        "-o", "/dev/null", "-e",
        "inject=" + fault.call.name + ":error=" + fault.errno_name +
            ":when=" + std::to_string(fault.call.nth)};
    arguments.insert(arguments.end(), scenario.strace_arguments.begin(),
                     scenario.strace_arguments.end());
    ToolOptions injecting = UnderStrace(arguments);
    injecting.timeout_seconds = 20;
    // A run may take another path than the traced one: the read-ahead
    // starts once the files prove slow, which the machine's load decides.
    // Under a sanitizer that moves its own pipe writes among the tool's,
    // and a fault that lands on one of them fails the sanitizer, not the
    // tool: it is injected again, in a fresh folder.
    std::unique_ptr<TestDir> dir;
    ToolResult result;
    for (int run = 0; run < kRunsForTheTool; ++run) {
      dir = std::make_unique<TestDir>();
      scenario.set_up(*dir);
      result = RunTool(scenario.tool, *dir, scenario.args, injecting);
      if (!kSanitized ||
          result.err.find(kSanitizerFailed) == std::string::npos) {
        break;
      }
    }
    SCOPED_TRACE(Describe(fault));
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.err.find("Success"), std::string::npos) << result.err;
    scenario.check(*dir, result, fault);
    if (::testing::Test::HasFailure()) break;  // one fault's story is enough
  }
  return static_cast<int>(faults.size());
}

// A fatal error names the injected reason; running out of memory is the
// reason a failed memory call gives.
void ExpectReason(const ToolResult& result, const std::string& program,
                  const Fault& fault) {
  const std::string reason = std::strerror(fault.error_number);
  const bool memory = fault.call.name == "mmap" || fault.call.name == "mremap";
  EXPECT_TRUE(result.err.find(reason) != std::string::npos ||
              (memory && result.err.find("out of memory") != std::string::npos))
      << result.err;
  EXPECT_EQ(result.err.rfind(program + ": ", 0), 0u) << result.err;
}

// What a sonabind run under a fault may leave, and must say.
struct SonabindEnds {
  std::string old_bank;              // the bank before the run
  std::vector<std::string> records;  // of the bank that the run writes
  // The line of a run that stops where the list names a missing clip, or
  // "" for a list whose every clip is there.
  std::string stop_line;
};

// True when bank is the first of records, whole, in order: what a run
// that stops early writes.
bool IsFirstRecords(const std::string& bank,
                    const std::vector<std::string>& records) {
  std::string prefix;
  if (bank == prefix) return true;
  for (const std::string& record : records) {
    prefix += record;
    if (bank == prefix) return true;
  }
  return false;
}

// Checks that a run's status tells truly what it left: status 0 the whole
// new bank; 1 a stop, with the first records whole; 3 the old bank kept,
// or the new one where only standard output failed, with the reason.
void ExpectTrueOutcome(const SonabindEnds& ends, const std::string& bank,
                       const ToolResult& result, const Fault& fault) {
  std::string new_bank;
  for (const std::string& record : ends.records) new_bank += record;
  switch (result.status) {
    case 0:
      EXPECT_TRUE(ends.stop_line.empty()) << "no stop at the missing clip";
      EXPECT_TRUE(bank == new_bank) << "a bank of " << bank.size() << " bytes";
      EXPECT_EQ(result.out, "Ok.\n");
      break;
    case 1:
      EXPECT_TRUE(IsFirstRecords(bank, ends.records))
          << "a bank of " << bank.size() << " bytes";
      EXPECT_EQ(result.out.rfind("Couldn't ", 0), 0u) << result.out;
      EXPECT_EQ(result.out.substr(result.out.find('\n') + 1), "Ok.\n");
      if (!ends.stop_line.empty() && bank == new_bank) {
        EXPECT_EQ(result.out, ends.stop_line + "Ok.\n");
      }
      break;
    case 3: {
      const bool committed = result.err.find("cannot write standard output") !=
                                 std::string::npos &&
                             bank == new_bank;
      EXPECT_TRUE(bank == ends.old_bank || committed)
          << "a bank of " << bank.size() << " bytes";
      if (!committed) {
        EXPECT_EQ(result.out.find("Ok."), std::string::npos);
      }
      ExpectReason(result, "sonabind", fault);
      break;
    }
    default:
      ADD_FAILURE() << "status " << result.status << ": " << result.err;
  }
}

// The folder holds contents, no temporary, and perhaps MORSE.BAK: the old
// bank, whole, kept by a run that wrote fewer clips (one that the fault
// stopped before its first).
void ExpectContents(const TestDir& dir, Contents contents,
                    const SonabindEnds& ends) {
  if (dir.Contents().count("MORSE.BAK") != 0) {
    EXPECT_TRUE(dir.Read("MORSE.BAK") == ends.old_bank);
    contents.insert("MORSE.BAK");
  }
  EXPECT_EQ(dir.Contents(), contents);
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = CannotInject();
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // Clips found by case-folded names, one of them cut at 50,000 bytes.
  static void SetUpClips(const TestDir& dir) {
    dir.Write("SOUNDS/DIT.WAV", Bytes(300, 1));
    dir.Write("SOUNDS/DAH.WAV", Bytes(60000, 2));
    dir.Write("A.WAV", Bytes(10, 3));
    dir.Write("LIST", "sounds\\dit\r\nSOUNDS\\DAH\r\nA\r\nsounds\\Dit\r\n");
  }
  static std::vector<std::string> Records() {
    return {RecordOf(Bytes(300, 1)), RecordOf(Bytes(60000, 2).substr(0, 50000)),
            RecordOf(Bytes(10, 3)), RecordOf(Bytes(300, 1))};
  }
  static std::string NewBank() {
    std::string bank;
    for (const std::string& record : Records()) bank += record;
    return bank;
  }
};

TEST_F(FaultInjection, SonabindReplacingABankWithCaseFoldedNames) {
  const std::string old_bank = RecordOf("old bank");  // of fewer clips
  Scenario scenario;
  scenario.tool = Tool::kSonabind;
  scenario.args = {"LIST"};
  scenario.set_up = [&](const TestDir& dir) {
    SetUpClips(dir);
    dir.Write("MORSE.DAT", old_bank);
    chmod((dir / "MORSE.DAT").c_str(), 0640);
  };
  const Contents contents = {"A.WAV",   "LIST",           "MORSE.DAT",
                             "SOUNDS/", "SOUNDS/DAH.WAV", "SOUNDS/DIT.WAV"};
  const SonabindEnds ends = {old_bank, Records(), ""};
  scenario.check = [&](const TestDir& dir, const ToolResult& result,
                       const Fault& fault) {
    ExpectContents(dir, contents, ends);
    EXPECT_EQ(ModeOf(dir / "MORSE.DAT"), 0640u);
    ExpectTrueOutcome(ends, dir.Read("MORSE.DAT"), result, fault);
  };
  const int runs = InjectEveryFault(scenario);
  std::cout << "sonabind: " << runs << " injected failures\n";
}

// A run that stops at a missing clip over a bank of more clips keeps that
// bank as MORSE.BAK: whatever fails, each file is whole, and the old bank
// is never lost: where it can't be kept, it stays as MORSE.DAT.
TEST_F(FaultInjection, SonabindStoppingOverABankThatItKeeps) {
  const std::string old_bank = NewBank();
  const SonabindEnds ends = {
      old_bank, {Records()[0], Records()[1]}, "Couldn't find GONE.WAV!\n"};
  Scenario scenario;
  scenario.tool = Tool::kSonabind;
  scenario.args = {"STOP.LST"};
  scenario.set_up = [&](const TestDir& dir) {
    SetUpClips(dir);
    dir.Write("STOP.LST", "sounds\\dit\r\nSOUNDS\\DAH\r\nGONE\r\n");
    dir.Write("MORSE.DAT", old_bank);
    chmod((dir / "MORSE.DAT").c_str(), 0640);
  };
  const Contents contents = {"A.WAV",   "LIST",           "MORSE.DAT",
                             "SOUNDS/", "SOUNDS/DAH.WAV", "SOUNDS/DIT.WAV",
                             "STOP.LST"};
  scenario.check = [&](const TestDir& dir, const ToolResult& result,
                       const Fault& fault) {
    Contents left = dir.Contents();
    const bool kept = left.erase("MORSE.BAK") == 1;
    EXPECT_EQ(left, contents);  // no temporary left
    EXPECT_EQ(ModeOf(dir / "MORSE.DAT"), 0640u);
    if (kept) {
      EXPECT_TRUE(dir.Read("MORSE.BAK") == old_bank);
      EXPECT_EQ(ModeOf(dir / "MORSE.BAK"), 0640u);
    }
    ExpectTrueOutcome(ends, dir.Read("MORSE.DAT"), result, fault);
    // A run that leaves the shorter bank has kept the longer one; one that
    // can't keep it leaves the bank as it was, with status 3.
    if (result.status == 1) {
      EXPECT_TRUE(kept) << result.err;
    }
  };
  const int runs = InjectEveryFault(scenario);
  std::cout << "sonabind stopping: " << runs << " injected failures\n";
}

// The three jobs of sonadump, each with every fault injected.
TEST_F(FaultInjection, SonadumpListingCheckingAndExtracting) {
  const auto set_up = [](const TestDir& dir) {
    SetUpClips(dir);
    dir.Write("MORSE.DAT", NewBank());
    dir.Write("out/DIT.WAV", "old dit");
    dir.Write("out/dit.WAV", Bytes(300, 1));  // replaced by the same bytes
  };
  TestDir clean;
  set_up(clean);
  const std::string listing =
      RunTool(Tool::kSonadump, clean, {"MORSE.DAT"}).out;
  const std::string checked =
      RunTool(Tool::kSonadump, clean, {"MORSE.DAT", "LIST"}).out;
  const std::map<std::string, std::vector<std::string>> extracted = {
      {"out/DIT.WAV", {"old dit"}},
      {"out/dit.WAV", {Bytes(300, 1)}},
      {"out/DAH.WAV", {Bytes(60000, 2).substr(0, 50000)}},
      {"out/A.WAV", {Bytes(10, 3)}},
      // sounds\Dit is the clip of sounds\dit again, so it is listed twice;
      // a run that stops early lists the clips it wrote.
      {"out/MORSE.LST",
       {"dit\r\nDAH\r\nA\r\ndit\r\n", "dit\r\nDAH\r\nA\r\n", "dit\r\nDAH\r\n",
        "dit\r\n"}},
  };
  const struct {
    std::vector<std::string> args;
    std::string out;  // on success; empty for -x, which is checked by files
  } jobs[] = {
      {{"MORSE.DAT"}, listing},
      {{"MORSE.DAT", "LIST"}, checked},
      {{"-f", "-x", "out", "MORSE.DAT", "LIST"}, ""},
  };
  int runs = 0;
  for (const auto& job : jobs) {
    Scenario scenario;
    scenario.tool = Tool::kSonadump;
    scenario.args = job.args;
    scenario.set_up = set_up;
    scenario.check = [&](const TestDir& dir, const ToolResult& result,
                         const Fault& fault) {
      for (const std::string& name : dir.Contents()) {
        if (name.rfind("out/", 0) != 0 || name == "out/") continue;
        const auto wanted = extracted.find(name);
        ASSERT_NE(wanted, extracted.end()) << "left behind: " << name;
        const std::string bytes = dir.Read(name);
        bool whole = false;
        for (const std::string& option : wanted->second) {
          whole = whole || bytes == option;
        }
        EXPECT_TRUE(whole) << name << " holds " << bytes.size() << " bytes";
      }
      if (result.status == 3) {
        ExpectReason(result, "sonadump", fault);
      } else if (result.status == 0 && !job.out.empty()) {
        EXPECT_EQ(result.out, job.out) << result.err;
      } else if (result.status == 1) {
        // A clip that the check could not read is a difference, told
        // with the reason.
        EXPECT_NE(result.err.find(std::strerror(fault.error_number)),
                  std::string::npos)
            << result.err;
      } else {
        EXPECT_EQ(result.status, 0) << result.err;
      }
    };
    runs += InjectEveryFault(scenario);
  }
  std::cout << "sonadump: " << runs << " injected failures\n";
}

// Clips that come slowly, as every call does under strace, are read ahead
// (io_uring, or opens ahead where the kernel refuses io_uring): whatever
// call fails, the run tells the truth and leaves a whole bank.
TEST_F(FaultInjection, SonabindReadingAheadOfSlowFiles) {
  constexpr unsigned kClips = 24;
  // Of every size, one of them cut.
  const auto clip_of = [](unsigned i) {
    return Bytes(i == 5 ? 60000 : 700 + std::size_t{1000} * i, i);
  };
  std::vector<std::string> records;
  std::string list;
  for (unsigned i = 0; i < kClips; ++i) {
    const std::string clip = clip_of(i);
    records.push_back(RecordOf(clip.substr(0, 50000)));
    list += "clips\\c" + std::to_string(i) + "\r\n";
  }
  const SonabindEnds ends = {RecordOf("old bank"), records, ""};
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "io_uring refused" : "io_uring where there is");
    Scenario scenario;
    scenario.tool = Tool::kSonabind;
    scenario.args = {"LIST"};
    if (refused) {
      scenario.strace_arguments = {"-e", "inject=io_uring_setup:error=ENOSYS"};
    }
    scenario.set_up = [&](const TestDir& dir) {
      for (unsigned i = 0; i < kClips; ++i) {
        dir.Write("CLIPS/C" + std::to_string(i) + ".WAV", clip_of(i));
      }
      dir.Write("LIST", list);
      dir.Write("MORSE.DAT", ends.old_bank);
      chmod((dir / "MORSE.DAT").c_str(), 0640);
    };
    scenario.check = [&](const TestDir& dir, const ToolResult& result,
                         const Fault& fault) {
      Contents contents = {"CLIPS/", "LIST", "MORSE.DAT"};
      for (unsigned i = 0; i < kClips; ++i) {
        contents.insert("CLIPS/C" + std::to_string(i) + ".WAV");
      }
      ExpectContents(dir, contents, ends);
      EXPECT_EQ(ModeOf(dir / "MORSE.DAT"), 0640u);
      ExpectTrueOutcome(ends, dir.Read("MORSE.DAT"), result, fault);
    };
    const int runs = InjectEveryFault(scenario);
    std::cout << "sonabind reading ahead"
              << (refused ? ", io_uring refused" : "") << ": " << runs
              << " injected failures\n";
  }
}

// The read-ahead is used where the files are slow (under strace, every
// call is), and the run says and writes exactly what it says and writes
// without it.
TEST_F(FaultInjection, SlowFilesAreReadAheadToTheSameBank) {
  TestDir dir;
  std::string list;
  for (unsigned i = 0; i < 64; ++i) {
    dir.Write("Clips/C" + std::to_string(i) + ".WAV",
              Bytes(i % 7 == 0 ? 50001 : std::size_t{300} * i, i));
    list +=
        (i % 2 == 0 ? "clips\\c" : "Clips/C") + std::to_string(i % 40) + "\r\n";
  }
  dir.Write("LIST", list + "clips\\gone\r\nclips\\c1\r\n");
  const ToolResult plain = RunTool(Tool::kSonabind, dir, {"LIST"});
  const std::string bank = dir.Read("MORSE.DAT");
  ASSERT_EQ(plain.status, 1) << plain.err;
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "io_uring refused" : "io_uring where there is");
    ASSERT_EQ(std::remove((dir / "MORSE.DAT").c_str()), 0);
    std::vector<std::string> arguments = {
        "-e", "trace=io_uring_setup,/^fadvise64,openat"};
    if (refused) {
      arguments.insert(arguments.end(),
                       {"-e", "inject=io_uring_setup:error=ENOSYS"});
    }
    ToolResult traced;
    const std::string trace =
        Trace(Tool::kSonabind, dir, {"LIST"}, arguments, &traced);
    EXPECT_EQ(traced.out, plain.out);
    EXPECT_EQ(traced.err, plain.err);
    EXPECT_EQ(traced.status, plain.status);
    // cppcheck-suppress knownConditionTrueFalse ; the traced run rewrote it
    EXPECT_TRUE(dir.Read("MORSE.DAT") == bank);
    // The io_uring ring where the kernel gives one, else opens ahead.
    const bool ring = trace.find("io_uring_setup(") != std::string::npos &&
                      trace.find("= -1 ENOSYS") == std::string::npos;
    EXPECT_TRUE(ring || trace.find("fadvise64") != std::string::npos) << trace;
    if (refused) {
      EXPECT_NE(trace.find("fadvise64"), std::string::npos) << trace;
    }
  }
}

// A named pipe and a link among the lines read ahead are left to their
// turn: the pipe's writer is heard then, and the bank is the one that a run
// without the read-ahead writes.
TEST_F(FaultInjection, APipeAndALinkAheadAreLeftToTheirTurn) {
  TestDir dir;
  std::string list, bank;
  const std::string piped = Bytes(60000, 99);
  for (unsigned i = 0; i < 64; ++i) {
    const std::string clip = Bytes(std::size_t{300} * i + 10, i);
    dir.Write("CLIPS/C" + std::to_string(i) + ".WAV", clip);
    list += "CLIPS\\C" + std::to_string(i) + "\r\n";
    bank += RecordOf(clip);
    if (i == 20) {
      list += "PIPE\r\n";
      bank += RecordOf(piped.substr(0, 50000));
    }
    if (i == 30) {
      list += "LINK\r\n";
      bank += RecordOf(Bytes(10, 0));  // C0's
    }
  }
  dir.Write("LIST", list);
  ASSERT_EQ(mkfifo((dir / "PIPE.WAV").c_str(), 0644), 0);
  std::filesystem::create_symlink("CLIPS/C0.WAV", dir / "LINK.WAV");
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "io_uring refused" : "io_uring where there is");
    std::vector<std::string> arguments = {"-o", "/dev/null"};
    if (refused) {
      arguments.insert(arguments.end(),
                       {"-e", "inject=io_uring_setup:error=ENOSYS"});
    }
    ToolOptions slow = UnderStrace(arguments);
    slow.timeout_seconds = 20;
    slow.meanwhile = [&](pid_t) {
      const int writer = open((dir / "PIPE.WAV").c_str(), O_WRONLY);
      EXPECT_EQ(write(writer, piped.data(), piped.size()),
                static_cast<ssize_t>(piped.size()));
      close(writer);
    };
    const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"}, slow);
    EXPECT_EQ(result.out, "Ok.\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(dir.Read("MORSE.DAT") == bank);
  }
}

// A disk that keeps names in UTF-8 (exFAT) refuses a lookup in other bytes
// with EILSEQ: a DOS list's name is then found by its reading, as on any
// other disk, not lost to an error.
TEST_F(FaultInjection, ANameTheDiskRefusesInItsBytesIsFoundByItsReading) {
  TestDir dir;
  dir.Write("CLIPS/caf\xC3\xA9.WAV", Bytes(100, 1));
  dir.Write("LIST", "CLIPS\\CAF\x90\r\n");  // CAFÉ, as DOS's 437 has it
  const ToolResult result =
      RunTool(Tool::kSonabind, dir, {"LIST"},
              UnderStrace({"-o", "/dev/null", "-P", "CLIPS/CAF\x90.WAV", "-e",
                           "inject=all:error=EILSEQ"}));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(dir.Read("MORSE.DAT") == RecordOf(Bytes(100, 1)));
}

// Where the disk's flush is slow, -x syncs in larger batches, so that the
// flushes stay a bounded share of the run: strace holds each syncfs for
// 100 ms, and the other calls are not held up (--seccomp-bpf, which needs
// -f, and so a process number before each call). The count is set against
// batches of the least size, not against a run at the disk's own speed,
// which a busy host can make as slow.
TEST_F(FaultInjection, ASlowFlushMakesTheBatchesOfExtractionGrow) {
  TestDir dir;
  constexpr std::size_t kClips = 4000;
  constexpr std::size_t kLeastBatch = 64;  // clips, as -x's first batch
  std::string bank;
  for (std::size_t i = 0; i < kClips; ++i) bank += RecordOf(Bytes(100, 7));
  dir.Write("MORSE.DAT", bank);
  ToolResult traced;
  const std::string trace =
      Trace(Tool::kSonadump, dir, {"-x", "out", "MORSE.DAT"},
            {"-f", "--seccomp-bpf", "-e", "trace=syncfs", "-e",
             "inject=syncfs:delay_exit=100000"},
            &traced);
  ASSERT_EQ(traced.status, 0) << traced.err;
  std::size_t flushes = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" syncfs(") != std::string::npos) ++flushes;
  }
  if (flushes == 0) GTEST_SKIP() << "this host syncs each clip's file alone";
  EXPECT_LT(2 * flushes, kClips / kLeastBatch) << flushes << " flushes";
}

// The order that makes a power cut harmless: the data on the disk before
// it is named and renamed over the bank, and the folder synced after.
TEST_F(FaultInjection, TheBankIsSyncedBeforeItReplacesTheOldOne) {
  TestDir dir;
  SetUpClips(dir);
  dir.Write("MORSE.DAT", RecordOf("old bank"));  // of fewer clips: no backup
  ToolResult traced;
  std::istringstream trace(
      Trace(Tool::kSonabind, dir, {"LIST"},
            {"-e", "trace=fdatasync,fsync,linkat,rename,renameat,renameat2"},
            &traced));
  ASSERT_EQ(traced.status, 0) << traced.out << traced.err;
  std::string calls;
  for (std::string line; std::getline(trace, line);) {
    calls += line.substr(0, line.find('(')) + " ";
  }
  EXPECT_EQ(calls, "fdatasync linkat rename fsync ");
}

// A signal after the commit of a bank that keeps no MORSE.BAK (the old
// one held fewer clips) says that the bank is the new one, and no more.
TEST_F(FaultInjection, ASignalAfterACommitThatKeptNoBankSaysTheBankIsNew) {
  TestDir dir;
  SetUpClips(dir);
  dir.Write("MORSE.DAT", RecordOf("old bank"));
  // The first fsync is the folder's, after the rename.
  ToolOptions signalled = UnderStrace(
      {"-o", "/dev/null", "-e", "inject=fsync:signal=SIGTERM:when=1"});
  signalled.timeout_seconds = 20;
  const ToolResult result = RunTool(Tool::kSonabind, dir, {"LIST"}, signalled);
  EXPECT_EQ(result.signal, SIGTERM) << result.err;
  EXPECT_EQ(result.err.substr(result.err.rfind("sonabind: ")),
            "sonabind: stopped by SIGTERM: MORSE.DAT holds the new bank\n");
  EXPECT_TRUE(dir.Read("MORSE.DAT") == NewBank());
  EXPECT_EQ(dir.Contents(), (Contents{"A.WAV", "LIST", "MORSE.DAT", "SOUNDS/",
                                      "SOUNDS/DAH.WAV", "SOUNDS/DIT.WAV"}));
}

// A signal that ends a run, at any call from the first write on, says what
// is so at that instant: the bank as it was, or the new one with the
// previous one kept; and the files say the same.
TEST_F(FaultInjection, ASignalAtEachStepOfTheCommitSaysWhatIsSo) {
  const std::string old_bank = NewBank() + RecordOf("one more");
  const auto set_up = [&](const TestDir& dir) {
    SetUpClips(dir);
    dir.Write("MORSE.DAT", old_bank);  // of more clips: it is kept
  };
  TestDir traced;
  set_up(traced);
  ToolResult untouched;
  const std::vector<Call> calls = CallsAfterStartUp(
      Trace(Tool::kSonabind, traced, {"LIST"}, {}, &untouched));
  ASSERT_EQ(untouched.status, 0) << untouched.err;
  // From the first write of the bank on.
  const auto first_write =
      std::find_if(calls.begin(), calls.end(),
                   [](const Call& call) { return call.name == "write"; });
  ASSERT_NE(first_write, calls.end());
  const std::string left =
      "sonabind: stopped by SIGTERM: MORSE.DAT is left as it was\n";
  const std::string holds =
      "sonabind: stopped by SIGTERM: MORSE.DAT holds the new bank, and "
      "MORSE.BAK the previous one\n";
  int told_left = 0, told_new = 0;
  for (auto call = first_write; call != calls.end(); ++call) {
    ToolOptions signalled =
        UnderStrace({"-o", "/dev/null", "-e",
                     "inject=" + call->name +
                         ":signal=SIGTERM:when=" + std::to_string(call->nth)});
    signalled.timeout_seconds = 20;
    TestDir dir;
    set_up(dir);
    const ToolResult result =
        RunTool(Tool::kSonabind, dir, {"LIST"}, signalled);
    SCOPED_TRACE(call->name + " #" + std::to_string(call->nth));
    if (result.signal == 0) {
      // The signal came as the run ended, after its last word.
      EXPECT_EQ(result.status, 0) << result.err;
      continue;
    }
    EXPECT_EQ(result.signal, SIGTERM);
    const std::string last = result.err.substr(result.err.rfind("sonabind: "));
    if (result.err.find("stopped by") == std::string::npos) {
      // Ended as it was ending, with every word said: the bank is new.
      EXPECT_EQ(result.out, "Ok.\n") << result.err;
      EXPECT_TRUE(dir.Read("MORSE.DAT") == NewBank());
      continue;
    }
    if (last == left) {
      ++told_left;
      EXPECT_TRUE(dir.Read("MORSE.DAT") == old_bank);
    } else {
      ++told_new;
      EXPECT_EQ(last, holds);
      EXPECT_TRUE(dir.Read("MORSE.DAT") == NewBank());
      EXPECT_TRUE(dir.Read("MORSE.BAK") == old_bank);
    }
    // No temporary is left, whenever the signal came.
    for (const std::string& name : dir.Contents()) {
      EXPECT_NE(name[0], '.') << name;
    }
  }
  EXPECT_GT(told_left, 0);
  EXPECT_GT(told_new, 0);
}

// The process that strace, whose process is tracer, traces: its one
// child, or 0 where the host does not tell.
pid_t TracedChild(pid_t tracer) {
  const std::string task = std::to_string(tracer);
  std::ifstream children("/proc/" + task + "/task/" + task + "/children");
  long child = 0;
  if (!(children >> child)) return 0;
  return static_cast<pid_t>(child);
}

// A second Ctrl-C while the first one stops an extraction (here while the
// sync of its clips is held up for two seconds) stops it at once, and says
// what it leaves: no MORSE.LST, and every clip written whole; the same
// command run again finishes the job.
TEST_F(FaultInjection, ASecondSignalStopsAnExtractionAtOnce) {
  TestDir dir;
  const std::string clip = Bytes(600, 1);
  const std::string two = RecordOf(clip) + RecordOf(clip);
  ASSERT_EQ(mkfifo((dir / "PIPE.DAT").c_str(), 0644), 0);
  // Two records, and then none until the writer goes: the run waits.
  int writer = -1;
  const auto write_two = [&]() {
    writer = open((dir / "PIPE.DAT").c_str(), O_WRONLY);
    EXPECT_EQ(write(writer, two.data(), two.size()),
              static_cast<ssize_t>(two.size()));
  };
  ToolOptions held = UnderStrace(
      {"-o", "/dev/null", "-e", "inject=syncfs:delay_enter=2000000"});
  held.timeout_seconds = 20;
  pid_t tool = 0;
  held.meanwhile = [&](pid_t tracer) {
    write_two();
    usleep(1000 * 1000);
    tool = TracedChild(tracer);
    if (tool == 0) return;
    kill(tool, SIGINT);
    usleep(500 * 1000);
    kill(tool, SIGINT);
  };
  const ToolResult stopped =
      RunTool(Tool::kSonadump, dir, {"-x", "out", "PIPE.DAT"}, held);
  close(writer);
  if (tool == 0) GTEST_SKIP() << "this host tells no process its children";
  EXPECT_EQ(stopped.signal, SIGINT) << stopped.err;
  EXPECT_EQ(stopped.err,
            "sonadump: stopped by a second SIGINT at once: no MORSE.LST is "
            "written, but every clip written is whole, and the same command "
            "run again finishes the job\n");
  for (const std::string& name : dir.Contents()) {
    if (name.rfind("out/", 0) == 0 && name != "out/") {
      EXPECT_TRUE(dir.Read(name) == clip) << name;  // whole, or not there
    }
  }
  ToolOptions again;
  again.timeout_seconds = 20;
  again.meanwhile = [&](pid_t) {
    write_two();
    close(writer);
  };
  const ToolResult finished =
      RunTool(Tool::kSonadump, dir, {"-x", "out", "PIPE.DAT"}, again);
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_TRUE(dir.Read("out/002.WAV") == clip);
  EXPECT_EQ(dir.Read("out/MORSE.LST"), "001\r\n002\r\n");
}

}  // namespace

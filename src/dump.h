// One run of sonadump: list, check, show and extract the clips of a bank.
#ifndef SONABIND_DUMP_H_
#define SONABIND_DUMP_H_

enum DumpStatus {
  kDumpExitClean = 0,    // the bank is sound (and matches the list, if given)
  kDumpExitProblem = 1,  // a problem in the bank, a difference from the
                         // list, or a file that extraction would not
                         // overwrite
  kDumpExitUsage = 2,    // the command line was wrong
  kDumpExitFatal = 3,    // a file could not be opened, read or written
};

// Runs sonadump on the host's arguments; returns its exit status.
int RunSonadump(int argc, const char* const* argv);

#endif  // SONABIND_DUMP_H_

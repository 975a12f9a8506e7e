// One run of sonadump: list, check and extract the clips of a bank.
#ifndef SONABIND_DUMP_H_
#define SONABIND_DUMP_H_

enum DumpStatus {
  kDumpSound = 0,    // the bank is sound (and matches the list, if given)
  kDumpProblem = 1,  // a problem in the bank, a difference from the list,
                     // or a clip that extraction would not overwrite
  kDumpUsage = 2,    // the command line was wrong
  kDumpFatal = 3,    // a file could not be opened, read or written
};

// Runs sonadump on the host's arguments; returns its exit status.
int RunSonadump(int argc, const char* const* argv);

#endif  // SONABIND_DUMP_H_

// One run of sonabind: the command line in, MORSE.DAT and messages out.
#ifndef SONABIND_RUN_H_
#define SONABIND_RUN_H_

enum ExitStatus {
  kExitAllStored = 0,      // every listed clip was written
  kExitHelp = 0,           // the usage text or version, as asked for
  kExitStoppedAtClip = 1,  // stopped at a WAV file that can't be opened or read
  kExitUsage = 2,          // no list file named; the usage text was printed
  kExitFatal = 3,          // the list, the bank or standard output failed
};

// Runs the tool on the host's arguments; returns its exit status.
int RunSonabind(int argc, const char* const* argv);

#endif  // SONABIND_RUN_H_

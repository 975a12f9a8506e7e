// sonadump's run: one walk of a bank that lists, checks, shows and
// extracts its clips, as the options ask.
#ifndef SONABIND_SONADUMP_SONADUMP_H_
#define SONABIND_SONADUMP_SONADUMP_H_

#include <string>

#include "core/code_page.h"
#include "core/message_sink.h"
#include "listing.h"

enum DumpStatus {
  kDumpExitClean = 0,    // the bank is sound (and matches the list, if given)
  kDumpExitProblem = 1,  // a problem in the bank, a difference from the
                         // list, or a file that extraction would not
                         // overwrite
  kDumpExitUsage = 2,    // the command line was wrong
  kDumpExitFatal = 3,    // a file could not be opened, read or written
};

struct DumpOptions {
  std::string bank;
  std::string list;            // empty: no check
  std::string extract_folder;  // empty: no extraction
  ListingStyle style = ListingStyle::kTable;
  bool overwrite = false;  // extraction may replace files
  // Names outside ASCII that are not UTF-8 are read and shown in it.
  CodePage code_page = CodePage::k437;
};

// Walks the bank once, printing its listing through messages and telling
// every finding as it is met. Returns kDumpExitClean or kDumpExitProblem;
// kDumpExitFatal with *error set when a file can't be opened, read or
// written, or memory runs out.
int Dump(const DumpOptions& options, MessageSink* messages, std::string* error);

#endif  // SONABIND_SONADUMP_SONADUMP_H_

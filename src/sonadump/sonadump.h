// sonadump's run: one walk of a bank that lists, checks, shows and
// extracts its clips, as the options ask.
#ifndef SONABIND_SONADUMP_SONADUMP_H_
#define SONABIND_SONADUMP_SONADUMP_H_

#include <cstdint>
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

// What a walk found, for a caller that words it its own way (the browser
// edition's verdict).
struct DumpReport {
  std::uint64_t records = 0;
  std::uint64_t problems = 0;     // told as problems in the bank
  std::uint64_t odd_records = 0;  // not of the format most records have
  std::string list_verdict;       // against the list: "the bank matches ..."
  std::string extraction;         // what -x wrote: "wrote 62 clips ..."
};

// Walks the bank once, printing its listing through messages and telling
// every finding as it is met. Returns kDumpExitClean or kDumpExitProblem;
// kDumpExitFatal with *error set when a file can't be opened, read or
// written, or memory runs out. *report, when given, gets what it found.
int Dump(const DumpOptions& options, MessageSink* messages, std::string* error,
         DumpReport* report = nullptr);

#endif  // SONABIND_SONADUMP_SONADUMP_H_

// sonabind's run: the clips that a DOS list names, packed into a bank in
// list order, and what the tool tells about them.
#ifndef SONABIND_SONABIND_SONABIND_H_
#define SONABIND_SONABIND_SONABIND_H_

#include <string>

#include "bank_writer.h"
#include "core/code_page.h"
#include "core/message_sink.h"

enum ExitStatus {
  kExitAllStored = 0,      // every listed clip was written
  kExitHelp = 0,           // the usage text or version, as asked for
  kExitStoppedAtClip = 1,  // stopped at a WAV file that can't be opened or read
  kExitUsage = 2,          // no list file named; the usage text was printed
  kExitFatal = 3,          // the list, the bank or standard output failed
};

// Packs the clips that the list at list_path names into bank, and tells
// messages what sonabind prints: "Couldn't find NAME.WAV!" at the first
// clip that can't be found, "Ok." once the bank is committed, and notes.
// Names outside ASCII that are not UTF-8 are read in code_page. Returns
// the exit status; kExitFatal with *error set when the list or the bank
// fails or memory runs out, and the bank is then not committed.
int Build(const std::string& list_path, CodePage code_page, BankSink* bank,
          MessageSink* messages, std::string* error);

// Reads the whole list as Build would, writing nothing, and prints a line
// for each name (the file it finds, its size and what it is, or why there
// is none) and a summary. kExitAllStored when a run would find every clip,
// kExitStoppedAtClip otherwise; kExitFatal with *error set when the list
// fails.
int Check(const std::string& list_path, CodePage code_page,
          MessageSink* messages, std::string* error);

#endif  // SONABIND_SONABIND_SONABIND_H_

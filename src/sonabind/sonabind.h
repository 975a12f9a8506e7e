// sonabind's run: the clips that a DOS list names, packed into a bank in
// list order, and what the tool tells about them.
#ifndef SONABIND_SONABIND_SONABIND_H_
#define SONABIND_SONABIND_SONABIND_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// What a run did, for a caller that words it its own way (the browser
// edition's verdict).
struct BuildReport {
  std::uint64_t clips = 0;       // packed into the bank
  std::uint64_t stop_line = 0;   // the line it stopped at, or 0: then
  std::string stop_file;         // the file that line names,
  bool stop_unreadable = false;  // found but not read,
  std::string stop_note;         // what the host said of its name, if anything,
  std::string stop_cause;        // and the plain cause, if there is one
};

// Packs the clips that the list at list_path names into bank, and tells
// messages what sonabind prints: "Couldn't find NAME.WAV!" at the first
// clip that can't be found, "Ok." once the bank is committed, and notes.
// Names outside ASCII that are not UTF-8 are read in code_page. Returns
// the exit status; kExitFatal with *error set when the list or the bank
// fails or memory runs out, and the bank is then not committed. *report,
// when given, gets what the run did.
int Build(const std::string& list_path, CodePage code_page, BankSink* bank,
          MessageSink* messages, std::string* error,
          BuildReport* report = nullptr);

// Reads the whole list as Build would, writing nothing, and prints a line
// for each name (the file it finds, its size and what it is, or why there
// is none) and a summary, which says too where a run could not put its
// bank in place (bank, when given, says). kExitAllStored when a run would
// find every clip and write the bank, kExitStoppedAtClip otherwise;
// kExitFatal with *error set when the list fails.
int Check(const std::string& list_path, CodePage code_page, BankSink* bank,
          MessageSink* messages, std::string* error);

// One name of a list as a run would find it: --check's row, and the
// browser edition's.
struct CheckedName {
  std::uint64_t line = 0;
  std::string name;             // its bytes, as the list holds them
  std::string shown;            // as text, as --check shows it
  std::size_t name_width = 0;   // of the list's widest name shown
  bool found = false;           // then:
  std::string path;             // the file, as the run finds it
  std::uint64_t file_size = 0;  // its size
  std::string format;           // what its first bytes are (FormatName)
  bool pcm = false;             // plain PCM, of:
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t channels = 0;
  bool cut = false;           // longer than a clip holds
  std::string problem;        // what is damaged in it, if anything
  bool odd = false;           // not the format that most files found have
  std::string why_not_found;  // else: why, with the plain cause
  std::vector<std::string> near_names;  // names nearby, closest first
};

// Walks the list as Check does and hands take each name's row in list
// order; notes go to messages. Returns as Check does.
int CheckNames(const std::string& list_path, CodePage code_page,
               const std::function<void(const CheckedName&)>& take,
               MessageSink* messages, std::string* error);

#endif  // SONABIND_SONABIND_SONABIND_H_

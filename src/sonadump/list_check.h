// Checks a bank against the list it was built from: each record is labelled
// with the list's clip name and compared with the first bytes of that WAV
// file, as sonabind would pack it today. Every record that differs is told.
#ifndef SONABIND_SONADUMP_LIST_CHECK_H_
#define SONABIND_SONADUMP_LIST_CHECK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/aligned_block.h"
#include "core/bank_reader.h"
#include "core/clip_stream.h"
#include "core/list_reader.h"
#include "core/name_match.h"
#include "core/run_files.h"
#include "findings.h"
#include "record_view.h"

struct ListCheck {
  ListReader list;
  NameMatcher matcher;
  std::unique_ptr<ClipStream> clips;  // the list's, with their files
  AlignedBlock room;                  // the file in hand's first bytes
  ListedClip clip;
  bool ended = false;             // no names are left in the list
  std::uint64_t first_extra = 0;  // the first record past the list's end
  std::uint64_t extra = 0;        // the records past it
  std::uint64_t differing = 0;    // records not the same as their files
  std::uint64_t beyond = 0;       // names past the bank's end
  // The lines whose names find no file that a rebuild can read, where it
  // would stop: how many, and the first few.
  std::uint64_t unpackable = 0;
  std::vector<std::uint64_t> unpackable_lines;
  // The records that hold more of their file than it now holds (emptied or
  // cut since): how many, and the first one's number, file and clip name.
  std::uint64_t cut = 0;
  std::uint64_t first_cut = 0;
  std::string first_cut_file;
  std::string first_cut_name;
  std::size_t first_cut_size = 0;  // the file's bytes now
  std::size_t first_cut_held = 0;  // and the record's
  // The record that the bank ends inside, or 0: its bytes are no clip.
  std::uint64_t ends_inside = 0;
};

// "record 4 (CLIPS\DIT)" or, without a name or with an empty one,
// "record 4".
std::string LabelledRecord(std::uint64_t number, const std::string* name);

// Opens the list at path, told to files as the list the run reads, or
// reads it from bytes (its whole bytes, read and told once already from a
// pipe) where given; false with *error set if it can't, or if it is plainly
// no list (list_reader.h). Notes, such as a name with several matches, go
// to findings.
bool StartListCheck(const std::string& path, RunFiles* files, ListCheck* check,
                    Findings* findings, std::string* error,
                    const std::string* bytes = nullptr);

// Takes the list's next name for the record into *name (kName), compares
// the record with its file and sets *verdict; a record that is not the
// same is a problem told to findings. kEnd once the list has ended: the
// record has no name and is extra. kError with *error set when reading the
// list fails.
ListStatus CheckRecord(ListCheck* check, const ClipRecord& record,
                       std::string* name, ListVerdict* verdict,
                       Findings* findings, std::string* error);

// After the bank's last record (records of them): the records past the
// list's end, and the names left in the list, which the bank lacks, are
// problems. False with *error set when reading the list fails.
bool FinishListCheck(ListCheck* check, std::uint64_t records,
                     Findings* findings, std::string* error);

// The check's verdict, once finished, on the bank named bank_name of
// records against the list named list_name: "the bank matches GAME.LST (63
// clips)", or "3 of 63 records differ from GAME.LST: run sonabind GAME.LST
// to rebuild it" where every name of the list finds its file; else where a
// rebuild would stop, and what to mend first: "1 of 63 records differs from
// GAME.LST; sonabind GAME.LST would stop at line 20 and keep 19 clips: mend
// line 20 first". Where a record holds more of its file than the file now
// does, it says how to take the bank's copy back, never the rebuild alone.
std::string ListVerdictLine(const ListCheck& check, std::uint64_t records,
                            const std::string& list_name,
                            const std::string& bank_name);

#endif  // SONABIND_SONADUMP_LIST_CHECK_H_

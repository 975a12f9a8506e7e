// Checks a bank against the list it was built from: each record is labelled
// with the list's clip name and compared with the first bytes of that WAV
// file, as sonabind would pack it today. Only the first difference counts.
#ifndef SONABIND_LIST_CHECK_H_
#define SONABIND_LIST_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "bank_reader.h"
#include "file.h"
#include "list_reader.h"
#include "name_match.h"

struct ListCheck {
  ListReader list;
  NameMatcher matcher;
  AlignedBlock clip;
  bool ended = false;  // no names are left in the list
  // The first difference between the bank and the list, once found.
  std::string difference;
};

// Opens the list at path; false with *error set if it can't. Notes, such
// as a name with several matches, are added to *notes.
bool StartListCheck(const std::string& path, ListCheck* check,
                    std::vector<std::string>* notes, std::string* error);

// Takes the list's next name for the record into *name (kName), and sets
// check->difference if the record is the first to differ from its file.
// kEnd once the list has ended: the record has no name. kError with
// *error set when reading the list fails. Notes go to *notes.
ListStatus CheckRecord(ListCheck* check, const ClipRecord& record,
                       std::string* name, std::vector<std::string>* notes,
                       std::string* error);

// After the bank's last record (records of them): a name left in the list,
// which the bank lacks, is a difference. False with *error set when
// reading the list fails.
bool FinishListCheck(ListCheck* check, std::uint64_t records,
                     std::vector<std::string>* notes, std::string* error);

#endif  // SONABIND_LIST_CHECK_H_

// Checks a bank against the list it was built from: each record is labelled
// with the list's clip name and compared with the first bytes of that WAV
// file, as sonabind would pack it today. Only the first difference is told.
#ifndef SONABIND_LIST_CHECK_H_
#define SONABIND_LIST_CHECK_H_

#include <cstdint>
#include <string>

#include "aligned_block.h"
#include "bank_reader.h"
#include "findings.h"
#include "list_reader.h"
#include "name_match.h"

struct ListCheck {
  ListReader list;
  NameMatcher matcher;
  AlignedBlock clip;
  bool ended = false;     // no names are left in the list
  bool differed = false;  // the first difference has been told
};

// Opens the list at path; false with *error set if it can't. Notes, such
// as a name with several matches, go to findings.
bool StartListCheck(const std::string& path, ListCheck* check,
                    Findings* findings, std::string* error);

// Takes the list's next name for the record into *name (kName) and, until
// a difference has been found, compares the record with its file: the
// first record that differs is a problem told to findings. kEnd once the
// list has ended: the record has no name. kError with *error set when
// reading the list fails.
ListStatus CheckRecord(ListCheck* check, const ClipRecord& record,
                       std::string* name, Findings* findings,
                       std::string* error);

// After the bank's last record (records of them): a name left in the list,
// which the bank lacks, is a difference. False with *error set when
// reading the list fails.
bool FinishListCheck(ListCheck* check, std::uint64_t records,
                     Findings* findings, std::string* error);

#endif  // SONABIND_LIST_CHECK_H_

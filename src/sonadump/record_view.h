// One record as sonadump's listings show it: the record, what its clip is,
// and its name from the list.
#ifndef SONABIND_SONADUMP_RECORD_VIEW_H_
#define SONABIND_SONADUMP_RECORD_VIEW_H_

#include <cstddef>
#include <string>

#include "core/bank_reader.h"
#include "core/wav_info.h"

// How a record compares with the file that the list names for it.
enum class ListVerdict {
  kUnchecked,  // no list was given
  kSame,       // it holds its file's first bytes, as sonabind packs them
  kDiffers,    // it holds other bytes
  kMissing,    // its file can't be found or read
  kExtra,      // the list ends before it
};

struct RecordView {
  const ClipRecord* record = nullptr;
  const ClipInfo* info = nullptr;
  const std::string* format = nullptr;  // FormatName(*info)
  std::size_t format_at = 0;  // its index among the bank's (BankSummary)
  // Its clip name from the list as text (code_page.h), or nullptr; and the
  // name's bytes as the list holds them.
  const std::string* name = nullptr;
  const std::string* name_bytes = nullptr;
  ListVerdict list = ListVerdict::kUnchecked;
  // Not the format that most of the bank's records have, as a survey
  // before the walk finds, for a page.
  bool odd_format = false;
};

#endif  // SONABIND_SONADUMP_RECORD_VIEW_H_

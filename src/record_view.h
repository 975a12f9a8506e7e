// One record as sonadump's listings show it: the record, what its clip is,
// and its name from the list.
#ifndef SONABIND_RECORD_VIEW_H_
#define SONABIND_RECORD_VIEW_H_

#include <string>

#include "bank_reader.h"
#include "wav_info.h"

struct RecordView {
  const ClipRecord* record;
  const ClipInfo* info;
  const std::string* format;  // FormatName(*info)
  const std::string* name;    // its clip name from the list, or nullptr
};

#endif  // SONABIND_RECORD_VIEW_H_

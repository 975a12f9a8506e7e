// Appends clip records to a bank being written.
#ifndef SONABIND_BANK_WRITER_H_
#define SONABIND_BANK_WRITER_H_

#include <cstddef>
#include <string>

#include "bank_format.h"
#include "replacement_file.h"

// Appends the record of clip[0, size), size at most kMaxClipSize.
bool AppendClipRecord(ReplacementFile* bank, const unsigned char* clip,
                      std::size_t size, std::string* error);

#endif  // SONABIND_BANK_WRITER_H_

// Appends clip records to a bank being written.
#ifndef SONABIND_BANK_WRITER_H_
#define SONABIND_BANK_WRITER_H_

#include <cstddef>
#include <string>

#include "bank_format.h"
#include "replacement_file.h"

// How a bank replaces MORSE.DAT: as ReplaceOptions() says, with the buffer
// laid out for records.
ReplaceOptions BankOptions();

// Room in the bank's buffer for a clip of up to kMaxClipSize bytes, to be
// read straight into; nullptr with *error set if the bank can't be written.
unsigned char* ClipRoom(ReplacementFile* bank, std::string* error);

// Appends the record of the size bytes just put into ClipRoom's room.
void AppendClipInRoom(ReplacementFile* bank, std::size_t size);

// Appends the record of clip[0, size), size at most kMaxClipSize.
bool AppendClipRecord(ReplacementFile* bank, const unsigned char* clip,
                      std::size_t size, std::string* error);

#endif  // SONABIND_BANK_WRITER_H_

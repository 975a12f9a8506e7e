// The steps that sonabind's run and its check share: the list opened and
// told apart from a bank or a file that is no list, standard output kept
// out of the files the run reads and writes, and the words for clips.
#ifndef SONABIND_SONABIND_LIST_STEPS_H_
#define SONABIND_SONABIND_LIST_STEPS_H_

#include <cstdint>
#include <string>

#include "bank_writer.h"
#include "core/counted.h"
#include "core/list_reader.h"
#include "core/message_sink.h"
#include "core/name_match.h"

// The file that a commit replaces, as a message names what is kept or not:
// "the previous bank (63 clips)", or "'MORSE.DAT', which is no bank
// (record 1 runs past the end of the file),".
std::string WhatIsKept(const Replaced& replaced);

// Opens the list that the DOS name path stands for, telling its note, and
// reads its first bytes: the bank that the run writes (when bank is given)
// and a file that is plainly no list are refused before anything is
// written. False with *error set where it can't.
bool OpenTheList(NameMatcher* matcher, const std::string& path, BankSink* bank,
                 ListReader* list, MessageSink* messages, std::string* error);

// False with *error set where standard output is redirected into the
// list or into the bank (when given): the shell has emptied it, or the run
// would write into it.
bool PrintsElsewhere(const ListReader& list, BankSink* bank,
                     const MessageSink& messages, std::string* error);

#endif  // SONABIND_SONABIND_LIST_STEPS_H_

// The steps that sonabind's run and its check share: the list opened and
// told apart from a bank or a file that is no list, the files read told to
// the run's plan of its files, and the words for clips.
#ifndef SONABIND_SONABIND_LIST_STEPS_H_
#define SONABIND_SONABIND_LIST_STEPS_H_

#include <cstdint>
#include <string>

#include "bank_writer.h"
#include "core/clip_stream.h"
#include "core/counted.h"
#include "core/list_reader.h"
#include "core/message_sink.h"
#include "core/name_match.h"
#include "core/run_files.h"

// The file that a commit replaces, as a message names what is kept or not:
// "the previous bank (63 clips)", or "'MORSE.DAT', which is no bank
// (record 1 runs past the end of the file),".
std::string WhatIsKept(const Replaced& replaced);

// Opens the list that the DOS name path stands for, telling its note, and
// reads its first bytes: a list that is a file the run writes (the bank,
// standard output or error, as files says) and a file that is plainly no
// list are refused before anything is written. False with *error set
// where it can't.
bool OpenTheList(NameMatcher* matcher, const std::string& path, RunFiles* files,
                 ListReader* list, MessageSink* messages, std::string* error);

// Tells files of the clip just read, where the host told its identity:
// false with *error set, and *clash, where it is a file that the run
// writes.
bool ReadsClip(const ListedClip& clip, const ListReader& list, RunFiles* files,
               FileClash* clash, std::string* error);

#endif  // SONABIND_SONABIND_LIST_STEPS_H_

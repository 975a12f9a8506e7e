// The first step of every tool that reads a list: the list found as a run
// finds it, told to the run's files, and its first bytes looked at.
#ifndef SONABIND_CORE_LIST_OPEN_H_
#define SONABIND_CORE_LIST_OPEN_H_

#include <string>

#include "list_reader.h"
#include "name_match.h"
#include "run_files.h"

// What opening a run's list came to.
enum class ListOpened {
  kOpened,    // ready: its first bytes read
  kFailed,    // it can't be opened or read, or the run writes it
  kNotAList,  // its first bytes are plainly no list (FileKind)
};

// Opens the list at path for a run: found as a run finds a name (*note gets
// a word such as one of several matches, *found the path found, when
// given), told to files as the list the run reads, and its first bytes
// read. kFailed with *error set where it can't be, or where the run writes
// the list (standard output into it, say); kNotAList with *kind set where
// its first bytes say what else it is.
ListOpened OpenRunList(NameMatcher* matcher, const std::string& path,
                       RunFiles* files, ListReader* list, std::string* note,
                       FileKind* kind, std::string* error,
                       std::string* found = nullptr);

#endif  // SONABIND_CORE_LIST_OPEN_H_

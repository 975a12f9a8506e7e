// Why a name in a list finds no file, where the cause is plain: the way the
// list was saved, a blank line, a folder named, blanks at the end of the
// name, a suffix given twice, a file that is there beside the list rather
// than in the working folder, a name that starts at a drive or the root, a
// name in another code page, or files of near names. Told as a cause with
// its data; the front end's words say it.
#ifndef SONABIND_CORE_MISSING_CLIP_H_
#define SONABIND_CORE_MISSING_CLIP_H_

#include <cstddef>
#include <string>
#include <vector>

#include "clip_stream.h"
#include "list_reader.h"
#include "name_match.h"

enum class MissingWhy {
  kNone,            // no plain cause to tell
  kUtf16List,       // the list is UTF-16 text
  kByteOrderMark,   // line 1 starts with the list's UTF-8 byte-order mark
  kIsFolder,        // NAME.WAV is a folder
  kBlankLine,       // the line is blank
  kFolderNamed,     // the name, its separators dropped, is a folder (name)
  kTrailingBlanks,  // it ends in spaces and tabs; name: the file without
  kWavSuffixGiven,  // it ends in .WAV already; name: that file, if there
  kBesideTheList,   // name: the file beside the list, not the working folder
  kFromDrive,       // it starts at drive; name: its tail, found from here
  kFromRoot,        // it starts at the root; name: its tail, found so
  kOtherCodePage,   // in code_page it reads name, which is there
  kCodePageReads,   // in code_page (the one in use) it reads name
  kNearNames,       // files of near names
};

struct MissingCause {
  MissingWhy why = MissingWhy::kNone;
  std::string name;        // as the cause above says, or ""
  std::string drive;       // kFromDrive: "C:"
  std::size_t spaces = 0;  // kTrailingBlanks: the blanks that end it
  std::size_t tabs = 0;
  int code_page = 0;              // kOtherCodePage, kCodePageReads
  std::vector<int> other_pages;   // kCodePageReads: the code pages to try
  std::vector<std::string> near;  // kNearNames
};

// The plain cause of clip, from list, finding no file. Files are looked
// for as the run looks.
MissingCause FindMissingCause(const ListReader& list, const ListedClip& clip,
                              NameMatcher* matcher);

// The names of files near clip_name, the nearest first, three at most.
std::vector<std::string> NearNamesOf(NameMatcher* matcher,
                                     const std::string& clip_name);

#endif  // SONABIND_CORE_MISSING_CLIP_H_

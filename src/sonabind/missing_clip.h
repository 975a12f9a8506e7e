// Why a name in a list finds no file, where the cause is plain: the way the
// list was saved, a blank line, a folder named, blanks at the end of the
// name, a suffix given twice, a file that is there beside the list rather
// than in the working folder, a name in another code page, or files of
// near names.
#ifndef SONABIND_SONABIND_MISSING_CLIP_H_
#define SONABIND_SONABIND_MISSING_CLIP_H_

#include <string>

#include "core/clip_stream.h"
#include "core/list_reader.h"
#include "core/message_sink.h"
#include "core/name_match.h"

// "line 3 of 'GAME.LST': ", which starts every message about clip's line.
std::string WhereInList(const ListReader& list, const ListedClip& clip);

// The plain cause of clip, from list, finding no file, as a clause to
// follow a message ("the name ends in a space"), or "" when there is none
// to tell. Files are looked for as the run looks; advice that names a
// setting is the one that messages gives.
std::string PlainCause(const ListReader& list, const ListedClip& clip,
                       NameMatcher* matcher, const MessageSink& messages);

// "mend line 3 of 'GAME.LST' first (did you mean 'DAH'?)": what to do
// before a run of list can pass clip, its near names included.
std::string MendFirst(const ListReader& list, const ListedClip& clip,
                      NameMatcher* matcher);

#endif  // SONABIND_SONABIND_MISSING_CLIP_H_

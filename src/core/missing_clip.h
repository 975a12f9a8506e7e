// Why a name in a list finds no file, where the cause is plain: the way the
// list was saved, a blank line, a folder named, blanks at the end of the
// name, a suffix given twice, a file that is there beside the list rather
// than in the working folder, a name that starts at a drive or the root, a
// name in another code page, or files of near names.
#ifndef SONABIND_CORE_MISSING_CLIP_H_
#define SONABIND_CORE_MISSING_CLIP_H_

#include <string>

#include "clip_stream.h"
#include "list_reader.h"
#include "message_sink.h"
#include "name_match.h"

// "line 3 of 'GAME.LST': ", which starts every message about clip's line.
std::string WhereInList(const ListReader& list, const ListedClip& clip);

// The plain cause of clip, from list, finding no file, as a clause to
// follow a message ("the name ends in a space"), or "" when there is none
// to tell. Files are looked for as the run looks; advice that names a
// setting is the one that messages gives.
std::string PlainCause(const ListReader& list, const ListedClip& clip,
                       NameMatcher* matcher, const MessageSink& messages);

// Why clip, from list, has no file: "cannot find 'NAME.WAV'", or the
// note of its file (a name that the host refused, several matches), then
// the plain cause where there is one.
std::string WhyNotFound(const ListReader& list, const ListedClip& clip,
                        NameMatcher* matcher, const MessageSink& messages);

// The same, with the plain cause found already.
std::string WhyNotFound(const ListedClip& clip, const std::string& cause);

// "mend line 3 of 'GAME.LST' first (did you mean 'DAH'?)": what to do
// before a run of list can pass clip, its near names included.
std::string MendFirst(const ListReader& list, const ListedClip& clip,
                      NameMatcher* matcher);

#endif  // SONABIND_CORE_MISSING_CLIP_H_

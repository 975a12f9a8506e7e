// The tools' words: a message is rendered here from a format with named
// placeholders ("'{file}' is {kind}, not a list"), which a translation may
// reorder, and a count picks its plural form here, never by pasting an
// "s". The libraries below say what happened (a cause and its data); the
// tools turn it into words with these.
#ifndef SONABIND_FRONTEND_WORDS_H_
#define SONABIND_FRONTEND_WORDS_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip_stream.h"
#include "core/list_reader.h"
#include "core/message_sink.h"
#include "core/missing_clip.h"
#include "core/name_match.h"

// One placeholder's value: {name} in a format.
struct Field {
  std::string_view name;
  std::string_view value;
};

// format with each {name} replaced by its field's value, and "{{" by "{".
// A placeholder that no field names is left as it stands, so that a
// mistake shows in the message rather than hiding in it.
std::string Say(std::string_view format, std::initializer_list<Field> fields);

// one or many, as count asks (English: one for 1, many otherwise), with
// {count} filled by count and the rest as Say fills them.
std::string SayCount(std::string_view one, std::string_view many,
                     std::uint64_t count, std::initializer_list<Field> fields);

// What a file of that kind is, as a message names it: "a WAV file".
std::string_view KindWords(FileKind kind);

// "850 or 1252", "437, 850 or 1252".
std::string CodePagesOr(const std::vector<int>& numbers);

// The tools' advice to read names in other code pages: "run with
// SONABIND_CODEPAGE=850", "set SONABIND_CODEPAGE to 850 or 1252".
std::string CodePageSettingAdvice(const std::vector<int>& numbers);

// "line 3 of 'GAME.LST': ", which starts every message about clip's line.
std::string WhereInList(const ListReader& list, const ListedClip& clip);

// The plain cause of clip, from list, finding no file, as a clause to
// follow a message ("the name ends in a space"), or "" when there is none
// to tell; advice that names a setting is the one that messages gives.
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

#endif  // SONABIND_FRONTEND_WORDS_H_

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

#include "core/list_reader.h"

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

#endif  // SONABIND_FRONTEND_WORDS_H_

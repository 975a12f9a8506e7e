// A run whose standard output is redirected into a file it reads, as in
// "sonadump --html MORSE.DAT > MORSE.DAT": the shell emptied that file
// before the run began, or the run would write into it. Such a run is
// refused before it reads or writes anything.
#ifndef SONABIND_CORE_OUTPUT_CLASH_H_
#define SONABIND_CORE_OUTPUT_CLASH_H_

#include <string>

#include "byte_source.h"
#include "host.h"
#include "message_sink.h"

// What a run reads a file as.
enum class ReadAs { kBank, kList, kClip };

// The sentence that refuses a run where messages print into the file of
// that identity, which the run reads under path; "" where they print
// elsewhere. For a bank it says what MORSE.BAK beside it holds, the copy
// there may be.
std::string OutputClash(const MessageSink& messages, const std::string& path,
                        ReadAs what, const FileIdentity& identity);

// The same, for the file that source reads.
std::string OutputClash(const MessageSink& messages, const std::string& path,
                        ReadAs what, const ByteSource& source);

#endif  // SONABIND_CORE_OUTPUT_CLASH_H_

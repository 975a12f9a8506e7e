// A tool's standard output and standard error: every write to standard
// output is checked, and messages are single lines that name the tool.
#ifndef SONABIND_CONSOLE_H_
#define SONABIND_CONSOLE_H_

#include <string>

#include "host.h"

struct Console {
  const char* program;   // starts every message on standard error
  int stdout_error = 0;  // the first failure writing standard output
  bool stdout_is_terminal = StandardOutputIsTerminal();
};

// text with every control byte written as \xHH, so that a name read from a
// file can't drive the terminal that shows it.
std::string Escaped(const std::string& text);

// A name as standard output shows it: escaped on a terminal, and byte for
// byte in a file or a pipe, where a script may want the bytes as built.
std::string Shown(const Console& console, const std::string& name);

// Gives standard output a large buffer unless it is a terminal: a listing
// of many rows then leaves in few writes.
void BufferStandardOutput(const Console& console);

// Writes text to standard output, keeping the first failure.
void Print(Console* console, const std::string& text);

// Writes "<program>: <message>" as one line on standard error, escaped.
void Warn(const Console& console, const std::string& message);

// Writes a command's usage text on standard error, after the message that
// says what was wrong with its command line.
void WarnUsage(const char* usage);

// Flushes and closes standard output. Returns status, or fatal_status (with
// a message) when any write to standard output failed.
int Finish(Console* console, int status, int fatal_status);

#endif  // SONABIND_CONSOLE_H_

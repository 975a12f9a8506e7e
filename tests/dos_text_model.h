// The rules of a DOS text list, written the plain way, for tests to compare
// the real reader against: cut at the first Ctrl-Z, drop every CR, split at
// LF, keep a last line that has any byte, and cut each name at a NUL.
#ifndef SONABIND_TESTS_DOS_TEXT_MODEL_H_
#define SONABIND_TESTS_DOS_TEXT_MODEL_H_

#include <string>
#include <vector>

inline std::vector<std::string> DosTextNames(const std::string& bytes) {
  std::string text;
  for (const char c : bytes.substr(0, bytes.find('\x1a'))) {
    if (c != '\r') text += c;
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    names.push_back(line.substr(0, line.find('\0')));
    start = end + 1;
  }
  return names;
}

#endif  // SONABIND_TESTS_DOS_TEXT_MODEL_H_

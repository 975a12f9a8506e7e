// A tool that Explorer started, in a console window of its own (a double
// click on the program, or a file dropped on it): it works in the folder
// of the file it was given, as a keeper who opened a prompt there would,
// and keeps its window open until a key is pressed, so that its words can
// be read. Started from a console, nothing changes.
#ifndef SONABIND_FRONTEND_EXPLORER_START_H_
#define SONABIND_FRONTEND_EXPLORER_START_H_

#include <string>
#include <vector>

// The folder that a run started so works in, with its trailing separator:
// that of the first file it was given (arguments[1]; Explorer gives full
// paths, as "C:\GAME\GAME.LST"), split at its last '\\' or '/'; "" where
// there is none, or it names no folder.
std::string GivenFileFolder(const std::vector<std::string>& arguments);

class ExplorerStart {
 public:
  // Where own_window is set (host.h's ConsoleIsOwnWindow), makes the given
  // file's folder the working folder, telling on standard error, as
  // "<program>: ...", where it can't.
  ExplorerStart(const char* program, const std::vector<std::string>& arguments,
                bool own_window);
  // Where own_window was set, asks for a key on standard error and waits
  // for it.
  ~ExplorerStart();
  ExplorerStart(const ExplorerStart&) = delete;
  ExplorerStart& operator=(const ExplorerStart&) = delete;

 private:
  const char* program_;
  bool own_window_;
};

#endif  // SONABIND_FRONTEND_EXPLORER_START_H_

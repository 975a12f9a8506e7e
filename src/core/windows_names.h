// The names that Windows keeps for its devices, which no file can have
// there: COM1.WAV is the serial port in every folder, whatever the folder
// holds. Plain text rules, the same on every host, so that a name that
// sonadump writes on Linux is one that Windows takes too.
#ifndef SONABIND_CORE_WINDOWS_NAMES_H_
#define SONABIND_CORE_WINDOWS_NAMES_H_

#include <string>
#include <string_view>

// The device that name, one part of a path as UTF-8 text, stands for on
// Windows, in capitals ("COM1" for "com1 .wav"); "" where it stands for
// none. The devices are CON, PRN, AUX, NUL, CONIN$, CONOUT$, and COM and
// LPT followed by a digit (0 to 9, or the superscripts 1, 2 and 3), in any
// case of their letters, alone or followed by a dot or a colon and anything
// after it, with spaces before that dot or colon, or at the end, ignored.
std::string DeviceOfName(std::string_view name);

// True when name stands for a device: DeviceOfName is not "".
bool IsDeviceName(std::string_view name);

// The device that the last part of path (after its last '/' or '\\', or
// its drive, as in "C:NUL") stands for, as DeviceOfName tells it; "" for a
// path of the form that Windows takes as it stands ("\\?\C:\NUL" is the
// file itself).
std::string DeviceOfPath(std::string_view path);

#endif  // SONABIND_CORE_WINDOWS_NAMES_H_

#include "error_text.h"

#include <cerrno>

#include "windows_names.h"

std::string SystemError(const std::string& action, const std::string& path,
                        int error_number) {
  return action + " '" + path + "': " + ErrorReason(error_number, path);
}

std::string OpenError(const std::string& what, const std::string& path,
                      int error_number) {
  std::string action = error_number == EISDIR ? "cannot read" : "cannot open";
  if (!what.empty()) action += " " + what;
  return SystemError(action, path, error_number);
}

std::string SizeError(const std::string& path, int error_number) {
  if (error_number == EINVAL) return "'" + path + "' is not a regular file";
  return SystemError("cannot read", path, error_number);
}

std::string RefusalReason(const Refusal& refusal) {
  const std::string named = "'" + refusal.path + "' is ";
  switch (refusal.why) {
    case Refused::kAnotherUsersLink:
      return named +
             "another user's link in a shared folder, which no run follows";
    case Refused::kAnotherUsersPipe:
      return named +
             "another user's named pipe in a shared folder, which no run reads";
    case Refused::kAnotherUsersFolder:
      return named +
             "another user's folder in a shared folder, which they could put "
             "a link in place of: no run writes there";
    case Refused::kSecondName:
      return named +
             "a second name of a file in a shared folder, which anyone may "
             "give any file there: no run reads it";
    case Refused::kDevice: {
      // Windows' own name for it, where the name tells: no file can be
      // had under it, so the keeper's file wants another.
      const std::string device = DeviceOfPath(refusal.path);
      if (device.empty()) return named + "a device, not a file";
      return "'" + refusal.path + "' names the device " + device +
             " on Windows, never a file: give the file another name";
    }
    case Refused::kNot:
      break;
  }
  return named + "refused";
}

std::string RefusalError(const std::string& action, const std::string& path,
                         const Refusal& refusal) {
  return action + " '" + path + "': " + RefusalReason(refusal);
}

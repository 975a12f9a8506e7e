#include "error_text.h"

#include <cerrno>
#include <cstring>

std::string SystemError(const std::string& action, const std::string& path,
                        int error_number) {
  return action + " '" + path + "': " + std::strerror(error_number);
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
    case Refused::kDevice:
      return named + "a device, not a file";
    case Refused::kNot:
      break;
  }
  return named + "refused";
}

std::string RefusalError(const std::string& action, const std::string& path,
                         const Refusal& refusal) {
  return action + " '" + path + "': " + RefusalReason(refusal);
}

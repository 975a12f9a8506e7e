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

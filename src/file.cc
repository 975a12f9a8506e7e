#include "file.h"

#include <cstring>

std::string SystemError(const std::string& action, const std::string& path,
                        int error_number) {
  return action + " '" + path + "': " + std::strerror(error_number);
}

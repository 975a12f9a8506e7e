// The words of a failed system call, as the body of a one-line message.
#ifndef SONABIND_CORE_ERROR_TEXT_H_
#define SONABIND_CORE_ERROR_TEXT_H_

#include <string>

#include "host.h"

// "<action> '<path>': <reason for error_number>".
std::string SystemError(const std::string& action, const std::string& path,
                        int error_number);

// The message for an OpenForReading of path that failed with error_number,
// such as "cannot open list file 'X': ...". A folder says "cannot read", as
// its failed first read does on hosts that open it.
std::string OpenError(const std::string& what, const std::string& path,
                      int error_number);

// The message for a RegularFileSize of path that failed with error_number:
// "'<path>' is not a regular file" for its EINVAL, else "cannot read ...".
std::string SizeError(const std::string& path, int error_number);

// Why a file that is there was refused (refusal.why is not kNot): "'X' is
// another user's link in a shared folder, which no run follows".
std::string RefusalReason(const Refusal& refusal);

// "<action> '<path>': " and the refusal's reason.
std::string RefusalError(const std::string& action, const std::string& path,
                         const Refusal& refusal);

#endif  // SONABIND_CORE_ERROR_TEXT_H_

// Where a clip fitted to a bank's format goes by default, beside it, and
// the list that names such clips, beside its own.
#ifndef SONABIND_CORE_FITTED_NAME_H_
#define SONABIND_CORE_FITTED_NAME_H_

#include <string>

// "SOUNDS/CD-fit.WAV" for "SOUNDS/CD.WAV"; "NAME-fit" and the suffix
// given (a clip's ".WAV", none for a list) for a name without one.
inline std::string FittedName(const std::string& input,
                              const char* bare_suffix = ".WAV") {
  const std::size_t name = input.find_last_of("/\\") + 1;  // npos + 1 is 0
  const std::size_t dot = input.rfind('.');
  // A name that starts with its only dot has no suffix.
  const std::size_t end =
      dot != std::string::npos && dot > name ? dot : input.size();
  return input.substr(0, end) + "-fit" +
         (end < input.size() ? input.substr(end) : bare_suffix);
}

#endif  // SONABIND_CORE_FITTED_NAME_H_

// A run that runs out of memory ends as a failure told in words, not an
// abort: the one place where the tools catch it.
#ifndef SONABIND_CORE_OUT_OF_MEMORY_H_
#define SONABIND_CORE_OUT_OF_MEMORY_H_

#include <new>
#include <string>

// Returns run(), or, where it runs out of memory, fatal with *error set to
// "out of memory". What run made so far is its own to leave as it was (a
// bank is replaced whole or not at all).
template <typename Run>
int UnlessOutOfMemory(int fatal, std::string* error, Run&& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return fatal;
  }
}

#endif  // SONABIND_CORE_OUT_OF_MEMORY_H_

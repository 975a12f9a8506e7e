// The io_uring read-ahead of Linux, where the build found liburing.
#ifndef SONABIND_CORE_READ_AHEAD_URING_H_
#define SONABIND_CORE_READ_AHEAD_URING_H_

#include <memory>

#include "read_ahead.h"

#ifdef SONABIND_HAVE_URING
// A read-ahead on a ring of this process's own; nullptr, telling nothing,
// where the kernel refuses io_uring or lacks what it needs.
std::unique_ptr<ReadAhead> NewUringReadAhead();
#endif

#endif  // SONABIND_CORE_READ_AHEAD_URING_H_

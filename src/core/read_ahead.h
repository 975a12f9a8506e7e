// Clip files read ahead of the one in hand, for a list whose files are
// slow to come (a cold disk, a stick, a share): many opens and reads in
// flight at once, finished one by one in the order they were started.
#ifndef SONABIND_CORE_READ_AHEAD_H_
#define SONABIND_CORE_READ_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host.h"

// What reading one file ahead came to.
struct AheadRead {
  int open_error = 0;           // errno of an open that failed, else 0
  int read_error = 0;           // errno of a read that failed, else 0
  std::size_t size = 0;         // bytes given, at most the capacity
  std::uint64_t file_size = 0;  // the whole file's, where known
  // False for what is read in its turn only: a link as the last part of
  // its path, a named pipe, a device (whose bytes here are none of its).
  bool plain_file = true;
  FileIdentity identity;    // the file's,
  bool identified = false;  // where the read-ahead told it
};

class ReadAhead {
 public:
  virtual ~ReadAhead() = default;

  // True when another read may start now.
  virtual bool HasRoom() const = 0;

  // Starts reading the first bytes of the file at path, a plain file as
  // far as the caller knows, after the reads started before it; with
  // look, the file is looked at too, for its identity and what it is (a
  // file the caller knows nothing of). No read ahead follows a link in the
  // path's last part or waits on a named pipe: such a file is left to its
  // turn.
  virtual void Start(const std::string& path, bool look) = 0;

  // Finishes the oldest read started: its first bytes into room, up to
  // capacity (at least kMaxClipSize). False when the read-ahead itself
  // failed: no read it holds can be trusted then, and it takes no more.
  virtual bool Finish(unsigned char* room, std::size_t capacity,
                      AheadRead* read) = 0;
};

// The read-ahead of this host: io_uring where the kernel allows it (a
// bounded window in one thread, widened while the files keep it waiting),
// else opens ahead that ask the kernel for their files' first pages
// (POSIX_FADV_WILLNEED); in the browser edition, the page's files asked
// for many at once; nullptr on Windows, which has none. Setting it up
// tells nothing, whatever fails.
std::unique_ptr<ReadAhead> NewReadAhead();

// The read-ahead by opens ahead alone, which every POSIX host has;
// nullptr on another host, or where the run may hold no descriptors to
// spare.
std::unique_ptr<ReadAhead> NewFadviseReadAhead();

#endif  // SONABIND_CORE_READ_AHEAD_H_

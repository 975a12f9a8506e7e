// The read-ahead of POSIX hosts: io_uring where it was built in and the
// kernel allows it, else opens ahead with POSIX_FADV_WILLNEED.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "bank_format.h"
#include "host.h"
#include "read_ahead.h"
#include "read_ahead_uring.h"

namespace {

// Opens each file as it is started and asks the kernel to read its first
// pages; the reads themselves wait for their turn. The opens still wait
// one at a time, so this helps most where the folders are at hand and the
// data is not (a disk whose pages were dropped).
class FadviseReadAhead final : public ReadAhead {
 public:
  explicit FadviseReadAhead(std::size_t window) : window_(window) {}

  bool HasRoom() const override { return open_.size() < window_; }

  void Start(const std::string& path, bool /*look*/) override {
    // The open is the look: it tells what the file is, for nothing more.
    Opened opened;
    opened.file = OpenWithoutWaiting(path, &opened.what);
    if (!opened.file) {
      opened.open_error = errno;
    } else if (opened.what.regular) {
#ifdef POSIX_FADV_WILLNEED
      // Advice only: a kernel that takes none reads at the read itself.
      (void)posix_fadvise(opened.file.get(), 0, kMaxClipSize + 1,
                          POSIX_FADV_WILLNEED);
#endif
    }
    open_.push_back(std::move(opened));
  }

  bool Finish(unsigned char* room, std::size_t capacity,
              AheadRead* read) override {
    Opened opened = std::move(open_.front());
    open_.pop_front();
    *read = AheadRead();
    read->open_error = opened.open_error;
    if (!opened.file) return true;
    read->identity = opened.what.identity;
    read->identified = opened.what.identified;
    read->plain_file = opened.what.regular;
    if (!read->plain_file) return true;  // a pipe or a device, for its turn
    // Its size says where it ends, as ReadClip takes it.
    const std::uint64_t size = opened.what.size;
    const std::size_t wanted =
        size > 0 && size < capacity ? static_cast<std::size_t>(size) : capacity;
    if (!ReadFully(opened.file.get(), room, wanted, &read->size)) {
      read->read_error = errno;
      return true;
    }
    read->file_size = read->size;
    if (read->size == capacity) {
      read->file_size = std::max<std::uint64_t>(size, read->size);
    }
    return true;
  }

 private:
  struct Opened {
    ReadDescriptor file;
    OpenedFile what;
    int open_error = 0;
  };
  std::size_t window_;
  std::deque<Opened> open_;
};

// As many files ahead as the descriptors allow, leaving most of them to
// the rest of the run; at most 64.
std::size_t FilesAhead() {
  return std::min<std::size_t>(OpenFilesAllowed() / 4, 64);
}

}  // namespace

std::unique_ptr<ReadAhead> NewFadviseReadAhead() {
  const std::size_t window = FilesAhead();
  if (window == 0) return nullptr;
  return std::make_unique<FadviseReadAhead>(window);
}

std::unique_ptr<ReadAhead> NewReadAhead() {
#ifdef SONABIND_HAVE_URING
  if (std::unique_ptr<ReadAhead> uring = NewUringReadAhead()) return uring;
#endif
  return NewFadviseReadAhead();
}

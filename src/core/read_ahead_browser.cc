// The read-ahead of the browser edition. A file that the user handed the
// page is read by the browser, which takes a fraction of a millisecond to
// give any file, however small: read one at a time, a thousand clips wait
// most of a second. Here many files are asked for at once, as promises,
// and the run waits (through emscripten's Asyncify) only for the oldest.
#include <emscripten/emscripten.h>

#include <cerrno>
#include <cstddef>
#include <memory>

#include "bank_format.h"
#include "read_ahead.h"

namespace {

// Files asked for at once: enough to keep the browser busy, and at most
// this many clips held in the worker's memory.
constexpr int kFilesAhead = 64;
// What FinishBrowserRead gives for a file that the browser can no longer
// read: below every errno negated.
constexpr double kReadFailed = -1000;

// NOLINTBEGIN: JavaScript, which the engine's build inlines.
// clang-format off
// Each read-ahead's reads, in the order started, are Module.reads[queue].
EM_JS(int, NewBrowserReads, (), {
  Module.reads = Module.reads || [];
  Module.reads.push([]);
  return Module.reads.length - 1;
});
EM_JS(void, DropBrowserReads, (int queue), { Module.reads[queue] = null; });

// Asks the browser for the first bytes of the mounted file at path;
// errors are this C library's errno values, handed in.
EM_JS(void, StartBrowserRead, (int queue, const char* path, std::size_t most,
                               int is_folder, int io_error), {
  const started = {};
  try {
    const node = FS.lookupPath(UTF8ToString(path)).node;
    if (FS.isDir(node.mode)) throw new FS.ErrnoError(is_folder);
    started.size = node.contents.size;
    started.bytes = node.contents.slice(0, most).arrayBuffer();
    started.bytes.catch(() => {});  // told when its turn comes
  } catch (error) {
    started.openError = error.errno || io_error;
  }
  Module.reads[queue].push(started);
});

// Waits for the oldest read started and puts its bytes into room: their
// count, or minus the errno of an open that failed, or read_failed.
EM_ASYNC_JS(double, FinishBrowserRead, (int queue, unsigned char* room,
                                        std::size_t capacity,
                                        double* file_size,
                                        double read_failed), {
  const started = Module.reads[queue].shift();
  if (started.openError) return -started.openError;
  let bytes;
  try {
    bytes = new Uint8Array(await started.bytes);
  } catch (error) {
    return read_failed;  // the file is no longer as it was handed over
  }
  const size = Math.min(bytes.length, capacity);
  HEAPU8.set(bytes.subarray(0, size), room);
  HEAPF64[file_size >> 3] = started.size;
  return size;
});
// clang-format on
// NOLINTEND

class BrowserReadAhead final : public ReadAhead {
 public:
  BrowserReadAhead() : queue_(NewBrowserReads()) {}
  BrowserReadAhead(const BrowserReadAhead&) = delete;
  BrowserReadAhead& operator=(const BrowserReadAhead&) = delete;
  ~BrowserReadAhead() override { DropBrowserReads(queue_); }

  bool HasRoom() const override { return in_flight_ < kFilesAhead; }

  void Start(const std::string& path, bool /*look*/) override {
    // The page's files are plain ones, and the page runs alone.
    StartBrowserRead(queue_, path.c_str(), kMaxClipSize, EISDIR, EIO);
    ++in_flight_;
  }

  bool Finish(unsigned char* room, std::size_t capacity,
              AheadRead* read) override {
    --in_flight_;
    double file_size = 0;
    const double got =
        FinishBrowserRead(queue_, room, capacity, &file_size, kReadFailed);
    *read = AheadRead();
    if (got == kReadFailed) {
      read->read_error = EIO;
    } else if (got < 0) {
      read->open_error = static_cast<int>(-got);
    } else {
      read->size = static_cast<std::size_t>(got);
      read->file_size = static_cast<std::uint64_t>(file_size);
    }
    return true;
  }

 private:
  const int queue_;
  int in_flight_ = 0;
};

}  // namespace

std::unique_ptr<ReadAhead> NewReadAhead() {
  return std::make_unique<BrowserReadAhead>();
}

// A browser's files have no descriptors to open ahead.
std::unique_ptr<ReadAhead> NewFadviseReadAhead() { return nullptr; }

// The read-ahead on io_uring: each file opened into a slot of the ring's
// own file table and read by a READ linked behind the open, many files in
// flight, all from this one thread. The kernel does what it can at once and
// hands the rest, an open or a read that waits for the disk or the
// network, to workers of its own, as many as the window.
//
// Memory stays flat: every file in flight first reads into a small buffer
// of its own, and only a file that fills it takes one of a few full-size
// buffers, given in list order so that the oldest file can always finish.
#include "read_ahead_uring.h"

#include <liburing.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <vector>

#include "aligned_block.h"
#include "bank_format.h"
#include "host.h"

namespace {

// The window starts small, which costs nothing where the files are at
// hand, and doubles each time the oldest file keeps the run waiting.
constexpr unsigned kFirstWindow = 16;
constexpr unsigned kMostInFlight = 256;
// A first read of this much takes most clips whole.
constexpr std::size_t kSmallBuffer = 8192;
// Full-size buffers: a byte more than a record holds, to tell a file that
// is cut from one that fits.
constexpr unsigned kFullBuffers = 64;
constexpr std::size_t kFullBuffer = kMaxClipSize + 1;
// Files read whole in one read from the start once this many of the last
// few were larger than the small buffer.
constexpr unsigned kLargeFilesLately = 2;
constexpr unsigned kFilesLately = 4;
// Entries are handed to the kernel in batches, one call for many, unless
// the file in hand waits for them.
constexpr unsigned kSubmitBatch = 64;
// An open whose name the kernel holds is done at once, in the submitting
// call, even where it then waits: a share's cached name still asks the
// server to open. Where handing entries over takes this long each, the
// opens go to the kernel's workers from then on.
constexpr std::chrono::microseconds kSlowEntry{50};

enum Operation : unsigned { kOpen, kRead, kClose, kStat };

// Counts one more of the last few files as being so, or not.
void Lately(bool is_so, unsigned* count) {
  if (is_so) {
    *count = std::min(*count + 1, kFilesLately);
  } else if (*count > 0) {
    --*count;
  }
}

std::uint64_t Tag(unsigned slot, Operation operation) {
  return static_cast<std::uint64_t>(slot) << 2 | operation;
}

class UringReadAhead final : public ReadAhead {
 public:
  UringReadAhead() = default;
  UringReadAhead(const UringReadAhead&) = delete;
  UringReadAhead& operator=(const UringReadAhead&) = delete;
  ~UringReadAhead() override;

  // Sets up the ring; false, with nothing told, where the kernel refuses.
  bool SetUp();

  bool HasRoom() const override {
    // Large files wait for full buffers: no more of them in flight.
    const unsigned window = large_files_ >= kLargeFilesLately
                                ? std::min(window_, kFullBuffers)
                                : window_;
    return !failed_ && started_ - finished_ < window;
  }
  void Start(const std::string& path) override;
  bool Finish(unsigned char* room, std::size_t capacity,
              AheadRead* read) override;

 private:
  struct Slot {
    std::string path;
    unsigned char* data = nullptr;  // the small buffer, or a full one
    int full = -1;                  // the full buffer's number, if any
    std::size_t got = 0;
    int open_result = 0;
    int read_error = 0;
    bool read_done = false;  // all its bytes are in, or it failed
    bool wants_full = false;
    // A file that is cut is asked its size in the ring too, right after
    // the open where files are lately cut: a share's stat, asked later,
    // waits for the network.
    struct statx status {};
    int stat_result = -1;
    bool stat_asked = false;
    bool stat_done = false;
    bool done() const { return read_done && (!stat_asked || stat_done); }
  };

  Slot& SlotOf(std::uint64_t sequence) {
    return slots_[sequence % kMostInFlight];
  }
  unsigned IndexOf(std::uint64_t sequence) const {
    return static_cast<unsigned>(sequence % kMostInFlight);
  }
  io_uring_sqe* NextEntry();
  void ReadOn(unsigned index, Slot* slot);
  void Completed(std::uint64_t tag, int result);
  void TakeFullBuffer(Slot* slot);
  void AskSize(unsigned index, Slot* slot);
  void GiveFullBuffers();
  void TakeCompletions();
  bool Submit(bool wait);
  void Fail() { failed_ = true; }

  io_uring ring_{};
  bool ring_made_ = false;
  bool failed_ = false;
  bool can_stat_ = false;    // the kernel has IORING_OP_STATX
  bool opens_wait_ = false;  // opens go to the workers (IOSQE_ASYNC)
  unsigned window_ = kFirstWindow;
  // Of the last few files finished, the large ones, and those cut.
  unsigned large_files_ = 0;
  unsigned cut_files_ = 0;
  std::vector<Slot> slots_ = std::vector<Slot>(kMostInFlight);
  AlignedBlock small_;
  AlignedBlock full_;
  std::vector<int> free_full_;
  std::uint64_t started_ = 0;   // files started
  std::uint64_t finished_ = 0;  // files finished, in order
  unsigned unsubmitted_ = 0;    // entries prepared, not yet submitted
  unsigned in_flight_ = 0;      // completions still to come
};

bool UringReadAhead::SetUp() {
  // Room for every entry that the files in flight may ask for before the
  // next submission: an open, a read, a read on and a close each.
  // Completions are run when the run asks for them, not by interrupting
  // it, where the kernel can (6.1 on; 5.19 cooperates; older do neither).
  const unsigned flags[] = {
      IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN,
      IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG, 0};
  const bool made =
      std::any_of(std::begin(flags), std::end(flags), [this](unsigned setup) {
        return io_uring_queue_init(8 * kMostInFlight, &ring_, setup) == 0;
      });
  if (!made) return false;
  ring_made_ = true;
  io_uring_probe* probe = io_uring_get_probe_ring(&ring_);
  const bool ops = probe != nullptr &&
                   io_uring_opcode_supported(probe, IORING_OP_OPENAT) != 0 &&
                   io_uring_opcode_supported(probe, IORING_OP_READ) != 0 &&
                   io_uring_opcode_supported(probe, IORING_OP_CLOSE) != 0;
  can_stat_ = ops && io_uring_opcode_supported(probe, IORING_OP_STATX) != 0;
  if (probe != nullptr) io_uring_free_probe(probe);
  if (!ops) return false;
  std::vector<int> empty(kMostInFlight, -1);
  if (io_uring_register_files(&ring_, empty.data(), kMostInFlight) != 0) {
    return false;
  }
  // The kernel's workers for opens and reads that wait: as many as files
  // in flight, where its default is a few per processor. Where the kernel
  // can't be told, the default serves.
  unsigned workers[2] = {kMostInFlight, kMostInFlight};
  (void)io_uring_register_iowq_max_workers(&ring_, workers);
  small_ = NewAlignedBlock(kMostInFlight * kSmallBuffer);
  full_ = NewAlignedBlock(kFullBuffers * kFullBuffer);
  for (int i = kFullBuffers - 1; i >= 0; --i) free_full_.push_back(i);
  return true;
}

UringReadAhead::~UringReadAhead() {
  // Every buffer in flight must be done with before it is freed; where the
  // ring no longer answers, the buffers are left to the end of the process
  // rather than to a kernel that may still write them.
  while (!failed_ && in_flight_ > 0 && Submit(true)) {
  }
  if (failed_ || in_flight_ > 0) {
    (void)small_.release();
    (void)full_.release();
  }
  if (ring_made_) io_uring_queue_exit(&ring_);
}

io_uring_sqe* UringReadAhead::NextEntry() {
  io_uring_sqe* entry = io_uring_get_sqe(&ring_);
  if (entry == nullptr) {
    Fail();  // the queue holds more than all the files can ask at once
    return nullptr;
  }
  ++unsubmitted_;
  ++in_flight_;
  return entry;
}

void UringReadAhead::Start(const std::string& path) {
  const std::uint64_t sequence = started_++;
  const unsigned index = IndexOf(sequence);
  Slot& slot = SlotOf(sequence);
  slot = Slot();
  slot.path = path;
  slot.data = reinterpret_cast<unsigned char*>(small_.get()) +
              static_cast<std::size_t>(index) * kSmallBuffer;
  // Where the files have lately been large, a full buffer from the start
  // saves the second read.
  if (large_files_ >= kLargeFilesLately && !free_full_.empty() &&
      sequence < finished_ + kFullBuffers) {
    TakeFullBuffer(&slot);
  }
  io_uring_sqe* open = NextEntry();
  if (open == nullptr) return;
  // Opened into the slot's place in the ring's file table, which the
  // linked read then uses: no descriptor of the process is taken.
  io_uring_prep_openat_direct(open, AT_FDCWD, slot.path.c_str(), O_RDONLY, 0,
                              index);
  open->flags |= IOSQE_IO_LINK | (opens_wait_ ? IOSQE_ASYNC : 0);
  io_uring_sqe_set_data64(open, Tag(index, kOpen));
  if (can_stat_ && cut_files_ >= kLargeFilesLately) {
    // While the open's answer is fresh; the read goes on whatever it says.
    io_uring_sqe* stat = NextEntry();
    if (stat == nullptr) return;
    slot.stat_asked = true;
    io_uring_prep_statx(stat, AT_FDCWD, slot.path.c_str(), 0,
                        STATX_TYPE | STATX_SIZE, &slot.status);
    stat->flags |= IOSQE_IO_HARDLINK;
    io_uring_sqe_set_data64(stat, Tag(index, kStat));
  }
  io_uring_sqe* read = NextEntry();
  if (read == nullptr) return;
  io_uring_prep_read(read, static_cast<int>(index), slot.data,
                     slot.full >= 0 ? kFullBuffer : kSmallBuffer, 0);
  read->flags |= IOSQE_FIXED_FILE;
  io_uring_sqe_set_data64(read, Tag(index, kRead));
}

// Reads on where the last read left off, into the slot's buffer.
void UringReadAhead::ReadOn(unsigned index, Slot* slot) {
  io_uring_sqe* read = NextEntry();
  if (read == nullptr) {
    Fail();
    return;
  }
  const std::size_t room = (slot->full >= 0 ? kFullBuffer : kSmallBuffer);
  io_uring_prep_read(read, static_cast<int>(index), slot->data + slot->got,
                     static_cast<unsigned>(room - slot->got), slot->got);
  read->flags |= IOSQE_FIXED_FILE;
  io_uring_sqe_set_data64(read, Tag(index, kRead));
}

void UringReadAhead::Completed(std::uint64_t tag, int result) {
  --in_flight_;
  const auto operation = static_cast<Operation>(tag & 3);
  const auto index = static_cast<unsigned>(tag >> 2);
  Slot& slot = slots_[index];
  switch (operation) {
    case kClose:
      return;
    case kStat:
      slot.stat_result = result;
      slot.stat_done = true;
      return;
    case kOpen:
      slot.open_result = result;
      return;
    case kRead:
      break;
  }
  if (slot.open_result < 0) {
    slot.read_done = true;  // the read behind a failed open is cancelled
    return;
  }
  if (result < 0) {
    slot.read_error = -result;
    slot.read_done = true;
    return;
  }
  slot.got += static_cast<std::size_t>(result);
  const std::size_t room = slot.full >= 0 ? kFullBuffer : kSmallBuffer;
  if (slot.got == kFullBuffer) {
    slot.read_done = true;
    if (!slot.stat_asked) AskSize(index, &slot);
  } else if (result == 0) {
    slot.read_done = true;
  } else if (slot.got < room) {
    ReadOn(index, &slot);  // a short read: the end may not be there yet
  } else {
    slot.wants_full = true;
  }
}

// Moves the slot to a free full buffer, with the bytes it holds.
void UringReadAhead::TakeFullBuffer(Slot* slot) {
  slot->full = free_full_.back();
  free_full_.pop_back();
  auto* full = reinterpret_cast<unsigned char*>(full_.get()) +
               static_cast<std::size_t>(slot->full) * kFullBuffer;
  if (slot->got > 0) std::memcpy(full, slot->data, slot->got);
  slot->data = full;
}

// Asks the size of a file that is cut, by its path; done when it comes.
void UringReadAhead::AskSize(unsigned index, Slot* slot) {
  if (!can_stat_) return;  // Finish asks, in its turn
  io_uring_sqe* stat = NextEntry();
  if (stat == nullptr) return;
  slot->stat_asked = true;
  io_uring_prep_statx(stat, AT_FDCWD, slot->path.c_str(), 0,
                      STATX_TYPE | STATX_SIZE, &slot->status);
  io_uring_sqe_set_data64(stat, Tag(index, kStat));
}

// Gives free full buffers to the files that filled their small ones, the
// oldest first, among the first kFullBuffers in flight only: so the oldest
// file, which the run waits for, always finds one.
void UringReadAhead::GiveFullBuffers() {
  const std::uint64_t end =
      std::min<std::uint64_t>(started_, finished_ + kFullBuffers);
  for (std::uint64_t sequence = finished_;
       sequence < end && !free_full_.empty(); ++sequence) {
    Slot& slot = SlotOf(sequence);
    if (!slot.wants_full) continue;
    slot.wants_full = false;
    TakeFullBuffer(&slot);
    ReadOn(IndexOf(sequence), &slot);
  }
}

// Takes the completions that have come, which costs no call.
void UringReadAhead::TakeCompletions() {
  unsigned head = 0;
  unsigned seen = 0;
  io_uring_cqe* completion = nullptr;
  io_uring_for_each_cqe(&ring_, head, completion) {
    Completed(io_uring_cqe_get_data64(completion), completion->res);
    ++seen;
  }
  io_uring_cq_advance(&ring_, seen);
  GiveFullBuffers();
}

// Hands what is prepared to the kernel, then, if wait, waits for a
// completion; false when the ring fails.
bool UringReadAhead::Submit(bool wait) {
  // Only a submission that waits for nothing tells how long handing over
  // takes, and only until the opens go to the workers.
  const auto handed = unsubmitted_;
  const bool timed = !wait && !opens_wait_ && handed > 0;
  const auto start = timed ? std::chrono::steady_clock::now()
                           : std::chrono::steady_clock::time_point();
  for (;;) {
    const int submitted =
        wait ? io_uring_submit_and_wait(&ring_, 1) : io_uring_submit(&ring_);
    if (submitted >= 0) {
      if (timed &&
          std::chrono::steady_clock::now() - start > handed * kSlowEntry) {
        opens_wait_ = true;
      }
      break;
    }
    if (submitted == -EINTR) continue;
    // A full completion queue empties as it is taken.
    if (submitted != -EAGAIN && submitted != -EBUSY) {
      Fail();
      return false;
    }
    break;
  }
  unsubmitted_ = 0;
  TakeCompletions();
  return !failed_;
}

bool UringReadAhead::Finish(unsigned char* room, std::size_t capacity,
                            AheadRead* read) {
  const std::uint64_t sequence = finished_;
  Slot& slot = SlotOf(sequence);
  if (failed_) return false;
  TakeCompletions();
  if ((!slot.done() || unsubmitted_ >= kSubmitBatch) && !Submit(false)) {
    return false;
  }
  bool waited = false;
  while (!slot.done()) {
    // Nothing in flight for a file not done would wait for ever.
    if (in_flight_ == 0) {
      Fail();
      return false;
    }
    if (!Submit(true)) return false;
    waited = true;
  }
  // A file that keeps the run waiting: more in flight from now on.
  if (waited && window_ < kMostInFlight) window_ *= 2;
  *read = AheadRead();
  if (slot.open_result < 0) {
    read->open_error = -slot.open_result;
  } else {
    read->read_error = slot.read_error;
    read->size = std::min(slot.got, capacity);
    std::memcpy(room, slot.data, read->size);
    read->file_size = slot.got;
    if (slot.got > capacity) {
      // A file that is cut: its real size, where it is a regular file.
      read->file_size = read->size;
      PathStatus status;
      if (slot.stat_result == 0 && S_ISREG(slot.status.stx_mode)) {
        read->file_size = slot.status.stx_size;
      } else if (!can_stat_ && StatusOf(slot.path, &status) &&
                 status.is_regular) {
        read->file_size = status.size;
      }
    }
    io_uring_sqe* close = NextEntry();
    if (close == nullptr) return false;
    io_uring_prep_close_direct(close, IndexOf(sequence));
    io_uring_sqe_set_data64(close, Tag(IndexOf(sequence), kClose));
  }
  Lately(slot.got > kSmallBuffer, &large_files_);
  Lately(slot.got > capacity, &cut_files_);
  if (slot.full >= 0) free_full_.push_back(slot.full);
  slot.full = -1;
  ++finished_;
  return true;
}

}  // namespace

std::unique_ptr<ReadAhead> NewUringReadAhead() {
  auto uring = std::make_unique<UringReadAhead>();
  if (!uring->SetUp()) return nullptr;
  return uring;
}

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
#include <sys/sysmacros.h>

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
constexpr std::size_t kSmallBufferSize = 8192;
// Full-size buffers: a byte more than a record holds, to tell a file that
// is cut from one that fits.
constexpr unsigned kFullBufferCount = 64;
constexpr std::size_t kFullBufferSize = kMaxClipSize + 1;
// What the last few files were like, as a tally (see Tally): files are
// read whole in one read from the start once this many were larger than
// the small buffer, and asked their size right after the open once this
// many were cut.
constexpr unsigned kTallyMost = 4;
constexpr unsigned kLargeFilesTally = 2;
constexpr unsigned kCutFilesTally = 2;
// Entries are handed to the kernel in batches, one call for many, unless
// the file in hand waits for them.
constexpr unsigned kSubmitBatch = 64;
// The entries a file may have prepared before the next submission: its
// open, size, read and close, and as many again for reads on and a size
// asked after its completions come.
constexpr unsigned kEntriesPerFile = 8;
// An open whose name the kernel holds is done at once, in the submitting
// call, even where it then waits: a share's cached name still asks the
// server to open. Where handing entries over takes this long each, the
// opens go to the kernel's workers from then on.
constexpr std::chrono::microseconds kSlowEntry{50};

// Each entry's user data is its slot's index and its operation, in the
// low bits.
enum Operation : unsigned { kOpen, kRead, kClose, kStat };
constexpr unsigned kOperationBits = 2;
constexpr std::uint64_t kOperationMask = (1u << kOperationBits) - 1;

std::uint64_t Tag(unsigned slot, Operation operation) {
  return static_cast<std::uint64_t>(slot) << kOperationBits | operation;
}

// Counts one file into a tally of the last few that were large (or cut):
// one up where it was, one down where it was not, within 0 and kTallyMost.
void Tally(bool counts, unsigned* tally) {
  if (counts) {
    *tally = std::min(*tally + 1, kTallyMost);
  } else if (*tally > 0) {
    --*tally;
  }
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
    const unsigned window = large_files_ >= kLargeFilesTally
                                ? std::min(window_, kFullBufferCount)
                                : window_;
    return !failed_ && started_ - finished_ < window;
  }
  void Start(const std::string& path, bool look) override;
  bool Finish(unsigned char* room, std::size_t capacity,
              AheadRead* read) override;

 private:
  // Where a file in flight stands.
  enum class Stage {
    kReading,      // its open or a read is in flight
    kWantsBuffer,  // it filled its small buffer and waits for a full one
    kSizing,       // its bytes are in; the size of a file cut is to come
    kDone,         // all it asked for has come, or failed
  };
  // The size of a file cut, asked in the ring: not asked, asked, or come
  // (0, or minus an errno).
  static constexpr int kSizeNotAsked = 1;
  static constexpr int kSizeAsked = 2;

  struct Slot {
    std::string path;
    Stage stage = Stage::kReading;
    unsigned char* data = nullptr;  // the small buffer, or a full one
    int full_buffer = -1;           // the full buffer's number, if any
    std::size_t got = 0;
    int open_result = 0;  // the descriptor's slot, or minus an errno
    int read_error = 0;
    struct statx status {};
    int size_result = kSizeNotAsked;
    bool looked = false;  // asked what it is, for its caller knew nothing
    std::size_t room() const {
      return full_buffer >= 0 ? kFullBufferSize : kSmallBufferSize;
    }
  };

  Slot& SlotOf(std::uint64_t sequence) {
    return slots_[sequence % kMostInFlight];
  }
  unsigned IndexOf(std::uint64_t sequence) const {
    return static_cast<unsigned>(sequence % kMostInFlight);
  }
  io_uring_sqe* NextEntry();
  void ReadOn(unsigned index, Slot* slot);
  void AskSize(unsigned index, Slot* slot, bool linked);
  void Completed(std::uint64_t tag, int result);
  void ReadCompleted(unsigned index, Slot* slot, int result);
  void TakeFullBuffer(Slot* slot);
  void GiveFullBuffers();
  void TakeCompletions();
  bool Submit(bool wait);
  bool WaitFor(const Slot& slot);
  void CopyOut(const Slot& slot, unsigned char* room, std::size_t capacity,
               AheadRead* read) const;
  void Retire(std::uint64_t sequence, std::size_t capacity);
  void Fail() { failed_ = true; }

  io_uring ring_{};
  bool ring_made_ = false;
  bool failed_ = false;
  bool can_stat_ = false;    // the kernel has IORING_OP_STATX
  bool opens_wait_ = false;  // opens go to the workers (IOSQE_ASYNC)
  unsigned window_ = kFirstWindow;
  // Tallies of the last few files finished: the large ones, and those cut.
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
  // Completions are run when the run asks for them, not by interrupting
  // it, where the kernel can (6.1 on; 5.19 cooperates; older do neither).
  const unsigned flags[] = {
      IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN,
      IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG, 0};
  const bool made =
      std::any_of(std::begin(flags), std::end(flags), [this](unsigned setup) {
        return io_uring_queue_init(kEntriesPerFile * kMostInFlight, &ring_,
                                   setup) == 0;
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
  // A file that its caller knows nothing of is stated, to tell what it is.
  if (!ops || !can_stat_) return false;
  std::vector<int> empty(kMostInFlight, -1);
  if (io_uring_register_files(&ring_, empty.data(), kMostInFlight) != 0) {
    return false;
  }
  // The kernel's workers for opens and reads that wait: as many as files
  // in flight, where its default is a few per processor. Where the kernel
  // can't be told, the default serves.
  unsigned workers[2] = {kMostInFlight, kMostInFlight};
  (void)io_uring_register_iowq_max_workers(&ring_, workers);
  small_ = NewAlignedBlock(kMostInFlight * kSmallBufferSize);
  full_ = NewAlignedBlock(kFullBufferCount * kFullBufferSize);
  for (int i = kFullBufferCount - 1; i >= 0; --i) free_full_.push_back(i);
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

void UringReadAhead::Start(const std::string& path, bool look) {
  const std::uint64_t sequence = started_++;
  const unsigned index = IndexOf(sequence);
  Slot& slot = SlotOf(sequence);
  slot = Slot();
  slot.path = path;
  slot.data = reinterpret_cast<unsigned char*>(small_.get()) +
              static_cast<std::size_t>(index) * kSmallBufferSize;
  // Where the files have lately been large, a full buffer from the start
  // saves the second read.
  if (large_files_ >= kLargeFilesTally && !free_full_.empty() &&
      sequence < finished_ + kFullBufferCount) {
    TakeFullBuffer(&slot);
  }
  io_uring_sqe* open = NextEntry();
  if (open == nullptr) return;
  // Opened into the slot's place in the ring's file table, which the
  // linked read then uses: no descriptor of the process is taken.
  // No link at the last part is followed and no pipe waited on here: the
  // stat tells such a file, which is left to its turn.
  io_uring_prep_openat_direct(open, AT_FDCWD, slot.path.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0,
                              index);
  open->flags |= IOSQE_IO_LINK | (opens_wait_ ? IOSQE_ASYNC : 0);
  io_uring_sqe_set_data64(open, Tag(index, kOpen));
  // While the open's answer is fresh (a share's stat, asked later, waits
  // for the network): what the file is and its identity, where they are
  // asked, and its size where files are lately cut. The stat goes to the
  // kernel's workers, so it is asked only so. The read goes on whatever
  // it says.
  slot.looked = look;
  if (look || cut_files_ >= kCutFilesTally) {
    AskSize(index, &slot, /*linked=*/true);
  }
  ReadOn(index, &slot);
}

// Reads on where the last read left off, into the slot's buffer; the
// first read of a file, linked behind its open, starts at its first byte.
void UringReadAhead::ReadOn(unsigned index, Slot* slot) {
  io_uring_sqe* read = NextEntry();
  if (read == nullptr) return;
  slot->stage = Stage::kReading;
  io_uring_prep_read(read, static_cast<int>(index), slot->data + slot->got,
                     static_cast<unsigned>(slot->room() - slot->got),
                     slot->got);
  read->flags |= IOSQE_FIXED_FILE;
  io_uring_sqe_set_data64(read, Tag(index, kRead));
}

// Asks the size of the slot's file by its path: linked between its open
// and its first read, or alone for a file that proved to be cut.
void UringReadAhead::AskSize(unsigned index, Slot* slot, bool linked) {
  io_uring_sqe* stat = NextEntry();
  if (stat == nullptr) return;
  slot->size_result = kSizeAsked;
  io_uring_prep_statx(stat, AT_FDCWD, slot->path.c_str(), 0,
                      STATX_TYPE | STATX_SIZE | STATX_INO, &slot->status);
  // A hard link: the read behind it goes on whatever the stat says.
  if (linked) stat->flags |= IOSQE_IO_HARDLINK;
  io_uring_sqe_set_data64(stat, Tag(index, kStat));
}

// Linked entries complete in their order: an entry starts only once the
// one before it has completed, and an open that fails cancels the entries
// behind it, whose completions come after its own. So a read's completion
// finds its open's result in place.
void UringReadAhead::Completed(std::uint64_t tag, int result) {
  --in_flight_;
  const auto operation = static_cast<Operation>(tag & kOperationMask);
  const auto index = static_cast<unsigned>(tag >> kOperationBits);
  Slot& slot = slots_[index];
  switch (operation) {
    case kClose:
      return;
    case kStat:
      slot.size_result = result;
      if (slot.stage == Stage::kSizing) slot.stage = Stage::kDone;
      return;
    case kOpen:
      slot.open_result = result;
      return;
    case kRead:
      ReadCompleted(index, &slot, result);
      return;
  }
}

void UringReadAhead::ReadCompleted(unsigned index, Slot* slot, int result) {
  // The reading is over: the slot is done once a size asked has come.
  const auto read_over = [slot] {
    slot->stage =
        slot->size_result == kSizeAsked ? Stage::kSizing : Stage::kDone;
  };
  if (slot->open_result < 0) {
    read_over();  // the read behind a failed open is cancelled
    return;
  }
  if (result < 0) {
    slot->read_error = -result;
    read_over();
    return;
  }
  slot->got += static_cast<std::size_t>(result);
  if (slot->got == kFullBufferSize) {
    // Cut: its size is asked now, unless it was with the open or can't be
    // in the ring (Finish then asks, in its turn).
    if (slot->size_result == kSizeNotAsked && can_stat_) {
      AskSize(index, slot, /*linked=*/false);
    }
    read_over();
  } else if (result == 0) {
    read_over();
  } else if (slot->got < slot->room()) {
    ReadOn(index, slot);  // a short read: the end may not be there yet
  } else {
    slot->stage = Stage::kWantsBuffer;
  }
}

// Moves the slot to a free full buffer, with the bytes it holds.
void UringReadAhead::TakeFullBuffer(Slot* slot) {
  slot->full_buffer = free_full_.back();
  free_full_.pop_back();
  auto* full = reinterpret_cast<unsigned char*>(full_.get()) +
               static_cast<std::size_t>(slot->full_buffer) * kFullBufferSize;
  if (slot->got > 0) std::memcpy(full, slot->data, slot->got);
  slot->data = full;
}

// Gives free full buffers to the files that filled their small ones, the
// oldest first, among the first kFullBufferCount in flight only: so the
// oldest file, which the run waits for, always finds one.
void UringReadAhead::GiveFullBuffers() {
  const std::uint64_t end =
      std::min<std::uint64_t>(started_, finished_ + kFullBufferCount);
  for (std::uint64_t sequence = finished_;
       sequence < end && !free_full_.empty(); ++sequence) {
    Slot& slot = SlotOf(sequence);
    if (slot.stage != Stage::kWantsBuffer) continue;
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

// Hands over what is prepared and waits until the slot is done; a file
// that kept the run waiting widens the window. False when the ring fails.
bool UringReadAhead::WaitFor(const Slot& slot) {
  TakeCompletions();
  if ((slot.stage != Stage::kDone || unsubmitted_ >= kSubmitBatch) &&
      !Submit(false)) {
    return false;
  }
  bool waited = false;
  while (slot.stage != Stage::kDone) {
    // Nothing in flight for a file not done would wait for ever.
    if (in_flight_ == 0) {
      Fail();
      return false;
    }
    if (!Submit(true)) return false;
    waited = true;
  }
  if (waited && window_ < kMostInFlight) window_ *= 2;
  return true;
}

// What the slot, done, came to: its first bytes into room, and the whole
// file's size.
void UringReadAhead::CopyOut(const Slot& slot, unsigned char* room,
                             std::size_t capacity, AheadRead* read) const {
  *read = AheadRead();
  if (slot.open_result < 0) {
    read->open_error = -slot.open_result;
    return;
  }
  // A file looked at is what its stat says; one not, a plain file as its
  // caller knew, but for a named pipe that took its place meanwhile.
  const bool stated = slot.size_result == 0;
  read->plain_file = slot.looked ? stated && S_ISREG(slot.status.stx_mode)
                                 : slot.read_error != EAGAIN;
  if (!read->plain_file) return;
  if (slot.looked) {
    read->identity.volume = static_cast<std::uint64_t>(
        makedev(slot.status.stx_dev_major, slot.status.stx_dev_minor));
    read->identity.file = slot.status.stx_ino;
    read->identified = (slot.status.stx_mask & STATX_INO) != 0;
  }
  read->read_error = slot.read_error;
  read->size = std::min(slot.got, capacity);
  std::memcpy(room, slot.data, read->size);
  read->file_size = slot.got;
  if (slot.got <= capacity) return;
  // A file that is cut: its real size, where it is a regular file.
  read->file_size = read->size;
  if (stated && S_ISREG(slot.status.stx_mode)) {
    read->file_size = std::max<std::uint64_t>(slot.status.stx_size, read->size);
  }
}

// Done with the oldest file: what it was like goes into the tallies, and
// its full buffer back to the others.
void UringReadAhead::Retire(std::uint64_t sequence, std::size_t capacity) {
  Slot& slot = SlotOf(sequence);
  Tally(slot.got > kSmallBufferSize, &large_files_);
  Tally(slot.got > capacity, &cut_files_);
  if (slot.full_buffer >= 0) free_full_.push_back(slot.full_buffer);
  slot.full_buffer = -1;
  ++finished_;
}

bool UringReadAhead::Finish(unsigned char* room, std::size_t capacity,
                            AheadRead* read) {
  const std::uint64_t sequence = finished_;
  const Slot& slot = SlotOf(sequence);
  if (failed_ || !WaitFor(slot)) return false;
  CopyOut(slot, room, capacity, read);
  if (slot.open_result >= 0) {
    io_uring_sqe* close = NextEntry();
    if (close == nullptr) return false;
    io_uring_prep_close_direct(close, IndexOf(sequence));
    io_uring_sqe_set_data64(close, Tag(IndexOf(sequence), kClose));
  }
  Retire(sequence, capacity);
  return true;
}

}  // namespace

std::unique_ptr<ReadAhead> NewUringReadAhead() {
  auto uring = std::make_unique<UringReadAhead>();
  if (!uring->SetUp()) return nullptr;
  return uring;
}

// Where a bank's records go as sonabind packs them, in list order: each
// clip is read straight into room behind its count, and the count is put
// in front once the clip's size is known.
#ifndef SONABIND_SONABIND_BANK_WRITER_H_
#define SONABIND_SONABIND_BANK_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/bank_format.h"
#include "core/host.h"
#include "core/replacement_file.h"
#include "core/run_files.h"

// The sizes of a bank's records, in order.
using RecordSizes = std::vector<std::uint16_t>;

// What became of the file that a commit replaces, or would become of it.
struct Replaced {
  enum class Fate {
    kNothingLost,  // there is none, or a bank that the new one holds whole
    kKept,         // it is kept as MORSE.BAK
    kLetGo,        // it is not: MORSE.BAK holds a larger bank, and stays
  };
  Fate fate = Fate::kNothingLost;
  std::string bank_name;    // the bank, as found in its folder (any case)
  std::string backup_name;  // MORSE.BAK, likewise
  // The file replaced: its records, where it is a bank, or why it is none.
  std::uint64_t records = 0;
  std::string not_a_bank;
  // The first record that the new bank holds shorter than the bank that it
  // replaces held it (a clip emptied or cut since), or 0: its bytes would be
  // lost, so the bank is kept as a shrinking run keeps it.
  std::uint64_t shorter_record = 0;
  std::size_t shorter_size = 0;  // the new record's bytes,
  std::size_t shorter_held = 0;  // and the replaced one's
  // What MORSE.BAK holds: the records of the bank that stays, or why the
  // file that gives way was no bank.
  std::uint64_t backup_records = 0;
  std::string backup_not_a_bank;
  // MORSE.BAK was a link, replaced as itself: to this path, which is the
  // bank itself where backup_linked_bank is set.
  std::string backup_link;
  bool backup_linked_bank = false;
};

// What a commit of a bank would come to, as foreseen before the run.
enum class Outlook {
  kCommits,      // the bank can be put in place, and what it replaces kept
  kCannotWrite,  // the bank can't be created or replaced at all
  kCannotKeep,   // the file it replaces would have to be kept, and can't
};

class BankSink {
 public:
  virtual ~BankSink() = default;
  // Tells files what the bank is before the list is read: the file it
  // replaces is read and written; where writes is set, the run first waits
  // until it alone writes the bank's folder. False with *error set where
  // the run can't go on (two files are the bank, a clash, a lock refused).
  virtual bool Plan(RunFiles* files, bool writes, std::string* error) = 0;
  // Starts the bank, once the list is open; false with *error set if it
  // can't be written.
  virtual bool Create(std::string* error) = 0;
  // Room for a clip of up to kMaxClipSize bytes, to be read straight into;
  // nullptr with *error set if the bank can't be written.
  virtual unsigned char* ClipRoom(std::string* error) = 0;
  // Appends the record of the size bytes just put into ClipRoom's room.
  virtual void AppendClipInRoom(std::size_t size) = 0;
  // Before the commit of a bank of `clips` records: keeps the file that it
  // replaces as MORSE.BAK beside it, whole, where that file is a bank of
  // more records, or one that holds a record longer than the new bank does
  // (a clip emptied or cut since), or no bank at all (another program's
  // file, a damaged one); unless MORSE.BAK holds a bank of more records
  // still, or holds a bank where the file replaced is none, and stays. A
  // MORSE.BAK that is a link is replaced as itself, never written through,
  // and one that is no bank but holds anything other than zero bytes (a
  // keeper's file) is never replaced. *replaced says which. So MORSE.BAK
  // holds the largest bank that a commit has replaced with a smaller one
  // since. False with *error set (and *replaced telling what was to be
  // kept) when the file replaced must be kept and can't: the commit must not
  // go on.
  virtual bool KeepReplaced(std::uint64_t clips, Replaced* replaced,
                            std::string* error) = 0;
  // What a commit of a bank whose records have those sizes would come to,
  // found from what is there and the user's rights, writing nothing:
  // *replaced as KeepReplaced would set it, and *error why where it would
  // fail.
  virtual Outlook Foresee(const RecordSizes& sizes, Replaced* replaced,
                          std::string* error) = 0;
  // Puts the finished bank in place; *note gets a line worth telling the
  // user, or is left empty.
  virtual bool Commit(std::string* note, std::string* error) = 0;
};

// The bank as a file that replaces path whole or not at all, as
// replacement_file.h says: a bank that is not committed leaves path as it
// was. Where path's folder holds one file that is path to DOS, ignoring
// case ("morse.dat"), that file is the bank, replaced under its own name;
// where it holds two, the bank can't be created. MORSE.BAK is found so too.
// Its run holds the lock of the bank's folder, and removes there the
// temporaries that runs gone left of the bank and MORSE.BAK. From its plan
// to its commit, a signal that ends the run says that the bank is left as
// it was; from its commit on, that it holds the new bank.
class BankFile final : public BankSink {
 public:
  explicit BankFile(std::string path) : path_(std::move(path)) {}
  BankFile(const BankFile&) = delete;
  BankFile& operator=(const BankFile&) = delete;
  ~BankFile() override;
  bool Plan(RunFiles* files, bool writes, std::string* error) override;
  bool Create(std::string* error) override;
  unsigned char* ClipRoom(std::string* error) override;
  void AppendClipInRoom(std::size_t size) override;
  bool KeepReplaced(std::uint64_t clips, Replaced* replaced,
                    std::string* error) override;
  Outlook Foresee(const RecordSizes& sizes, Replaced* replaced,
                  std::string* error) override;
  bool Commit(std::string* note, std::string* error) override;

 private:
  // Sets bank_ to the file in path_'s place; false with *error set where
  // two files are.
  bool FindTheBank(std::string* error);
  // What a signal that ends the run tells from now on: words after the
  // bank's name.
  void TellOnSignalThat(const std::string& words);

  const std::string path_;
  bool found_ = false;
  std::vector<std::string> banks_;   // the files in path_'s place, any case
  std::vector<std::string> listed_;  // the folder's names, where listed
  std::string bank_;                 // the one, once found, or
  std::string two_banks_;            // why there is none
  std::string told_on_signal_;       // what a signal tells
  RecordSizes sizes_;                // of the records appended
  bool backup_kept_ = false;         // the commit keeps the previous bank
  ReplacementFile file_;
};

// The bank's bytes in memory, for a host that hands them on itself: whole
// once committed, or, given hand_on, handed to it in batches of at least
// batch_bytes as they are packed and the rest at the commit, so that
// memory holds one batch whatever the bank's size.
class BankInMemory final : public BankSink {
 public:
  using HandOn =
      std::function<void(const unsigned char* data, std::size_t size)>;
  BankInMemory() = default;
  BankInMemory(HandOn hand_on, std::size_t batch_bytes)
      : hand_on_(std::move(hand_on)), batch_bytes_(batch_bytes) {}

  bool Plan(RunFiles* /*files*/, bool /*writes*/,
            std::string* /*error*/) override {
    return true;  // it writes no file
  }
  bool Create(std::string* error) override;
  unsigned char* ClipRoom(std::string* error) override;
  void AppendClipInRoom(std::size_t size) override;
  bool KeepReplaced(std::uint64_t /*clips*/, Replaced* replaced,
                    std::string* /*error*/) override {
    *replaced = Replaced();  // it replaces no bank
    return true;
  }
  Outlook Foresee(const RecordSizes& /*sizes*/, Replaced* replaced,
                  std::string* /*error*/) override {
    *replaced = Replaced();
    return Outlook::kCommits;
  }
  bool Commit(std::string* note, std::string* error) override;

  // The bank's bytes, once committed: without hand_on, all of them.
  const std::string& bytes() const { return bytes_; }

 private:
  void HandOnHeld();

  HandOn hand_on_;
  std::size_t batch_bytes_ = 0;
  std::string bytes_;
  std::size_t used_ = 0;  // bytes_ beyond this is room for the next clip
};

#endif  // SONABIND_SONABIND_BANK_WRITER_H_

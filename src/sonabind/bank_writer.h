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

#include "core/bank_format.h"
#include "core/host.h"
#include "core/replacement_file.h"

// Where a run that replaces a bank with one of fewer clips keeps it.
constexpr char kBackupFileName[] = "MORSE.BAK";

// What became of the bank that a commit replaces.
struct Replaced {
  enum class Fate {
    kNothingLost,  // there is none, or it holds no more clips than the new
    kKept,         // it holds more, and is kept as MORSE.BAK
    kLetGo,        // it holds more, but MORSE.BAK holds more still, and stays
  };
  Fate fate = Fate::kNothingLost;
  std::uint64_t records = 0;         // the bank replaced holds
  std::uint64_t backup_records = 0;  // MORSE.BAK holds, where it stays
};

class BankSink {
 public:
  virtual ~BankSink() = default;
  // Starts the bank, once the list is open; false with *error set if it
  // can't be written.
  virtual bool Create(std::string* error) = 0;
  // Room for a clip of up to kMaxClipSize bytes, to be read straight into;
  // nullptr with *error set if the bank can't be written.
  virtual unsigned char* ClipRoom(std::string* error) = 0;
  // Appends the record of the size bytes just put into ClipRoom's room.
  virtual void AppendClipInRoom(std::size_t size) = 0;
  // True when committing would replace the file of that identity.
  virtual bool Replaces(const FileIdentity& file) const = 0;
  // Before the commit of a bank of `clips` records: where the bank it
  // replaces holds more, keeps that one as MORSE.BAK beside it, whole and
  // with its mode, unless MORSE.BAK holds more records still and stays;
  // *replaced says which. So MORSE.BAK holds the largest bank that a commit
  // has replaced with a smaller one since. False with *error set when the
  // bank replaced must be kept and can't be: the commit must not go on.
  virtual bool KeepReplaced(std::uint64_t clips, Replaced* replaced,
                            std::string* error) = 0;
  // Puts the finished bank in place; *note gets a line worth telling the
  // user, or is left empty.
  virtual bool Commit(std::string* note, std::string* error) = 0;
};

// The bank as a file that replaces path whole or not at all, as
// replacement_file.h says: a bank that is not committed leaves path as it
// was.
class BankFile final : public BankSink {
 public:
  explicit BankFile(std::string path) : path_(std::move(path)) {}
  bool Create(std::string* error) override;
  unsigned char* ClipRoom(std::string* error) override;
  void AppendClipInRoom(std::size_t size) override;
  bool Replaces(const FileIdentity& file) const override;
  bool KeepReplaced(std::uint64_t clips, Replaced* replaced,
                    std::string* error) override;
  bool Commit(std::string* note, std::string* error) override;

 private:
  const std::string path_;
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

  bool Create(std::string* error) override;
  unsigned char* ClipRoom(std::string* error) override;
  void AppendClipInRoom(std::size_t size) override;
  bool Replaces(const FileIdentity& /*file*/) const override { return false; }
  bool KeepReplaced(std::uint64_t /*clips*/, Replaced* replaced,
                    std::string* /*error*/) override {
    *replaced = Replaced();  // it replaces no bank
    return true;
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

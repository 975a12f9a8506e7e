// A listing's rows held back until the walk ends, when the format that
// most records have, and so which rows are marked as odd, is known. They
// stay in memory up to a bound and past it go to a scratch file, so that
// memory stays flat whatever the bank's size. Rows are lines, each ending
// in '\n', and are kept as runs of one format: what a bank of one format
// gets back is its text as it was given, in large pieces.
#ifndef SONABIND_SONADUMP_HELD_ROWS_H_
#define SONABIND_SONADUMP_HELD_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/host.h"

class HeldRows {
 public:
  // The bytes held in memory before they go to the scratch file.
  static constexpr std::size_t kInMemory = std::size_t{1} << 20;

  // Holds rows, whole lines shown for records of the format with index
  // format among the bank's (BankSummary). False with *error set if the
  // scratch file can't take them.
  bool Hold(std::string_view rows, std::size_t format, std::string* error);

  // The most bytes held, in memory and the scratch file, which a listing
  // holds until the walk ends: beyond, it shows rows as they come.
  static constexpr std::uint64_t kMostHeld = std::uint64_t{256} << 20;

  // True when no row is held.
  bool empty() const { return memory_.empty() && spilled_ == 0; }
  // The bytes held.
  std::uint64_t size() const { return spilled_ + memory_.size(); }

  // Hands every row held to show, in the order held, in pieces of whole
  // lines of one format, and holds none after. False with *error set if
  // the scratch file can't be read back.
  bool Release(const std::function<void(std::string_view rows,
                                        std::size_t format)>& show,
               std::string* error);

 private:
  // Moves the rows in memory to the end of the scratch file.
  bool Spill(std::string* error);

  // Runs of rows, each a header (held_rows.cc) and its text.
  std::string memory_;
  std::size_t open_run_ = 0;  // where the last run's header is in memory_
  bool run_open_ = false;     // rows of its format may join that run
  ReadDescriptor scratch_;
  std::uint64_t spilled_ = 0;  // the scratch file's size
};

#endif  // SONABIND_SONADUMP_HELD_ROWS_H_

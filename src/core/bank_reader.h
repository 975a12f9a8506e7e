// Walks a clip bank from offset 0, one record at a time, so that memory
// stays flat whatever the bank's size.
#ifndef SONABIND_CORE_BANK_READER_H_
#define SONABIND_CORE_BANK_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "aligned_block.h"
#include "bank_format.h"
#include "byte_source.h"
#include "name_match.h"

struct BankReader {
  std::string path;  // names the bank in messages
  std::unique_ptr<ByteSource> source;
  // Large reads, with room behind them for the largest record, which is
  // handed out where it lies: records are never copied.
  AlignedBlock buffer;
  std::size_t start = 0;     // the first byte of buffer not yet handed out
  std::size_t end = 0;       // the end of the bytes read into buffer
  bool at_end = false;       // the file has no more bytes
  std::uint64_t offset = 0;  // where the next record starts
  std::uint64_t records_read = 0;
};

struct ClipRecord {
  std::uint64_t number = 0;  // 1 for the first record
  std::uint64_t offset = 0;  // of its count
  std::size_t size = 0;      // the count as stored
  // The clip's bytes, in the reader's buffer until the next read; fewer
  // than size in a truncated record.
  const unsigned char* data = nullptr;
  std::size_t present = 0;
};

enum class RecordStatus {
  kRecord,     // *record holds the next record
  kEnd,        // the walk ended exactly at the end of the file
  kTruncated,  // the file ends inside *record: a finding, not a failure
  kError,      // reading failed; *error says why
};

// Opens the bank at path; false with *error set if it can't.
bool OpenBank(const std::string& path, BankReader* bank, std::string* error);

// Opens the bank that the DOS name path stands for (matched ignoring case,
// as list and clip names are); *opened gets the file's path on the host.
// False with *error set if it can't, or where it is a device (/dev/zero),
// which may never end; *note tells of a name with several matches or a
// folder that could not be listed. A pipe is a bank, read once.
bool OpenDosBank(NameMatcher* matcher, const std::string& path,
                 BankReader* bank, std::string* opened, std::string* note,
                 std::string* error);

// The same, for a bank that must be a regular file: a FIFO or a device in
// its place is refused ("'F.DAT' is not a regular file"), never waited on.
bool OpenDosBankFile(NameMatcher* matcher, const std::string& path,
                     BankReader* bank, std::string* opened, std::string* note,
                     std::string* error);

// Walks the bank that source gives; path names it in messages.
void StartBank(std::unique_ptr<ByteSource> source, const std::string& path,
               BankReader* bank);

// The bank's next bytes, up to size of them, into *bytes, read if they
// were not yet, without walking past them: a look at what the file is.
// False with *error set if reading fails.
bool PeekBank(BankReader* bank, std::size_t size, std::string_view* bytes,
              std::string* error);

// Reads the next record into *record.
RecordStatus ReadClipRecord(BankReader* bank, ClipRecord* record,
                            std::string* error);

// A file walked as a bank from its counts alone.
struct BankCount {
  std::uint64_t records = 0;  // whole records from offset 0
  // Why the file is no bank that sonabind writes ("record 3 runs past the
  // end of the file"), or "" when it is one: every count at most
  // kMaxClipSize, the last record ending at the file's end, and one record
  // at least holding a byte where there are records (a file of nothing but
  // zero bytes, as a crash may leave, is none).
  std::string not_a_bank;
};

// Walks the regular file fd (named path in messages) as a bank into
// *count: where records are large, their clips are skipped, not read.
// each, when given, gets the number (from 1), offset and size of every
// whole record that holds a byte, in order; empty ones are only counted.
// False with *error set if reading fails or the file is not a regular one.
bool CountClipRecords(
    int fd, const std::string& path, BankCount* count, std::string* error,
    const std::function<void(std::uint64_t number, std::uint64_t offset,
                             std::size_t size)>& each = nullptr);

// "record N", as every message names a record.
std::string RecordName(std::uint64_t number);

// Where and how the file ends inside a record that came back kTruncated.
std::string TruncationFinding(const ClipRecord& record);

#endif  // SONABIND_CORE_BANK_READER_H_

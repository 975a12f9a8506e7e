#include "bank_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "error_text.h"
#include "host.h"

namespace {

constexpr std::size_t kReadBlockSize = std::size_t{256} * 1024;
constexpr std::size_t kBufferSize =
    kReadBlockSize + kCountSize + kMaxStoredCount;

// Makes at least need bytes ready at buffer[start], or all that are left;
// false with *error set on a read error.
bool Fill(BankReader* bank, std::size_t need, std::string* error) {
  if (bank->end - bank->start >= need || bank->at_end) return true;
  // The bytes not yet handed out, less than a record, go to the front, so
  // that every read is of a whole block.
  if (kBufferSize - bank->end < kReadBlockSize) {
    std::memmove(bank->buffer.get(), bank->buffer.get() + bank->start,
                 bank->end - bank->start);
    bank->end -= bank->start;
    bank->start = 0;
  }
  while (bank->end - bank->start < need) {
    std::size_t got = 0;
    const std::size_t room = kBufferSize - bank->end;
    if (!bank->source->Read(bank->buffer.get() + bank->end,
                            room < kReadBlockSize ? room : kReadBlockSize,
                            &got)) {
      *error = SystemError("cannot read", bank->path, errno);
      return false;
    }
    if (got == 0) {
      bank->at_end = true;
      break;
    }
    bank->end += got;
  }
  return true;
}

// A count's walk reads windows at the records it needs: large ones where
// the records are small, each window holding many counts, and small ones
// where they are large, each holding one, the clips between never read.
constexpr std::size_t kLargeWindow = std::size_t{256} * 1024;
constexpr std::size_t kSmallWindow = 4096;
// Records of this size or more, on average over the last window, are
// large.
constexpr std::uint64_t kLargeRecord = std::uint64_t{16} * 1024;

}  // namespace

bool CountClipRecords(
    int fd, const std::string& path, BankCount* count, std::string* error,
    const std::function<void(std::uint64_t number, std::uint64_t offset,
                             std::size_t size)>& each) {
  std::uint64_t file_size = 0;
  if (!RegularFileSize(fd, &file_size)) {
    *error = SizeError(path, errno);
    return false;
  }
  const AlignedBlock window = NewAlignedBlock(kLargeWindow);
  const auto* bytes = reinterpret_cast<const unsigned char*>(window.get());
  std::uint64_t start = 0;  // the window's offset in the file
  std::size_t got = 0;      // bytes of it read
  std::uint64_t at = 0;     // where the next record starts
  std::uint64_t in_window = 0;
  bool any_byte = false;  // in a clip
  *count = BankCount();
  while (at + kCountSize <= file_size) {
    if (at + kCountSize > start + got) {
      // The next count is past the window: the next window starts at it,
      // as large as the records lately met ask.
      const bool large_records =
          in_window > 0 && (at - start) / in_window >= kLargeRecord;
      const std::size_t size = large_records ? kSmallWindow : kLargeWindow;
      if (!ReadFullyAt(fd, at, window.get(), size, &got)) {
        *error = SystemError("cannot read", path, errno);
        return false;
      }
      if (got < kCountSize) break;  // the file is shorter than it was
      start = at;
      in_window = 0;
    }
    const unsigned char* here = bytes + static_cast<std::size_t>(at - start);
    const std::size_t size = DecodeClipCount(here);
    if (size == 0) {
      // Empty records, counted at once: a file of zeros costs its reading,
      // not a step for every two bytes.
      const std::size_t held = static_cast<std::size_t>(
          std::min<std::uint64_t>(start + got, file_size) - at);
      const std::size_t zeros = static_cast<std::size_t>(
          std::find_if(here, here + held,
                       [](unsigned char byte) { return byte != 0; }) -
          here);
      std::size_t records = zeros / kCountSize;
      count->records += records;
      in_window += records;
      at += records * kCountSize;
      // Zeros to the window's end may run on through a sparse file's
      // hole, which is counted without a read.
      if (zeros == held && at + kCountSize <= file_size) {
        const std::uint64_t data = std::min(NextDataAt(fd, at), file_size);
        const std::uint64_t skipped = data > at ? (data - at) / kCountSize : 0;
        count->records += skipped;
        at += skipped * kCountSize;
      }
      continue;
    }
    if (size > kMaxClipSize) {
      count->not_a_bank = RecordName(count->records + 1) + " counts " +
                          std::to_string(size) +
                          " bytes, more than a clip holds";
      return true;
    }
    if (at + kCountSize + size > file_size) {
      count->not_a_bank =
          RecordName(count->records + 1) + " runs past the end of the file";
      return true;
    }
    any_byte = true;
    ++count->records;
    if (each) each(count->records, at, size);
    ++in_window;
    at += kCountSize + size;
  }
  if (at != file_size) {
    count->not_a_bank =
        "the file ends inside the count of " + RecordName(count->records + 1);
  } else if (count->records > 0 && !any_byte) {
    count->not_a_bank = "the file holds nothing but zero bytes";
  }
  return true;
}

bool OpenBank(const std::string& path, BankReader* bank, std::string* error) {
  ReadDescriptor file = OpenForReading(path);
  if (!file) {
    *error = OpenError("", path, errno);
    return false;
  }
  StartBank(std::make_unique<FileSource>(std::move(file)), path, bank);
  return true;
}

namespace {

// OpenDosBank, by a given way of opening; regular_only refuses a file that
// is not a regular one.
bool OpenDosBankBy(NameMatcher* matcher, const std::string& path,
                   OpenFunction open, bool regular_only, BankReader* bank,
                   std::string* opened, std::string* note, std::string* error) {
  int error_number = 0;
  Refusal refusal;
  ReadDescriptor file = OpenDosName(matcher, path, &error_number, note, opened,
                                    open, nullptr, &refusal);
  if (!file) {
    *error = refusal.why != Refused::kNot
                 ? RefusalError("cannot open", path, refusal)
                 : OpenError("", path, error_number);
    return false;
  }
  std::uint64_t size = 0;
  if (regular_only && !RegularFileSize(file.get(), &size)) {
    *error = SizeError(path, errno);
    return false;
  }
  // A pipe ends when its writer does; a device's reads may never end.
  if (IsDevice(file.get())) {
    *error = "'" + path + "' is a device, not a bank";
    return false;
  }
  StartBank(std::make_unique<FileSource>(std::move(file)), path, bank);
  return true;
}

}  // namespace

bool OpenDosBank(NameMatcher* matcher, const std::string& path,
                 BankReader* bank, std::string* opened, std::string* note,
                 std::string* error) {
  return OpenDosBankBy(matcher, path, OpenForReading, false, bank, opened, note,
                       error);
}

bool OpenDosBankFile(NameMatcher* matcher, const std::string& path,
                     BankReader* bank, std::string* opened, std::string* note,
                     std::string* error) {
  return OpenDosBankBy(matcher, path, OpenWithoutWaiting, true, bank, opened,
                       note, error);
}

void StartBank(std::unique_ptr<ByteSource> source, const std::string& path,
               BankReader* bank) {
  bank->source = std::move(source);
  bank->path = path;
  bank->buffer = NewAlignedBlock(kBufferSize);
  bank->start = bank->end = 0;
  bank->at_end = false;
  bank->offset = 0;
  bank->records_read = 0;
}

bool PeekBank(BankReader* bank, std::size_t size, std::string_view* bytes,
              std::string* error) {
  if (!Fill(bank, size, error)) return false;
  *bytes = std::string_view(bank->buffer.get() + bank->start,
                            std::min(size, bank->end - bank->start));
  return true;
}

RecordStatus ReadClipRecord(BankReader* bank, ClipRecord* record,
                            std::string* error) {
  record->number = bank->records_read + 1;
  record->offset = bank->offset;
  record->size = 0;
  record->present = 0;
  if (!Fill(bank, kCountSize, error)) return RecordStatus::kError;
  const std::size_t ready = bank->end - bank->start;
  if (ready == 0) return RecordStatus::kEnd;
  const auto* count =
      reinterpret_cast<const unsigned char*>(bank->buffer.get() + bank->start);
  record->data = count + kCountSize;
  if (ready < kCountSize) return RecordStatus::kTruncated;
  record->size = DecodeClipCount(count);
  if (!Fill(bank, kCountSize + record->size, error))
    return RecordStatus::kError;
  // Filling may have moved the bytes to the front of the buffer.
  record->data = reinterpret_cast<const unsigned char*>(
      bank->buffer.get() + bank->start + kCountSize);
  const std::size_t present = bank->end - bank->start - kCountSize;
  record->present = present < record->size ? present : record->size;
  if (record->present < record->size) return RecordStatus::kTruncated;
  bank->start += kCountSize + record->size;
  bank->offset += kCountSize + record->size;
  ++bank->records_read;
  return RecordStatus::kRecord;
}

std::string RecordName(std::uint64_t number) {
  return "record " + std::to_string(number);
}

std::string TruncationFinding(const ClipRecord& record) {
  const std::string where =
      RecordName(record.number) + " at offset " + std::to_string(record.offset);
  // A record of size 0 is never truncated: only its count can be.
  if (record.size == 0) return where + ": the file ends inside its byte count";
  return where + ": " + std::to_string(record.size) + " bytes declared, " +
         std::to_string(record.present) + " left in the file";
}

/*
 * Walks a bank front to back, one record per call: a byte count, then that many bytes of clip.
 * OpenBank must succeed first; it sets the position and record number that ReadClipRecord
 * advances. Each clip lands in the buffer held by the BankReader, so the next call overwrites it.
 */
#include "bank_reader.h"

#include <cerrno>

namespace {

constexpr std::size_t kReadBufferSize = std::size_t{256} * 1024;

// Reads up to size bytes; false with *error set on a read error.
bool ReadBytes(BankReader* bank, void* data, std::size_t size, std::size_t* got,
               std::string* error) {
  errno = 0;
  *got = std::fread(data, 1, size, bank->stream.get());
  // A short fread means either end of file or a failure; only ferror tells them apart, so a short
  // count alone still returns true.
  if (std::ferror(bank->stream.get()) != 0) {
    *error = SystemError("cannot read", bank->path, StreamErrno());
    return false;
  }
  return true;
}

}  // namespace

bool OpenBank(const std::string& path, BankReader* bank, std::string* error) {
  bank->stream = OpenForReading(path);
  if (!bank->stream) {
    *error = OpenError("", path, errno);
    return false;
  }
  // The stream uses this buffer until it is closed, so bank holds both, and setvbuf must precede
  // the first read.
  bank->path = path;
  // Without its large buffer the stream still reads correctly, only slower.
  bank->buffer = NewAlignedBlock(kReadBufferSize);
  (void)std::setvbuf(bank->stream.get(), bank->buffer.get(), _IOFBF,
                     kReadBufferSize);
  bank->offset = 0;
  bank->records_read = 0;
  return true;
}

RecordStatus ReadClipRecord(BankReader* bank, ClipRecord* record,
                            std::string* error) {
  record->number = bank->records_read + 1;
  record->offset = bank->offset;
  record->size = 0;
  record->data = bank->clip.data();
  record->present = 0;
  unsigned char count[kCountSize];
  std::size_t got = 0;
  if (!ReadBytes(bank, count, kCountSize, &got, error)) {
    return RecordStatus::kError;
  }
  // No bytes here means the file ended exactly between records; a single byte is a truncated
  // count.
  if (got == 0) return RecordStatus::kEnd;
  const auto where = [record] {
    return "record " + std::to_string(record->number) + " at offset " +
           std::to_string(record->offset);
  };
  if (got < kCountSize) {
    *error = where() + ": the file ends inside its byte count";
    return RecordStatus::kTruncated;
  }
  record->size = DecodeClipCount(count);
  if (!ReadBytes(bank, bank->clip.data(), record->size, &record->present,
                 error)) {
    return RecordStatus::kError;
  }
  if (record->present < record->size) {
    *error = where() + ": " + std::to_string(record->size) +
             " bytes declared, " + std::to_string(record->present) +
             " left in the file";
    return RecordStatus::kTruncated;
  }
  // Only a whole record moves the position: 50,000 bytes at offset 0 put the next at 50,002.
  bank->offset += kCountSize + record->size;
  ++bank->records_read;
  return RecordStatus::kRecord;
}

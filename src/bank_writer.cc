#include "bank_writer.h"

#include <cassert>
#include <cstdint>

namespace {

// The first record's clip, behind its count, starts on a cache line: the
// kernel copies a clip of 50,000 bytes there about a tenth faster than two
// bytes into a page, as measured beside the minimal packer.
constexpr std::size_t kCacheLine = 64;

void PutCount(std::size_t size, unsigned char* record) {
  assert(size <= kMaxClipSize);
  EncodeClipCount(static_cast<std::uint16_t>(size), record);
}

}  // namespace

bool BankFile::Create(std::string* error) {
  ReplaceOptions options;
  options.buffer_offset = kCacheLine - kCountSize;
  return CreateReplacement(path_, options, &file_, error);
}

unsigned char* BankFile::ClipRoom(std::string* error) {
  unsigned char* room =
      ReserveReplacement(&file_, kCountSize + kMaxClipSize, error);
  return room == nullptr ? nullptr : room + kCountSize;
}

void BankFile::AppendClipInRoom(std::size_t size) {
  std::string unused;  // no room is asked for, so nothing is written
  PutCount(size, ReserveReplacement(&file_, 0, &unused));
  AppendReserved(&file_, kCountSize + size);
}

bool BankFile::Commit(std::string* note, std::string* error) {
  return CommitReplacement(&file_, note, error) == CommitStatus::kCommitted;
}

bool BankInMemory::Create(std::string* /*error*/) {
  bytes_.clear();
  used_ = 0;
  return true;
}

unsigned char* BankInMemory::ClipRoom(std::string* /*error*/) {
  bytes_.resize(used_ + kCountSize + kMaxClipSize);
  return reinterpret_cast<unsigned char*>(&bytes_[used_ + kCountSize]);
}

void BankInMemory::AppendClipInRoom(std::size_t size) {
  PutCount(size, reinterpret_cast<unsigned char*>(&bytes_[used_]));
  used_ += kCountSize + size;
  bytes_.resize(used_);
}

bool BankInMemory::Commit(std::string* /*note*/, std::string* /*error*/) {
  bytes_.resize(used_);  // the room of a clip that was not found goes
  return true;
}

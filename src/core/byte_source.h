// Where a reader's bytes come from: a file read as it goes, or bytes in
// memory. The list and bank readers see only this, so a host that holds
// its files in memory (a test, a web page) feeds them as a file does.
#ifndef SONABIND_CORE_BYTE_SOURCE_H_
#define SONABIND_CORE_BYTE_SOURCE_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "host.h"

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads what one call gives, at most size bytes: *got is 0 at the end.
  // False with errno set on a read error.
  virtual bool Read(void* data, std::size_t size, std::size_t* got) = 0;
  // The identity of the file read; false for bytes that are no file.
  virtual bool Identity(FileIdentity* /*identity*/) const { return false; }
};

// A file, read through its descriptor, which the source owns; its
// identity as the open told it, where it did.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(ReadDescriptor file, const OpenedFile& opened = {})
      : file_(std::move(file)), opened_(opened) {}
  bool Read(void* data, std::size_t size, std::size_t* got) override {
    return ReadSome(file_.get(), data, size, got);
  }
  bool Identity(FileIdentity* identity) const override {
    if (opened_.identified) {
      *identity = opened_.identity;
      return true;
    }
    return IdentityOf(file_.get(), identity);
  }

 private:
  ReadDescriptor file_;
  OpenedFile opened_;
};

// Bytes in memory, which must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : rest_(bytes) {}
  bool Read(void* data, std::size_t size, std::size_t* got) override {
    *got = std::min(size, rest_.size());
    if (*got > 0) std::memcpy(data, rest_.data(), *got);
    rest_.remove_prefix(*got);
    return true;
  }

 private:
  std::string_view rest_;
};

#endif  // SONABIND_CORE_BYTE_SOURCE_H_

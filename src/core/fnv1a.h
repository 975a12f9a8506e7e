// FNV-1a, the 64-bit hash that the tools use to tell bytes apart quickly
// (a first test, which a comparison of the bytes themselves confirms).
#ifndef SONABIND_CORE_FNV1A_H_
#define SONABIND_CORE_FNV1A_H_

#include <cstddef>
#include <cstdint>

constexpr std::uint64_t kFnv1aStart = 14695981039346656037u;
constexpr std::uint64_t kFnv1aPrime = 1099511628211u;

// The hash of hash so far followed by byte.
constexpr std::uint64_t Fnv1aStep(std::uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * kFnv1aPrime;
}

// The hash of the size bytes at data.
inline std::uint64_t Fnv1a(const unsigned char* data, std::size_t size) {
  std::uint64_t hash = kFnv1aStart;
  for (std::size_t i = 0; i < size; ++i) hash = Fnv1aStep(hash, data[i]);
  return hash;
}

#endif  // SONABIND_CORE_FNV1A_H_

// SHA-256 (FIPS 180-4) of a string, as a page's Content-Security-Policy
// names an inline style or script: "sha256-" and the digest in base64.
#ifndef SONABIND_TESTS_SHA256_H_
#define SONABIND_TESTS_SHA256_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Hashes a text by padding a copy to whole 64-byte blocks, mixing the blocks in order into eight
// 32-bit words and writing those words out big-endian as 32 bytes. PolicyHash passes its text
// through this and encodes the digest in base64 behind a fixed prefix. Neither keeps state between
// calls, and both take the bytes exactly as given, so a changed space or line end changes the
// result.
inline std::array<std::uint8_t, 32> Sha256(std::string_view text) {
  static constexpr std::uint32_t kRound[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
      0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
      0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
      0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
      0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
      0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
      0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
      0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string message(text);
  const std::uint64_t bits = std::uint64_t{message.size()} * 8;
  // The length is taken before padding, as it must count the text alone. A text of 55 bytes needs
  // no zeros and fits one block; one of 56 takes 63 zeros and fills two.
  message += '\x80';
  while (message.size() % 64 != 56) message += '\0';
  for (int i = 7; i >= 0; --i) message += static_cast<char>(bits >> (8 * i));
  // n must be from 1 to 31: a shift by 32 would be undefined.
  const auto rotate = [](std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
  };
  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::uint32_t w[64];
    for (std::size_t i = 0; i < 16; ++i) {
      w[i] = 0;
      for (std::size_t j = 0; j < 4; ++j) {
        // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed and
        // spoil the bytes already gathered.
        w[i] =
            w[i] << 8 | static_cast<std::uint8_t>(message[block + 4 * i + j]);
      }
    }
    for (std::size_t i = 16; i < 64; ++i) {
      const std::uint32_t s0 =
          rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 =
          rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = h[i];
    for (std::size_t i = 0; i < 64; ++i) {
      const std::uint32_t s1 =
          rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25);
      const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const std::uint32_t t1 = v[7] + s1 + choice + kRound[i] + w[i];
      const std::uint32_t s0 =
          rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22);
      const std::uint32_t majority =
          (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      // Runs from the top down so that each word is copied before it is overwritten. Afterwards
      // v[4] holds the old v[3], to which t1 is added; t1, s0 and majority had to be computed from
      // the words before this move.
      for (std::size_t j = 7; j > 0; --j) v[j] = v[j - 1];
      v[4] += t1;
      v[0] = t1 + s0 + majority;
    }
    for (int i = 0; i < 8; ++i) h[i] += v[i];
  }
  std::array<std::uint8_t, 32> digest{};
  for (std::size_t i = 0; i < 32; ++i) {
    // The high byte comes first: i = 5 takes bits 16 to 23 of h[1].
    digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  }
  return digest;
}

// "sha256-<base64 of the digest>", a policy's source of an inline block.
inline std::string PolicyHash(std::string_view text) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::array<std::uint8_t, 32> digest = Sha256(text);
  std::string out = "sha256-";
  for (std::size_t i = 0; i < digest.size(); i += 3) {
    // 32 bytes make ten full groups and one of two bytes, so the result ends in a single '=' and
    // has 7 + 44 = 51 characters.
    const std::uint32_t bits =
        std::uint32_t{digest[i]} << 16 |
        (i + 1 < digest.size() ? std::uint32_t{digest[i + 1]} << 8 : 0) |
        (i + 2 < digest.size() ? std::uint32_t{digest[i + 2]} : 0);
    out += kAlphabet[bits >> 18];
    out += kAlphabet[(bits >> 12) & 63];
    out += i + 1 < digest.size() ? kAlphabet[(bits >> 6) & 63] : '=';
    out += i + 2 < digest.size() ? kAlphabet[bits & 63] : '=';
  }
  return out;
}

#endif  // SONABIND_TESTS_SHA256_H_

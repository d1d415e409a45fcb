#pragma once
// SHA-1 digests (FIPS 180-4).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

using TSHA1Digest = std::array<uint8_t, 20>;
using TSHA1Buf = std::array<uint32_t, 5>;
using TSHA1In = std::array<uint32_t, 16>;

// The message schedule is local to each block, so the context holds only the
// chaining words, the byte count and the partial block.
struct TSHA1Context {
    TSHA1Buf buf{};
    uint32_t bytes[2]{}; // message length in bytes: low word, high word
    TSHA1In in_{};       // partial 64-byte block
};

void SHA1Init(TSHA1Context& ctx);
void SHA1Update(TSHA1Context& ctx, const void* data, size_t length);
// Pads, writes the digest and clears the whole context.
void SHA1Final(TSHA1Context& ctx, TSHA1Digest& digest);
void SHA1Buf(const void* data, size_t length, TSHA1Digest& digest);
bool SHA1DigestsEqual(const TSHA1Digest& a, const TSHA1Digest& b);
// 40 lower-case hexadecimal digits.
std::string SHA1DigestToHexString(const TSHA1Digest& digest);
// Hashes the text's UTF-8 bytes.
void HashString(std::string_view text, TSHA1Digest& digest);
std::string SHA1_Hex(std::string_view text);
// The 8-bit text (Windows-1252 bytes) is widened to text, hashed as UTF-8 and
// the digest written in the RFC 4648 alphabet without padding: 27 characters.
std::string SHA1_64(std::string_view text8);

namespace detail {
// Block functions, exposed so tests can check each against the other.
void SHA1BlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks);
bool SHA1HardwareAvailable();
void SHA1BlocksHardware(uint32_t state[5], const uint8_t* data, size_t blocks);
} // namespace detail

} // namespace kv

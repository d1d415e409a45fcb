/*
 * Computes SHA-1 digests in the usual init, update and final order over a context that buffers one
 * partial 64-byte block. Whole blocks go to Blocks, which uses the SHA-extension routine when
 * CPUID reports it and the portable routine otherwise. Both routines update the same five chaining
 * words. One-shot helpers, hexadecimal output and SHA1_64 are built on these calls; SHA1_64 hashes
 * Windows-1252 text after converting it to UTF-8 and writes the digest in radix 64.
 */
#include "services/HashSHA1_4.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "services/KvStrings.hpp"

namespace kv {

namespace detail {

namespace {
// n is only ever 1, 5 or 30 here, so neither shift reaches 32.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t LoadBE(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
} // namespace

void SHA1BlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks) {
    // The 80-word message schedule lives in a 16-word ring, with word t kept at w[t & 15].
    uint32_t w[16];
    for (; blocks--; data += 64) {
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        auto next = [&w](int t) {
            // W[t] = rol1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]); modulo 16 these are the slots
            // t+13, t+8, t+2 and t, and all four are read before slot t is overwritten.
            uint32_t v = Rol(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
            w[t & 15] = v;
            return v;
        };
        auto round = [&](uint32_t f, uint32_t k, uint32_t wt) {
            // The new A combines A rotated by 5, the round function, E, the constant and the
            // schedule word; the other words each move down one place, with B rotated by 30 as it
            // becomes C.
            uint32_t t = Rol(a, 5) + f + e + k + wt;
            e = d;
            d = c;
            c = Rol(b, 30);
            b = a;
            a = t;
        };
#pragma GCC unroll 16
        for (int t = 0; t < 16; ++t) {
            w[t] = LoadBE(data + 4 * t);
            // Rounds 0 to 15 use the block's own words, read in big-endian order.
            round((b & c) | (~b & d), 0x5A827999, w[t]);
        }
#pragma GCC unroll 4
        for (int t = 16; t < 20; ++t) round((b & c) | (~b & d), 0x5A827999, next(t));
#pragma GCC unroll 20
        for (int t = 20; t < 40; ++t) round(b ^ c ^ d, 0x6ED9EBA1, next(t));
#pragma GCC unroll 20
        // This is the majority function: each result bit is the value held by at least two of b, c
        // and d.
        for (int t = 40; t < 60; ++t) round((b & c) | (b & d) | (c & d), 0x8F1BBCDC, next(t));
#pragma GCC unroll 20
        for (int t = 60; t < 80; ++t) round(b ^ c ^ d, 0xCA62C1D6, next(t));
        // Adding the working words back into the chaining state finishes the block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#if defined(__x86_64__)
namespace {
// Four rounds of the SHA extensions; I is the group of rounds (0..19).
// M holds the schedule for groups I..I+3; E0/E1 alternate between the
// rotated E of this group and the saved ABCD.
template <int I>
__attribute__((target("sha,sse4.1"), always_inline)) inline void Sha1Group(__m128i& abcd, __m128i& e0, __m128i& e1,
                                                                          __m128i (&m)[4]) {
    // The instructions take E only through sha1nexte, so two registers alternate: one carries this
    // group's E while the other saves ABCD, which becomes the source of the next group's E.
    __m128i& eCur = I % 2 == 0 ? e0 : e1;
    __m128i& eOther = I % 2 == 0 ? e1 : e0;
    // Group 0 has no earlier ABCD to derive E from, so it adds the first schedule words straight
    // to state[4].
    if constexpr (I == 0) eCur = _mm_add_epi32(eCur, m[0]);
    else eCur = _mm_sha1nexte_epu32(eCur, m[I % 4]);
    eOther = abcd;
    if constexpr (I >= 3 && I <= 18) m[(I + 1) % 4] = _mm_sha1msg2_epu32(m[(I + 1) % 4], m[I % 4]);
    // The selector I / 5 changes the round function and constant every 20 rounds, that is, every
    // five groups.
    abcd = _mm_sha1rnds4_epu32(abcd, eCur, I / 5);
    if constexpr (I >= 1 && I <= 16) m[(I + 3) % 4] = _mm_sha1msg1_epu32(m[(I + 3) % 4], m[I % 4]);
    if constexpr (I >= 2 && I <= 17) m[(I + 2) % 4] = _mm_xor_si128(m[(I + 2) % 4], m[I % 4]);
}

template <int I>
__attribute__((target("sha,sse4.1"), always_inline)) inline void Sha1Step(const uint8_t* data, __m128i mask,
                                                                         __m128i& abcd, __m128i& e0, __m128i& e1,
                                                                         __m128i (&m)[4]) {
    // The first four steps load the block's 16 words, with mask reversing the bytes into
    // big-endian order.
    if constexpr (I < 4) m[I] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * I)), mask);
    Sha1Group<I>(abcd, e0, e1, m);
}

template <int... I>
__attribute__((target("sha,sse4.1"), always_inline)) inline void Sha1Groups(
    std::integer_sequence<int, I...>, const uint8_t* data, __m128i mask, __m128i& abcd, __m128i& e0, __m128i& e1,
    __m128i (&m)[4]) {
    (Sha1Step<I>(data, mask, abcd, e0, e1, m), ...);
}
} // namespace

__attribute__((target("sha,sse4.1"))) void SHA1BlocksHardware(uint32_t state[5], const uint8_t* data, size_t blocks) {
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // Shuffle 0x1B reverses the four lanes so that A sits in the top lane; the store at the end
    // reverses them back into state order.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    // E is kept in the top lane of its register, with the other lanes zero.
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; blocks--; data += 64) {
        // The values saved at the start of the block are added back after its 80 rounds.
        const __m128i abcdSave = abcd, e0Save = e0;
        __m128i e1, m[4];
        Sha1Groups(std::make_integer_sequence<int, 20>(), data, mask, abcd, e0, e1, m);
        // e0 holds ABCD from before the last group; sha1nexte rotates its A by 30, which gives the
        // final E, and adds the saved E.
        e0 = _mm_sha1nexte_epu32(e0, e0Save);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

bool SHA1HardwareAvailable() {
    // CPUID leaf 7 EBX bit 29: SHA extensions; leaf 1 ECX bit 19: SSE4.1.
    static const bool available = [] {
        unsigned a, b, c, d;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 19))) return false;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        return (b & (1u << 29)) != 0;
    }();
    return available;
}
#else
// Without x86-64 intrinsics, the hardware entry point runs the portable code, so callers and tests
// can still call it.
void SHA1BlocksHardware(uint32_t state[5], const uint8_t* data, size_t blocks) { SHA1BlocksPortable(state, data, blocks); }
bool SHA1HardwareAvailable() { return false; }
#endif

} // namespace detail

namespace {
void Blocks(uint32_t state[5], const uint8_t* data, size_t blocks) {
    // Both routines give the same chaining words, so the choice made on each call cannot change a
    // digest.
    if (detail::SHA1HardwareAvailable()) detail::SHA1BlocksHardware(state, data, blocks);
    else detail::SHA1BlocksPortable(state, data, blocks);
}

// The 16-word in_ array doubles as the 64-byte partial block, addressed byte by byte.
uint8_t* BlockBytes(TSHA1Context& ctx) { return reinterpret_cast<uint8_t*>(ctx.in_.data()); }
} // namespace

void SHA1Init(TSHA1Context& ctx) {
    ctx.buf = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    ctx.bytes[0] = ctx.bytes[1] = 0;
}

void SHA1Update(TSHA1Context& ctx, const void* data, size_t length) {
    auto p = static_cast<const uint8_t*>(data);
    // The low 6 bits of the byte count are the number of bytes already waiting in the partial
    // block.
    size_t used = ctx.bytes[0] & 63;
    uint64_t total = (uint64_t(ctx.bytes[1]) << 32 | ctx.bytes[0]) + length;
    ctx.bytes[0] = uint32_t(total);
    ctx.bytes[1] = uint32_t(total >> 32);
    if (used) {
        size_t take = std::min(length, 64 - used);
        std::memcpy(BlockBytes(ctx) + used, p, take);
        p += take;
        length -= take;
        // The data is still short of a whole block, so it stays buffered and the call ends.
        if (used + take < 64) return;
        Blocks(ctx.buf.data(), BlockBytes(ctx), 1);
    }
    if (length >= 64) {
        Blocks(ctx.buf.data(), p, length / 64);
        p += length / 64 * 64;
        length %= 64;
    }
    // The tail of fewer than 64 bytes always starts at the block's first byte, because either no
    // partial block existed or it was just processed.
    if (length) std::memcpy(BlockBytes(ctx), p, length);
}

void SHA1Final(TSHA1Context& ctx, TSHA1Digest& digest) {
    // The length in bits is taken before padding and is stored big-endian in the last 8 bytes of
    // the final block.
    uint64_t bits = (uint64_t(ctx.bytes[1]) << 32 | ctx.bytes[0]) << 3;
    size_t used = ctx.bytes[0] & 63;
    uint8_t* block = BlockBytes(ctx);
    block[used++] = 0x80;
    // With 56 to 63 bytes used there is no room for the length after the 0x80 marker; for example,
    // at 60 bytes used the marker goes at byte 60, the rest is zeroed and processed, and the
    // length goes into a fresh block.
    if (used > 56) {
        std::memset(block + used, 0, 64 - used);
        Blocks(ctx.buf.data(), block, 1);
        used = 0;
    }
    std::memset(block + used, 0, 56 - used);
    for (int i = 0; i < 8; ++i) block[56 + i] = uint8_t(bits >> (56 - 8 * i));
    Blocks(ctx.buf.data(), block, 1);
    // Each chaining word is written big-endian: digest byte i is taken from word i / 4, most
    // significant byte first.
    for (int i = 0; i < 20; ++i) digest[size_t(i)] = uint8_t(ctx.buf[size_t(i / 4)] >> (24 - 8 * (i % 4)));
    ctx = TSHA1Context{};
}

void SHA1Buf(const void* data, size_t length, TSHA1Digest& digest) {
    TSHA1Context ctx;
    SHA1Init(ctx);
    SHA1Update(ctx, data, length);
    SHA1Final(ctx, digest);
}

bool SHA1DigestsEqual(const TSHA1Digest& a, const TSHA1Digest& b) { return a == b; }

std::string SHA1DigestToHexString(const TSHA1Digest& digest) {
    static const char hex[] = "0123456789abcdef";
    std::string s(40, '0');
    for (size_t i = 0; i < 20; ++i) {
        s[2 * i] = hex[digest[i] >> 4];
        s[2 * i + 1] = hex[digest[i] & 15];
    }
    return s;
}

void HashString(std::string_view text, TSHA1Digest& digest) { SHA1Buf(text.data(), text.size(), digest); }

std::string SHA1_Hex(std::string_view text) {
    TSHA1Digest d;
    HashString(text, d);
    return SHA1DigestToHexString(d);
}

std::string SHA1_64(std::string_view text8) {
    // This is the RFC 4648 order, where upper-case letters come first.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    TSHA1Digest d;
    HashString(Cp1252ToUtf8(text8), d);
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (uint8_t byte : d) {
        acc = acc << 8 | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(acc >> bits) & 63];
        }
    }
    // 160 bits give 26 full characters with 4 bits left over, which are padded with zeros into a
    // 27th character.
    if (bits) out += alphabet[(acc << (6 - bits)) & 63];
    return out;
}

} // namespace kv

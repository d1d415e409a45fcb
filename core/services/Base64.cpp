/*
 * Converts bytes to and from the radix-64 text through a bit accumulator: Encode64 emits one
 * character for every 6 bits it gathers, and Decode64 emits one byte for every 8. Both use one
 * alphabet and a reverse table built at compile time.
 */
#include "services/Base64.hpp"

#include <array>
#include <cstdint>

namespace kv {

namespace {
constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

constexpr std::array<int8_t, 256> MakeValues() {
    std::array<int8_t, 256> v{};
    // Every byte outside the alphabet maps to -1, which Decode64 takes as the end of the text.
    for (auto& x : v) x = -1;
    for (int i = 0; i < 64; ++i) v[uint8_t(kAlphabet[i])] = int8_t(i);
    return v;
}
constexpr auto kValues = MakeValues();
} // namespace

std::string Encode64(std::string_view bytes) {
    std::string out;
    // Four characters per three bytes, rounded up; for example, 2 bytes give (8 + 2) / 3 = 3
    // characters, the exact output size.
    out.reserve((bytes.size() * 4 + 2) / 3);
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(acc >> bits) & 63];
        }
    }
    // One byte 0x41 leaves the 2 bits 01, which are shifted to 010000 = 16, so the text is "GG".
    if (bits) out += kAlphabet[(acc << (6 - bits)) & 63];
    return out;
}

std::string Decode64(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : text) {
        int v = kValues[c];
        if (v < 0) break;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        // A single if is enough, because each character adds only 6 bits, so at most one byte is
        // complete after each character.
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

} // namespace kv

/*
 * Encodes three bytes at a time into four characters of the standard alphabet, padding a short
 * last group with '='. Decodes by shifting six bits per character into an accumulator and emitting
 * each completed byte.
 */
#include "remote/RpcBase64.hpp"

#include "base/KvException.hpp"

namespace kv {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
} // namespace

std::string RpcBase64Encode(std::string_view Bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 5 bytes give (5+2)/3*4 = 8.
    out.reserve((Bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= Bytes.size(); i += 3) {
        unsigned n = (unsigned char)Bytes[i] << 16 | (unsigned char)Bytes[i + 1] << 8 | (unsigned char)Bytes[i + 2];
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    std::size_t rest = Bytes.size() - i;
    if (rest) {
        // One leftover byte gives two characters plus "==" and two give three plus "=": "M"
        // encodes as "TQ==".
        unsigned n = (unsigned char)Bytes[i] << 16 | (rest == 2 ? (unsigned char)Bytes[i + 1] << 8 : 0);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::string RpcBase64Decode(std::string_view Text) {
    std::string out;
    out.reserve(Text.size() / 4 * 3);
    unsigned acc = 0;
    int bits = 0, pad = 0;
    for (unsigned char c : Text) {
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
        if (c == '=') { ++pad; continue; }
        int v = Value(c);
        // Any character outside the alphabet is rejected, and so is any data character after an
        // '='.
        if (v < 0 || pad) throw Exception("Base64 inválido");
        acc = acc << 6 | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Only the low bits still pending matter; older bits in acc are masked off by the
            // shift and the 0xFF.
            out += char(acc >> bits & 0xFF);
        }
    }
    // Leftover bits must be the zero filler of a padded or unpadded final group.
    if (bits >= 6 || pad > 2 || (acc & ((1u << bits) - 1)) != 0) throw Exception("Base64 inválido");
    return out;
}

} // namespace kv

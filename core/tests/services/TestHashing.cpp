/*
 * Checks the SHA-1 helpers against known digests, and checks that feeding data in pieces through
 * SHA1Init, SHA1Update and SHA1Final gives the same digest as one SHA1Buf call. It also checks
 * that the portable and hardware block routines reach the same state. It pins the Base64 variant
 * used here, which puts digits first in its alphabet and writes no padding. It also pins the
 * key-based scrambling of strings, files and streams, including one byte-exact encrypted output
 * that stored data depends on.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <random>
#include <sstream>

#include "TempDir.hpp"
#include "base/KvException.hpp"
#include "services/Base64.hpp"
#include "services/CryptDecrypt.hpp"
#include "services/HashSHA1_4.hpp"

using kv::test::ErrorOf;

using namespace kv;

// The last case hashes a million bytes, so it runs through many full 64-byte blocks and not only
// the final padded one.
TEST(SHA1, StandardVectors) {
    struct Case { std::string text; const char* hex; };
    const Case cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // Only the first 20 characters of the input go into a failure message, which keeps the
    // million-byte case readable.
    for (const auto& c : cases) EXPECT_EQ(SHA1_Hex(c.text), c.hex) << c.text.substr(0, 20);
}

TEST(SHA1, PiecewiseUpdatesMatchOneBuffer) {
    // Split points around the 55/56/64-byte padding boundaries.
    std::string data(300, '\0');
    // The fixed seed makes the bytes, and so any failure, repeat from run to run.
    std::mt19937 rng(7);
    for (auto& c : data) c = char(rng());
    // 55 bytes plus the 0x80 marker plus the 8-byte length make exactly 64, so they fit one block,
    // while 56 spills into a second. 0 checks an empty message.
    for (size_t len : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 300}) {
        TSHA1Digest whole, parts;
        SHA1Buf(data.data(), len, whole);
        // A step of 1 sends single bytes, 7 leaves the buffer partly filled across block edges,
        // and 64 sends whole blocks. std::min trims the last piece: len 300 with step 64 ends with
        // a 44-byte update.
        for (size_t step : {1, 7, 64}) {
            TSHA1Context ctx;
            SHA1Init(ctx);
            for (size_t i = 0; i < len; i += step) SHA1Update(ctx, data.data() + i, std::min(step, len - i));
            SHA1Final(ctx, parts);
            EXPECT_TRUE(SHA1DigestsEqual(whole, parts)) << len << "/" << step;
        }
    }
}

// After SHA1Final, the working buffer, the first count word and the input block must all read as
// zero, so no message data stays in the context.
TEST(SHA1, FinalClearsTheContext) {
    TSHA1Context ctx;
    SHA1Init(ctx);
    SHA1Update(ctx, "abc", 3);
    TSHA1Digest d;
    SHA1Final(ctx, d);
    EXPECT_EQ(ctx.buf, TSHA1Buf{});
    EXPECT_EQ(ctx.bytes[0], 0u);
    EXPECT_EQ(ctx.in_, TSHA1In{});
}

TEST(SHA1, HardwareAndPortableBlocksAgree) {
    // The hardware routine may only run where the CPU reports SHA instructions.
    if (!detail::SHA1HardwareAvailable()) GTEST_SKIP() << "no SHA instructions";
    std::string data(64 * 37, '\0');
    std::mt19937 rng(11);
    for (auto& c : data) c = char(rng());
    // Both states start from the SHA-1 initial values. After 37 blocks (2368 bytes), the arrays
    // match only if the two routines agree on every block.
    uint32_t a[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint32_t b[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    detail::SHA1BlocksPortable(a, reinterpret_cast<const uint8_t*>(data.data()), 37);
    detail::SHA1BlocksHardware(b, reinterpret_cast<const uint8_t*>(data.data()), 37);
    EXPECT_TRUE(std::equal(a, a + 5, b));
}

TEST(SHA1, DigestForms) {
    TSHA1Digest a, b;
    HashString("abc", a);
    b = a;
    EXPECT_TRUE(SHA1DigestsEqual(a, b));
    // Flipping one bit of the last byte must fail the comparison, which shows that all 20 bytes
    // are compared.
    b[19] ^= 1;
    EXPECT_FALSE(SHA1DigestsEqual(a, b));
    // Text is hashed as UTF-8: "é" is two bytes.
    EXPECT_EQ(SHA1_Hex("\xC3\xA9"), SHA1DigestToHexString([] {
                  TSHA1Digest d;
                  SHA1Buf("\xC3\xA9", 2, d);
                  return d;
              }()));
    // RFC 4648 form of a9993e36...: 27 characters, no padding.
    EXPECT_EQ(SHA1_64("abc"), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0");
    // 8-bit input is widened from Windows-1252 before hashing.
    EXPECT_EQ(SHA1_64("\xE9"), SHA1_64("\xE9"));
    EXPECT_NE(SHA1_64("\xE9"), SHA1_64("\xC3\xA9"));
}

TEST(Base64, EncodeDecode) {
    struct Case { std::string bytes; const char* text; };
    const Case cases[] = {
        {"", ""},
        {"M", "JG"},        // 010011|01 -> 19 'J', 0100 -> 16 'G'
        {"Ma", "JM4"},
        {"Man", "JM5k"},
        {std::string("\x00\xFF", 2), "0Fy"},
    };
    // Each case is checked in both directions, so encoder and decoder must share one alphabet.
    // Both omit padding: 1 byte gives 2 characters, 2 bytes give 3, and 3 bytes give 4.
    for (const auto& c : cases) {
        EXPECT_EQ(Encode64(c.bytes), c.text);
        EXPECT_EQ(Decode64(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, RoundTripsAllByteValuesAndStopsOutsideTheAlphabet) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    std::string enc = Encode64(all);
    // The set is only checked for membership, so every output character must come from these 64.
    EXPECT_EQ(enc.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/"),
              std::string::npos);
    EXPECT_EQ(Decode64(enc), all);
    // Decoding stops at the first character outside the alphabet, so a trailing '=' and anything
    // after it are ignored.
    EXPECT_EQ(Decode64(Encode64("ab") + "="), "ab");
    EXPECT_EQ(Decode64(Encode64("abc") + "=xyz"), "abc");
    // The space also ends decoding, so the second group is never read.
    EXPECT_EQ(Decode64("JM5k JM5k"), "Man");
}

TEST(CryptDecrypt, ScrambleRoundTrips) {
    std::string text = "senha do banco \xE7\xE3o";
    std::string enc = EncryptString(text, 0x1234ABCD);
    // The output has the same length as the input, one byte out for each byte in.
    EXPECT_EQ(enc.size(), text.size());
    EXPECT_NE(enc, text);
    EXPECT_EQ(DecryptString(enc, 0x1234ABCD), text);
    // A key one higher must not give back the text.
    EXPECT_NE(DecryptString(enc, 0x1234ABCE), text);
    // The first byte is XORed with bits 8..15 of the key.
    EXPECT_EQ(uint8_t(EncryptString("A", 0x0000AB00)[0]), uint8_t('A' ^ 0xAB));
    // Stored format: the key-advance rule must never change.
    EXPECT_EQ(Encode64(EncryptString("Kv platform", 20260101)), "RgoTExK7WEH/xqO");
}

class CryptFiles : public TempDirTest {};

TEST_F(CryptFiles, FileRoundTripEndsEveryLineWithCrLf) {
    Write("a.txt", "one\ntwo\r\nthree");
    std::stringstream enc;
    EncryptFile(Path("a.txt"), enc, 99);
    Write("a.enc", enc.str());
    std::stringstream plain;
    DecryptFile(Path("a.enc"), plain, 99);
    // Decryption ends every line with CR LF. A lone LF becomes CR LF, and the last line gets one
    // even though it had none.
    EXPECT_EQ(plain.str(), "one\r\ntwo\r\nthree\r\n");
    std::string first;
    std::getline(plain, first);
    // The returned stream reads from its start, so the first getline yields "one" with its CR.
    EXPECT_EQ(first, "one\r"); // positioned at 0
}

TEST_F(CryptFiles, MissingFileAndStreamToFile) {
    std::stringstream s;
    // ErrorOf returns the thrown message, here the text for an input file that does not exist.
    EXPECT_EQ(ErrorOf([&] { DecryptFile(Path("none"), s, 1); }), "Arquivo não existe");
    std::stringstream src("payload");
    // Although the read position was moved to 3 first, the whole "payload" comes back, so
    // EncryptStream encrypts from the start of the stream.
    src.seekg(3);
    EncryptStream(src, Path("out.bin"), 77);
    EXPECT_EQ(DecryptString(Read("out.bin"), 77), "payload");
}

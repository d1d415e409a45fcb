/*
 * Tests the zlib-based compression helpers. Stream forms must round-trip, emit standard zlib data
 * that plain uncompress reads, and honour the documented stream positions. Damaged data, truncated
 * data and an output limit must raise Exception. The file forms round-trip and leave no target
 * behind on failure.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <zlib.h>

#include "KvTestSupport.hpp"
#include "TempDir.hpp"
#include "base/KvException.hpp"
#include "services/CompactDescompact.hpp"

using namespace kv;
using kv::test::ErrorOf;

namespace {
// A fixed seed gives the same text every run. Drawing from only ten characters keeps it
// compressible.
std::string Sample(size_t n) {
    std::string s(n, '\0');
    std::mt19937 rng(3);
    for (auto& c : s) c = "abcdefgh \n"[rng() % 10];
    return s;
}
} // namespace

TEST(Compression, StreamsRoundTripAndFollowPositions) {
    // The sizes cover empty input, one byte, and inputs spanning many internal buffers.
    for (size_t n : {size_t(0), size_t(1), size_t(1025), size_t(200000)}) {
        std::string data = Sample(n);
        std::stringstream src(data), packed;
        src.seekg(std::streamoff(n / 2)); // compression always starts at 0
        packed << "HDR";                   // and writes at the target's position
        CompactToStream(src, packed);
        // Skips the three "HDR" bytes written before compressing, leaving only the zlib data.
        std::string z = packed.str().substr(3);
        ASSERT_GE(z.size(), 2u);
        EXPECT_EQ(uint8_t(z[0]), 0x78) << "zlib header";
        EXPECT_EQ(uint8_t(z[1]), 0xDA) << "level 9";
        // A standard zlib reader reads it.
        std::string check(n, '\0');
        // len starts as the buffer capacity and uncompress sets it to the bytes produced.
        uLongf len = uLongf(n);
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(check.data()), &len,
                             reinterpret_cast<const Bytef*>(z.data()), uLong(z.size())),
                  Z_OK);
        EXPECT_EQ(check, data);

        packed.seekg(3); // decompression reads from the source's position
        std::stringstream out;
        out << "XY";
        DescompactToStream(packed, out);
        // The output stream's read position is 0, so a caller can read it from the start.
        EXPECT_EQ(out.tellg(), 0); // positioned at 0 afterwards
        EXPECT_EQ(out.str(), "XY" + data);
    }
}

TEST(Compression, DamagedOrTruncatedDataRaises) {
    // Damaged data has byte 10 altered, truncated data keeps only the first half. Plain text and
    // an empty string round out the invalid inputs.
    std::string z = CompactBytes(Sample(5000));
    std::string damaged = z;
    damaged[10] ^= 0x55;
    std::string truncated = z.substr(0, z.size() / 2);
    for (const std::string& bad : {damaged, truncated, std::string("not zlib"), std::string()}) {
        EXPECT_THROW(DescompactBytes(bad), Exception) << bad.size();
    }
    // Only the truncated case has its message checked; the EXPECT_THROW above already requires it
    // to throw.
    try {
        DescompactBytes(truncated);
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Dados compactados incompletos");
    }
}

TEST(Compression, OutputLimitStopsInflation) {
    // 1 << 20 is 1048576 zero bytes.
    std::string zeros(1 << 20, '\0'); // 1 MiB packs into about 1 KiB
    std::string z = CompactBytes(zeros);
    EXPECT_EQ(DescompactBytes(z, zeros.size()), zeros);
    // With a limit of 1000 bytes, inflation stops and the message names the limit.
    EXPECT_EQ(ErrorOf([&] { DescompactBytes(z, 1000); }), "Dados descompactados excedem 1000 bytes");
}

class CompressionFiles : public TempDirTest {};

TEST_F(CompressionFiles, FileFormsRoundTrip) {
    std::string data = Sample(70000);
    Write("a.txt", data);
    CompactFile(Path("a.txt"), Path("a.z"));
    DescompactFile(Path("a.z"), Path("b.txt"));
    EXPECT_EQ(Read("b.txt"), data);

    std::stringstream out;
    DescompactFileToStream(Path("a.z"), out);
    EXPECT_EQ(out.str(), data);

    std::stringstream src(data);
    CompactToFile(src, Path("c.z"));
    std::ifstream z(Path("c.z"), std::ios::binary);
    DescompactStreamToFile(z, Path("c.txt"));
    EXPECT_EQ(Read("c.txt"), data);
}

TEST_F(CompressionFiles, BadInputLeavesTheTargetUntouched) {
    Write("bad.z", "this is not compressed");
    Write("target.txt", "previous");
    EXPECT_THROW(DescompactFile(Path("bad.z"), Path("target.txt")), Exception);
    EXPECT_EQ(Read("target.txt"), "previous");
    EXPECT_THROW(CompactFile(Path("missing.txt"), Path("new.z")), Exception);
    // The listing shows that neither the failed decompression nor the missing source left new.z or
    // any other file behind.
    EXPECT_EQ(Names(), (std::vector<std::string>{"bad.z", "target.txt"}));
}

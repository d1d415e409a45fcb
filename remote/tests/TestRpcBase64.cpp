/*
 * Checks RpcBase64Encode and RpcBase64Decode against short known vectors, and round-trips all 256
 * byte values at lengths 250 through 256 to cover every padding remainder. Decoding must skip
 * CR/LF, and it must throw kv::Exception on stray characters, misplaced padding and malformed
 * lengths.
 */
#include <gtest/gtest.h>

#include "remote/RpcBase64.hpp"
#include "base/KvException.hpp"

namespace {

TEST(RpcBase64, KnownVectorsAndEveryByte) {
    struct Case {
        std::string Bytes, Text;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(kv::RpcBase64Encode(c.Bytes), c.Text);
        EXPECT_EQ(kv::RpcBase64Decode(c.Text), c.Bytes);
    }
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    for (std::size_t n = 250; n <= 256; ++n) EXPECT_EQ(kv::RpcBase64Decode(kv::RpcBase64Encode(all.substr(0, n))), all.substr(0, n));
    EXPECT_EQ(kv::RpcBase64Decode("Zm9v\r\nYmFy"), "foobar");
}

TEST(RpcBase64, RefusesWhatIsNotBase64) {
    for (const char* bad : {"Zm9v!", "Zg=a", "Z", "Zh==", "Zm9vY==="})
        EXPECT_THROW(kv::RpcBase64Decode(bad), kv::Exception) << bad;
}

} // namespace

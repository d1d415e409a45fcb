#include <gtest/gtest.h>

#include "KvTestSupport.hpp"
#include "updater/PackageTrust.hpp"

using namespace kv;
using kv::test::ErrorOf;

TEST(PackageTrust, SignatureCoversExactlyTheSignedBytes) {
    auto keys = NewPublisherKeyPair();
    auto other = NewPublisherKeyPair();
    std::string data = "descricao compactada";
    std::string sig = SignPackageDescription(data, keys.PrivateKey);
    TPublisherKey key = ParsePublisherKey(keys.PublicKey);
    EXPECT_TRUE(VerifyPackageDescription(data, sig + "\n", key));
    EXPECT_FALSE(VerifyPackageDescription(data + " ", sig, key));
    EXPECT_FALSE(VerifyPackageDescription(data, sig, ParsePublisherKey(other.PublicKey)));
    EXPECT_FALSE(VerifyPackageDescription(data, sig.substr(2), key));
    EXPECT_FALSE(VerifyPackageDescription(data, "", key));
    // libsodium's 64-byte secret key signs the same way as its seed.
    EXPECT_TRUE(VerifyPackageDescription(data, SignPackageDescription(data, keys.PrivateKey + keys.PublicKey), key));
}

TEST(PackageTrust, MalformedKeysAreRefused) {
    for (const std::string& bad : {std::string(), std::string("zz"), std::string(63, 'a'), std::string(64, 'g')}) {
        EXPECT_EQ(ErrorOf([&] { ParsePublisherKey(bad); }), "Chave pública do publicador inválida") << bad;
        EXPECT_EQ(ErrorOf([&] { SignPackageDescription("x", bad); }), "Chave privada inválida") << bad;
    }
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(PackageTrust, ADigestInPiecesIsTheDigestOfTheWhole) {
    std::string data(100000, 'x');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 31);
    TSha256 sha;
    for (std::size_t at = 0; at < data.size(); at += 4093) sha.Update(std::string_view(data).substr(at, 4093));
    EXPECT_EQ(sha.HexDigest(), Sha256Hex(data));
}

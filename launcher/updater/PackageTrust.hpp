#pragma once
// Trust in published packages: the publisher signs each package description
// (the ".xml.z" file exactly as published) with Ed25519, and each description
// names the SHA-256 and size of every file. The signature travels beside the
// description as "<description>.sig": the signature's 128 hexadecimal digits.
// Safe to use from several threads.
#include <array>
#include <string>
#include <string_view>

namespace kv {

inline constexpr std::string_view kSignatureSuffix = ".sig";

using TPublisherKey = std::array<unsigned char, 32>;

// 64 hexadecimal digits; anything else raises "Chave pública do publicador inválida".
TPublisherKey ParsePublisherKey(std::string_view AHex);

// A new key pair: the public key and the private key's 32-byte seed, both in hexadecimal.
struct TPublisherKeyPair {
    std::string PublicKey;
    std::string PrivateKey;
};
TPublisherKeyPair NewPublisherKeyPair();

// The signature of the bytes in hexadecimal. The private key is the hexadecimal
// seed (64 digits) or secret key (128 digits) as NewPublisherKeyPair and libsodium
// write them; surrounding blanks are ignored. A bad key raises "Chave privada inválida".
std::string SignPackageDescription(std::string_view AData, std::string_view APrivateKey);

// True only for a well-formed signature (blanks around it ignored) of exactly these bytes.
bool VerifyPackageDescription(std::string_view AData, std::string_view ASignature, const TPublisherKey& AKey);

class TKvPackage;
// A description must name every file safely (a plain file name, a confined folder)
// and give its size and SHA-256; raises the refusal that names the item.
void CheckPackageDescription(const TKvPackage& APackage);

// 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view AData);

// The SHA-256 of bytes that arrive in pieces, so a large file is never held whole.
// One object per thread.
class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;
    void Update(std::string_view AData);
    // Of everything given so far, as Sha256Hex writes it; the object is then spent.
    std::string HexDigest();

private:
    struct Impl;
    Impl* fImpl;
};

} // namespace kv

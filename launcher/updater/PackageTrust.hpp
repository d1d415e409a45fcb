#pragma once
// Trust in published packages: the publisher signs each package description with
// Ed25519, and each description names the SHA-256 and size of every file. The signed
// bytes are the package's name (its path below the channel folder, "Nucleo" or
// "Nucleo/Relatorios"), its channel ("App" or "AppTest") and its version, then the
// ".xml.z" file exactly as published: a description cannot be offered under another
// name or channel, nor its version changed. The signature travels beside the
// description as "<description>.sig", lines of Name=Value:
//
//   Name=Nucleo
//   Channel=App
//   Version=2.1
//   Signature=<128 hexadecimal digits>
//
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

inline constexpr std::string_view kChannelApp = "App";
inline constexpr std::string_view kChannelTest = "AppTest";

// What a signature binds besides the description's bytes.
struct TSignedPackage {
    std::string Name;    // the package's path below the channel folder
    std::string Channel; // kChannelApp or kChannelTest
    std::string Version;
};

// The ".sig" file of a signed description.
struct TSignatureFile {
    TSignedPackage Package;
    std::string Signature; // hexadecimal
    std::string Text() const;
    // Raises "Arquivo de assinatura inválido: ..." for a malformed file.
    static TSignatureFile Parse(std::string_view AText);
};

// The signature file of these bytes under APackage. The private key is the hexadecimal
// seed (64 digits) or secret key (128 digits) as NewPublisherKeyPair and libsodium
// write them; surrounding blanks are ignored. A bad key raises "Chave privada inválida";
// a name, channel or version that cannot be signed raises its refusal.
TSignatureFile SignPackageDescription(const TSignedPackage& APackage, std::string_view AData,
                                      std::string_view APrivateKey);

// True only for a well-formed signature of exactly these bytes under APackage.
bool VerifyPackageDescription(const TSignedPackage& APackage, std::string_view AData, std::string_view ASignature,
                              const TPublisherKey& AKey);

// A version is dotted numbers: "2", "2.1", "2.1.10".
bool IsPackageVersion(std::string_view AVersion);
// <0, 0 or >0 as A is older than, the same as or newer than B ("2.10" is newer than "2.9";
// missing parts count as 0). Both must be versions.
int ComparePackageVersions(std::string_view A, std::string_view B);

// The description as published, read strictly: every attribute of the package and of its
// items must be one the launcher knows (a misspelt "Sise=" or "Destination=" is refused, not
// ignored), and every item must give its Name, Size, SHA256 and Environment. Raises the
// refusal that names the attribute or item.
void CheckDescriptionXml(std::string_view AXml);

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

#include "updater/PackageTrust.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <vector>

#include "base/KvException.hpp"
#include "dataobjects/PackageRecords.hpp"
#include "services/ConfinedPath.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

void InitSodium() {
    if (sodium_init() < 0) throw Exception("Não foi possível iniciar a biblioteca de criptografia");
}

// Exactly ASize bytes from hexadecimal digits, or false.
bool FromHex(std::string_view AHex, size_t ASize, std::vector<unsigned char>& AOut) {
    AOut.assign(ASize, 0);
    size_t len = 0;
    return AHex.size() == ASize * 2 &&
           sodium_hex2bin(AOut.data(), ASize, AHex.data(), AHex.size(), nullptr, &len, nullptr) == 0 && len == ASize;
}

std::string ToHex(const unsigned char* AData, size_t ASize) {
    std::string hex(ASize * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), AData, ASize);
    hex.pop_back();
    return hex;
}

} // namespace

TPublisherKey ParsePublisherKey(std::string_view AHex) {
    std::vector<unsigned char> bytes;
    if (!FromHex(Trim(AHex), crypto_sign_PUBLICKEYBYTES, bytes))
        throw Exception("Chave pública do publicador inválida");
    TPublisherKey key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

TPublisherKeyPair NewPublisherKeyPair() {
    InitSodium();
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    TPublisherKeyPair pair{ToHex(pk, sizeof pk), ToHex(sk, crypto_sign_SEEDBYTES)};
    sodium_memzero(sk, sizeof sk);
    return pair;
}

std::string SignPackageDescription(std::string_view AData, std::string_view APrivateKey) {
    InitSodium();
    std::string text = Trim(APrivateKey);
    std::vector<unsigned char> bytes;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    if (FromHex(text, crypto_sign_SEEDBYTES, bytes)) {
        crypto_sign_seed_keypair(pk, sk, bytes.data());
    } else if (FromHex(text, crypto_sign_SECRETKEYBYTES, bytes)) {
        std::copy(bytes.begin(), bytes.end(), sk);
    } else {
        sodium_memzero(text.data(), text.size());
        throw Exception("Chave privada inválida");
    }
    sodium_memzero(bytes.data(), bytes.size());
    sodium_memzero(text.data(), text.size());
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(AData.data()), AData.size(), sk);
    sodium_memzero(sk, sizeof sk);
    return ToHex(sig, sizeof sig);
}

bool VerifyPackageDescription(std::string_view AData, std::string_view ASignature, const TPublisherKey& AKey) {
    InitSodium();
    std::vector<unsigned char> sig;
    if (!FromHex(Trim(ASignature), crypto_sign_BYTES, sig)) return false;
    return crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(AData.data()),
                                       AData.size(), AKey.data()) == 0;
}

void CheckPackageDescription(const TKvPackage& APackage) {
    ConfinedPath(APackage.Folder, "Pasta do pacote");
    if (!APackage.Items) return;
    for (const auto& item : *APackage.Items) {
        if (item->Name.empty() || item->Name.find_first_of("/\\") != std::string::npos || item->Name == "." ||
            item->Name == "..")
            throw Exception("Nome de arquivo recusado: \"" + item->Name + "\"");
        std::vector<unsigned char> digest;
        if (item->Size < 0 || !FromHex(item->SHA256, crypto_hash_sha256_BYTES, digest))
            throw Exception("Arquivo sem tamanho ou resumo SHA-256 na descrição: \"" + item->Name + "\"");
        std::string macro = LowerCase(Trim(item->DestinationFolder));
        if (macro != "{sys}" && macro != "{fb}") ConfinedPath(item->DestinationFolder, "Pasta de destino");
    }
}

// OpenSSL's SHA-256 uses the processor's SHA extensions: several times libsodium's speed.
struct TSha256::Impl {
    EVP_MD_CTX* Ctx = EVP_MD_CTX_new();
};

TSha256::TSha256() : fImpl(new Impl) {
    if (!fImpl->Ctx || !EVP_DigestInit_ex(fImpl->Ctx, EVP_sha256(), nullptr)) {
        EVP_MD_CTX_free(fImpl->Ctx);
        delete fImpl;
        throw Exception("Falha ao calcular o resumo SHA-256");
    }
}

TSha256::~TSha256() {
    EVP_MD_CTX_free(fImpl->Ctx);
    delete fImpl;
}

void TSha256::Update(std::string_view AData) {
    if (!EVP_DigestUpdate(fImpl->Ctx, AData.data(), AData.size())) throw Exception("Falha ao calcular o resumo SHA-256");
}

std::string TSha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_DigestFinal_ex(fImpl->Ctx, digest, &len)) throw Exception("Falha ao calcular o resumo SHA-256");
    return ToHex(digest, len);
}

std::string Sha256Hex(std::string_view AData) {
    TSha256 sha;
    sha.Update(AData);
    return sha.HexDigest();
}

} // namespace kv

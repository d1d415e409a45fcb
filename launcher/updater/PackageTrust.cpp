/*
 * Implements trust in package descriptions: Ed25519 key pairs, signing and verification through
 * libsodium, hexadecimal encoding, version checks and comparison, strict checks of description XML
 * and of loaded descriptions, and SHA-256 through OpenSSL. Signing and verifying both build their
 * message with SignedBytes from the bound name, channel and version followed by the exact
 * compressed bytes, so a signature verifies only under identical fields and bytes. Signature files
 * round-trip through Text and Parse. Functions that make keys, sign or verify call InitSodium
 * first, and secret key material in local buffers is wiped with sodium_memzero before returning.
 */
#include "updater/PackageTrust.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <charconv>
#include <pugixml.hpp>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "base/KvException.hpp"
#include "dataobjects/PackageRecords.hpp"
#include "services/ConfinedPath.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

// sodium_init returns 0 on first success and 1 when already initialised; only a negative result is
// a failure, so calling it before each use costs nothing.
void InitSodium() {
    if (sodium_init() < 0) throw Exception("Não foi possível iniciar a biblioteca de criptografia");
}

// Exactly ASize bytes from hexadecimal digits, or false.
bool FromHex(std::string_view AHex, size_t ASize, std::vector<unsigned char>& AOut) {
    // The output is sized first so it holds ASize bytes even on failure; the size test refuses
    // short, long or odd input (63 digits for a 32-byte key fail there), and len == ASize refuses
    // a decode that consumed fewer digits.
    AOut.assign(ASize, 0);
    size_t len = 0;
    return AHex.size() == ASize * 2 &&
           sodium_hex2bin(AOut.data(), ASize, AHex.data(), AHex.size(), nullptr, &len, nullptr) == 0 && len == ASize;
}

std::string ToHex(const unsigned char* AData, size_t ASize) {
    // sodium_bin2hex writes a terminating NUL, so the buffer takes one extra byte that pop_back
    // removes; 32 bytes give 64 lower-case digits.
    std::string hex(ASize * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), AData, ASize);
    hex.pop_back();
    return hex;
}

} // namespace

// Blanks around the key are trimmed; exactly crypto_sign_PUBLICKEYBYTES (32) bytes, that is 64
// digits, are accepted.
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
    // libsodium's Ed25519 secret key is the 32-byte seed followed by the public key, so its first
    // crypto_sign_SEEDBYTES bytes are the seed, which SignPackageDescription expands back with
    // crypto_sign_seed_keypair.
    TPublisherKeyPair pair{ToHex(pk, sizeof pk), ToHex(sk, crypto_sign_SEEDBYTES)};
    sodium_memzero(sk, sizeof sk);
    return pair;
}

namespace {

// Refuses what could not be read back from a signature file or could blur the signed text.
void CheckSignedPackage(const TSignedPackage& APackage) {
    // ConfinedPath raises for a name that is not a confined relative path; line breaks are refused
    // because they would add lines to the signed text and to the signature file that Parse reads
    // line by line.
    ConfinedPath(APackage.Name, "Nome de pacote");
    if (APackage.Name.empty() || APackage.Name.find_first_of("\r\n\\") != std::string::npos)
        throw Exception("Nome de pacote recusado: \"" + APackage.Name + "\"");
    if (APackage.Channel != kChannelApp && APackage.Channel != kChannelTest)
        throw Exception("Canal recusado: \"" + APackage.Channel + "\" (App ou AppTest)");
    if (!IsPackageVersion(APackage.Version))
        throw Exception("Versão de pacote inválida: \"" + APackage.Version + "\"");
}

// The bytes signed: the bound fields, a blank line, the description.
std::string SignedBytes(const TSignedPackage& APackage, std::string_view AData) {
    // Each bound field sits on its own line after a fixed tag, and a blank line ends the header,
    // so the message splits into fields and description one way only.
    std::string text = "KvPackage\nName=" + APackage.Name + "\nChannel=" + APackage.Channel +
                       "\nVersion=" + APackage.Version + "\n\n";
    text.append(AData);
    return text;
}

} // namespace

// The fields are written in a fixed order, but Parse accepts them in any order; the trailing
// newline is trimmed away when read back.
std::string TSignatureFile::Text() const {
    return "Name=" + Package.Name + "\nChannel=" + Package.Channel + "\nVersion=" + Package.Version +
           "\nSignature=" + Signature + "\n";
}

TSignatureFile TSignatureFile::Parse(std::string_view AText) {
    TSignatureFile f;
    // Each known key points at the field it fills, so one lookup both validates the key and says
    // where its value goes.
    std::map<std::string, std::string*> fields{{"Name", &f.Package.Name},
                                               {"Channel", &f.Package.Channel},
                                               {"Version", &f.Package.Version},
                                               {"Signature", &f.Signature}};
    // A key seen twice is refused instead of letting the later line overwrite the earlier one.
    std::set<std::string> seen;
    std::istringstream in{std::string(AText)};
    std::string line;
    while (std::getline(in, line)) {
        // Trimming makes CRLF lines and surrounding blanks read the same; blank lines are skipped.
        line = Trim(line);
        if (line.empty()) continue;
        size_t eq = line.find('=');
        // A line without '=' keeps the whole line as key only so the refusal can name it; it is
        // refused below either way. Everything after the first '=' is the value.
        std::string key = eq == std::string::npos ? line : line.substr(0, eq);
        auto it = fields.find(key);
        if (eq == std::string::npos || it == fields.end() || !seen.insert(key).second)
            throw Exception("Arquivo de assinatura inválido: linha \"" + line + "\"");
        *it->second = line.substr(eq + 1);
    }
    // All four fields must appear exactly once: a file without Signature= fails here even if every
    // line read was valid.
    if (seen.size() != fields.size()) throw Exception("Arquivo de assinatura inválido: faltam campos");
    return f;
}

TSignatureFile SignPackageDescription(const TSignedPackage& APackage, std::string_view AData,
                                      std::string_view APrivateKey) {
    // The bound fields are checked before the key is read, so a bad name, channel or version
    // raises its own refusal even with a good key.
    CheckSignedPackage(APackage);
    InitSodium();
    std::string text = Trim(APrivateKey);
    std::vector<unsigned char> bytes;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    // A 64-digit key is a seed expanded to the full secret key; a 128-digit key is copied as the
    // libsodium secret key itself. Each FromHex call reassigns bytes to its own size.
    if (FromHex(text, crypto_sign_SEEDBYTES, bytes)) {
        crypto_sign_seed_keypair(pk, sk, bytes.data());
    } else if (FromHex(text, crypto_sign_SECRETKEYBYTES, bytes)) {
        std::copy(bytes.begin(), bytes.end(), sk);
    } else {
        // The trimmed key copy is wiped before throwing, since the exception leaves this function.
        sodium_memzero(text.data(), text.size());
        throw Exception("Chave privada inválida");
    }
    sodium_memzero(bytes.data(), bytes.size());
    sodium_memzero(text.data(), text.size());
    std::string message = SignedBytes(APackage, AData);
    unsigned char sig[crypto_sign_BYTES];
    // A detached signature of crypto_sign_BYTES (64) bytes over the whole message, written as 128
    // digits.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    sodium_memzero(sk, sizeof sk);
    return {APackage, ToHex(sig, sizeof sig)};
}

bool VerifyPackageDescription(const TSignedPackage& APackage, std::string_view AData, std::string_view ASignature,
                              const TPublisherKey& AKey) {
    InitSodium();
    std::vector<unsigned char> sig;
    // A signature that is not exactly 128 hexadecimal digits after trimming gives false, not an
    // exception.
    if (!FromHex(Trim(ASignature), crypto_sign_BYTES, sig)) return false;
    // The message is rebuilt from the caller's fields, not from the signature file, so a different
    // name, channel or version makes the check fail.
    std::string message = SignedBytes(APackage, AData);
    return crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), AKey.data()) == 0;
}

// Up to 64 characters of digits and single dots, beginning and ending with a digit: digit tells
// whether the current part has one yet, so "2..1", ".2" and "2." are refused and "2.1.10"
// accepted.
bool IsPackageVersion(std::string_view AVersion) {
    if (AVersion.empty() || AVersion.size() > 64) return false;
    bool digit = false;
    for (char c : AVersion) {
        if (c >= '0' && c <= '9') digit = true;
        else if (c == '.' && digit) digit = false;
        else return false;
    }
    return digit;
}

int ComparePackageVersions(std::string_view A, std::string_view B) {
    // next takes one dot-separated part off the front of its argument; an exhausted version yields
    // "0", so "2" equals "2.0".
    auto next = [](std::string_view& AText) {
        // Leading zeros and long numbers compare by value: trim zeros, then by length and text.
        size_t dot = AText.find('.');
        std::string_view part = AText.substr(0, dot);
        AText = dot == std::string_view::npos ? std::string_view() : AText.substr(dot + 1);
        while (part.size() > 1 && part[0] == '0') part.remove_prefix(1);
        return part.empty() ? std::string_view("0") : part;
    };
    while (!A.empty() || !B.empty()) {
        std::string_view a = next(A), b = next(B);
        // After trimming, a longer part is the larger number: "10" beats "9" by length alone, so
        // parts of any length compare without converting.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        // Parts of equal length compare as text, which for digit strings is numeric order.
        if (int c = a.compare(b)) return c < 0 ? -1 : 1;
    }
    return 0;
}

namespace {

// The attributes of a published description; anything else is a mistake of its author.
const std::set<std::string, std::less<>> kPackageAttributes{"Name", "Version", "Descricao", "Folder", "ResourceItem",
                                                            "xmlns"};
const std::set<std::string, std::less<>> kItemAttributes{"Name",       "DestinationFolder", "MajorVersion",
                                                         "MinorVersion", "Environment",     "ModuleClassName",
                                                         "Date",       "Size",              "SHA1",
                                                         "SHA256"};
const char* const kRequiredItemAttributes[] = {"Name", "Size", "SHA256", "Environment"};

// The transparent std::less<> lets count take the attribute's const char* without building a
// std::string.
void CheckAttributes(pugi::xml_node ANode, const std::set<std::string, std::less<>>& AKnown, const std::string& AWhere) {
    for (pugi::xml_attribute a : ANode.attributes())
        if (!AKnown.count(a.name()))
            throw Exception("Atributo desconhecido \"" + std::string(a.name()) + "\" em " + AWhere);
}

} // namespace

void CheckDescriptionXml(std::string_view AXml) {
    pugi::xml_document doc;
    // Read as UTF-8 with pugixml's default options; a buffer pugixml cannot parse raises.
    if (!doc.load_buffer(AXml.data(), AXml.size(), pugi::parse_default, pugi::encoding_utf8))
        throw Exception("Descrição de pacote ilegível");
    pugi::xml_node root = doc.document_element();
    // The root element must be TKvPackage; its Name attribute only labels later refusals and is
    // not checked here.
    if (std::string_view(root.name()) != "TKvPackage") throw Exception("Descrição de pacote sem o elemento TKvPackage");
    std::string where = "TKvPackage \"" + std::string(root.attribute("Name").value()) + "\"";
    CheckAttributes(root, kPackageAttributes, where);
    if (!IsPackageVersion(root.attribute("Version").value()))
        throw Exception("Descrição sem versão (Version) válida: " + where);
    // Only TKvPackageItem children are examined; for each, unknown attributes are refused first,
    // then the required ones.
    for (pugi::xml_node item : root.children("TKvPackageItem")) {
        std::string itemWhere = "TKvPackageItem \"" + std::string(item.attribute("Name").value()) + "\"";
        CheckAttributes(item, kItemAttributes, itemWhere);
        for (const char* name : kRequiredItemAttributes)
            if (!item.attribute(name))
                throw Exception("Atributo " + std::string(name) + " ausente em " + itemWhere);
        std::string_view env = item.attribute("Environment").value();
        // Environment must be exactly "0", "1" or "2": " 1" or "01" are refused.
        if (env != "0" && env != "1" && env != "2")
            throw Exception("Environment inválido em " + itemWhere + " (0 cliente, 1 servidor, 2 ambos)");
    }
}

void CheckPackageDescription(const TKvPackage& APackage) {
    ConfinedPath(APackage.Folder, "Pasta do pacote");
    // A description with no item list passes once its folder is confined.
    if (!APackage.Items) return;
    for (const auto& item : *APackage.Items) {
        // An item name must be one path element: no slash of either kind, and not "." or "..".
        if (item->Name.empty() || item->Name.find_first_of("/\\") != std::string::npos || item->Name == "." ||
            item->Name == "..")
            throw Exception("Nome de arquivo recusado: \"" + item->Name + "\"");
        std::vector<unsigned char> digest;
        // A negative Size or a SHA256 that is not exactly 64 hexadecimal digits is refused; the
        // decoded digest itself is not kept.
        if (item->Size < 0 || !FromHex(item->SHA256, crypto_hash_sha256_BYTES, digest))
            throw Exception("Arquivo sem tamanho ou resumo SHA-256 na descrição: \"" + item->Name + "\"");
        // The macros {sys} and {fb}, in any case and with surrounding blanks, are exempt from
        // confinement; any other destination must be a confined relative path.
        std::string macro = LowerCase(Trim(item->DestinationFolder));
        if (macro != "{sys}" && macro != "{fb}") ConfinedPath(item->DestinationFolder, "Pasta de destino");
    }
}

// OpenSSL's SHA-256 uses the processor's SHA extensions: several times libsodium's speed.
struct TSha256::Impl {
    // EVP_MD_CTX_new gives null when allocation fails; the constructor tests for it.
    EVP_MD_CTX* Ctx = EVP_MD_CTX_new();
};

TSha256::TSha256() : fImpl(new Impl) {
    // The constructor frees what it made itself because a destructor does not run for an object
    // whose constructor throws; EVP_MD_CTX_free accepts null.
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
    // The context is finalised and not reinitialised, which is why the object is spent after one
    // digest.
    if (!EVP_DigestFinal_ex(fImpl->Ctx, digest, &len)) throw Exception("Falha ao calcular o resumo SHA-256");
    // For SHA-256 len is 32, giving 64 lower-case digits.
    return ToHex(digest, len);
}

std::string Sha256Hex(std::string_view AData) {
    TSha256 sha;
    sha.Update(AData);
    return sha.HexDigest();
}

} // namespace kv

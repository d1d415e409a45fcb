/*
 * Computes SHA-256 fingerprints of X.509 certificates as colon-separated uppercase hex, compares
 * fingerprints regardless of case and separators, and builds a self-signed P-256 certificate with
 * its private key. CertificateFingerprint reads a PEM file and hands the parsed certificate to
 * X509Fingerprint, which the client's TLS check also calls directly. MakeSelfSignedCertificate
 * signs in memory, turns key and certificate into PEM text through PemOf, and writes both with
 * WriteFileAtomic. EServerCertificate carries the seen and pinned fingerprints of a refused
 * server.
 */
#include "remote/TlsCertificate.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>

#include "remote/detail/CertificateDigest.hpp"
#include "services/KvFiles.hpp"

namespace kv {

namespace {

// Deleter that calls the given OpenSSL free function, so every handle below is released when an
// exception leaves early.
template <class T, void (*Free)(T*)>
struct TFree {
    void operator()(T* p) const { Free(p); }
};
using TX509 = std::unique_ptr<X509, TFree<X509, X509_free>>;
using TKey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;
using TBio = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;

// Drops every non-hex character and upper-cases the rest: "ab:cd" and "AB CD" both become "ABCD".
std::string Normalized(const std::string& A) {
    std::string s;
    for (char c : A)
        if (std::isxdigit(static_cast<unsigned char>(c))) s += char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool IsIpAddress(const std::string& AName) {
    // Sixteen bytes hold an IPv6 address, the larger of the two forms inet_pton may write.
    unsigned char buf[16];
    return inet_pton(AF_INET, AName.c_str(), buf) == 1 || inet_pton(AF_INET6, AName.c_str(), buf) == 1;
}

// Runs a PEM writer into a memory BIO and copies out its bytes; a writer result other than 1
// raises.
std::string PemOf(const std::function<int(BIO*)>& AWrite) {
    TBio bio(BIO_new(BIO_s_mem()));
    if (!bio || AWrite(bio.get()) != 1) throw Exception("Falha ao gerar o certificado TLS");
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, std::size_t(n));
}

} // namespace

std::string CertificateFingerprint(const std::string& APemFile) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(APemFile.c_str(), "r"), &std::fclose);
    TX509 cert(f ? PEM_read_X509(f.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert) throw Exception("Certificado TLS ilegível: " + APemFile);
    return X509Fingerprint(cert.get());
}

// Each digest byte becomes two hex digits, with ':' between bytes: 32 bytes give 64 digits and 31
// colons, the 95 characters.
std::string X509Fingerprint(X509* ACert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    X509_digest(ACert, EVP_sha256(), md, &n);
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (unsigned i = 0; i < n; ++i) {
        if (i) s += ':';
        s += hex[md[i] >> 4];
        s += hex[md[i] & 15];
    }
    return s;
}

bool SameFingerprint(const std::string& A, const std::string& B) {
    std::string a = Normalized(A);
    // Only A is checked for emptiness; an empty B normalizes to "" and cannot equal a non-empty a.
    return !a.empty() && a == Normalized(B);
}

void MakeSelfSignedCertificate(const std::string& ACertFile, const std::string& AKeyFile,
                               const std::vector<std::string>& ANames) {
    TKey key(EVP_EC_gen("P-256"));
    TX509 x(X509_new());
    if (!key || !x || ANames.empty()) throw Exception("Falha ao gerar o certificado TLS " + ACertFile);
    // The value 2 selects X.509 version 3, which the extensions added below require.
    X509_set_version(x.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial positive when read as a DER INTEGER.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get()));
    BN_free(bn);
    // Starting an hour back lets a client whose clock lags by up to an hour accept the certificate
    // at once; 366-day years cover ten years including leap days.
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 10L * 366 * 24 * 3600);
    X509_set_pubkey(x.get(), key.get());
    X509_NAME* name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(ANames.front().c_str()),
                               -1, -1, 0);
    // Issuer set to the subject is what makes it self-signed.
    X509_set_issuer_name(x.get(), name);
    std::string alt;
    // Names that parse as IPv4 or IPv6 become IP entries, others DNS: {"srv", an IP a} yields
    // "DNS:srv,IP:a".
    for (const auto& n : ANames) alt += (alt.empty() ? "" : ",") + std::string(IsIpAddress(n) ? "IP:" : "DNS:") + n;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x.get(), x.get(), nullptr, nullptr, 0);
    // Its own authority: a client may name this very file as its CA file.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, alt.c_str()}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext) throw Exception("Nome inválido para o certificado TLS: " + alt);
        X509_add_ext(x.get(), ext, -1);
        // X509_add_ext stores a copy, so each pass frees its own extension.
        X509_EXTENSION_free(ext);
    }
    if (!X509_sign(x.get(), key.get(), EVP_sha256())) throw Exception("Falha ao assinar o certificado TLS " + ACertFile);
    // The key first: a certificate on disk always has its key beside it.
    WriteFileAtomic(AKeyFile, PemOf([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); }), 0600);
    WriteFileAtomic(ACertFile, PemOf([&](BIO* b) { return PEM_write_bio_X509(b, x.get()); }), 0644);
}

EServerCertificate::EServerCertificate(const std::string& AServer, std::string ASeen, std::string APinned)
    : Exception(APinned.empty()
                    ? "O servidor " + AServer + " apresentou um certificado ainda não confirmado (SHA-256 " + ASeen + ")."
                    : "O certificado do servidor " + AServer + " mudou e a conexão foi recusada.\nConfirmado: SHA-256 " +
                          APinned + "\nApresentado: SHA-256 " + ASeen +
                          "\nSe o administrador não trocou o certificado, outro computador pode estar se passando pelo servidor."),
      fSeen(std::move(ASeen)), fPinned(std::move(APinned)) {}

} // namespace kv

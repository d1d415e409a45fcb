// wss: the server presents a throwaway certificate made here; the client checks it against its CA.
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>

#include "RpcTestKit.hpp"

using kv::test::ErrorOf;

using namespace kvtest;
namespace fs = std::filesystem;

namespace {

// A self-signed certificate for localhost and 127.0.0.1 with its key, as PEM files.
void MakeCertificate(const fs::path& Cert, const fs::path& Key) {
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(x, pkey, EVP_sha256());
    FILE* f = std::fopen(Cert.c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(Key.c_str(), "w");
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    EVP_PKEY_free(pkey);
}

class RpcTls : public ::testing::Test {
protected:
    void SetUp() override {
        fDir = fs::temp_directory_path() / ("kvremote-tls-" + std::to_string(::getpid()));
        fs::create_directories(fDir);
        MakeCertificate(fDir / "server.pem", fDir / "server.key");
        MakeCertificate(fDir / "other.pem", fDir / "other.key");
        auto s = FastSettings();
        s.CertificateFile = (fDir / "server.pem").string();
        s.PrivateKeyFile = (fDir / "server.key").string();
        fServer = StartServer(std::make_shared<TProbe>(), s);
    }
    void TearDown() override {
        fServer.reset();
        fs::remove_all(fDir);
    }
    fs::path fDir;
    std::unique_ptr<kv::TRpcServer> fServer;
};

TEST_F(RpcTls, ClientTrustsOnlyTheConfiguredAuthority) {
    struct Case {
        const char* Host;
        const char* Ca;
        bool UseTls;
        bool Connects;
    } cases[] = {
        {"127.0.0.1", "server.pem", true, true},
        {"localhost", "server.pem", true, true},
        {"127.0.0.1", "other.pem", true, false},   // another authority
        {"127.0.0.1", "", false, false},           // plain WebSocket to a TLS server
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Host) + " " + c.Ca);
        auto settings = ClientFor(*fServer);
        settings.Host = c.Host;
        settings.UseTls = c.UseTls;
        if (*c.Ca) settings.CaFile = (fDir / c.Ca).string();
        settings.ConnectTimeout = std::chrono::seconds(3);
        kv::TRpcClient client(settings);
        if (c.Connects) {
            client.Connect();
            client.Login("ana", "segredo", "c1", "cs");
            EXPECT_EQ(client.Call("Test.Echo", "wss"), json::value("wss"));
        } else {
            EXPECT_THROW(client.Connect(), kv::Exception);
        }
    }
    EXPECT_TRUE(WaitUntil([&] { return fServer->SessionCount() == 0; }));
}

TEST(RpcTlsSettings, MissingCertificateFileIsAClearError) {
    auto s = FastSettings();
    s.CertificateFile = "/nonexistent/server.pem";
    s.PrivateKeyFile = "/nonexistent/server.key";
    kv::TRpcServer server(s, {});
    std::string err = ErrorOf([&] { server.Start(); });
    EXPECT_NE(err.find("/nonexistent/server.pem"), std::string::npos) << err;
}

} // namespace

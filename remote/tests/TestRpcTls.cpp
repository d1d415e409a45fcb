// wss: the server presents a throwaway certificate made here; the client checks it against its CA
// or by the fingerprint pinned for it.
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <filesystem>

#include "RpcTestKit.hpp"
#include "remote/TlsCertificate.hpp"

using kv::test::ErrorOf;

using namespace kvtest;
namespace fs = std::filesystem;

namespace {

class RpcTls : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent test runs from sharing a directory; TearDown removes it.
        fDir = fs::temp_directory_path() / ("kvremote-tls-" + std::to_string(::getpid()));
        fs::create_directories(fDir);
        // Creates two independent self-signed certificates, each naming both localhost and
        // 127.0.0.1. The server presents the first one, and the second stands for a foreign
        // authority in the failing cases.
        for (const char* name : {"server", "other"})
            kv::MakeSelfSignedCertificate((fDir / name).string() + ".pem", (fDir / name).string() + ".key",
                                          {"localhost", "127.0.0.1"});
        auto s = FastSettings();
        s.CertificateFile = (fDir / "server.pem").string();
        s.PrivateKeyFile = (fDir / "server.key").string();
        // Setting both files makes the server listen with TLS.
        fServer = StartServer(std::make_shared<TProbe>(), s);
    }
    void TearDown() override {
        // Stops the server before the files it was started with are deleted.
        fServer.reset();
        fs::remove_all(fDir);
    }
    fs::path fDir;
    std::unique_ptr<kv::TRpcServer> fServer;
};

// Each certificate is self-signed, so passing it as the CA file is enough to trust it, and both
// host names pass because the certificate names both. A plain WebSocket to the TLS port must make
// Connect raise.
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
        // Bounds each failing case to 3 s.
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
    // Refused handshakes must leave no sessions behind on the server.
    EXPECT_TRUE(WaitUntil([&] { return fServer->SessionCount() == 0; }));
}

// Without a CA file only the pinned certificate is taken, whatever authority signed it; the
// refusal names what was presented (and what was pinned), and nothing of the login is sent.
TEST_F(RpcTls, ClientTrustsOnlyThePinnedCertificate) {
    // The fingerprints read from the PEM files are the reference for what the client sees in the
    // handshake.
    std::string server = kv::CertificateFingerprint((fDir / "server.pem").string());
    std::string other = kv::CertificateFingerprint((fDir / "other.pem").string());
    ASSERT_NE(server, other);
    std::string lowerNoColons;
    // The pin must still match in lower case without colons, so the client compares pins in one
    // normalised form.
    for (char c : server)
        if (c != ':') lowerNoColons += char(std::tolower(c));
    struct Case {
        const char* Name;
        std::string Pin;
        bool Connects;
    } cases[] = {
        {"right pin", server, true},
        {"right pin written otherwise", lowerNoColons, true},
        {"first contact", "", false},
        {"changed certificate", other, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto settings = ClientFor(*fServer);
        settings.UseTls = true;
        // No CaFile is set, so the pin alone decides.
        settings.PinnedSha256 = c.Pin;
        kv::TRpcClient client(settings);
        if (c.Connects) {
            client.Connect();
            client.Login("ana", "segredo", "c1", "cs");
            EXPECT_EQ(client.Call("Test.Echo", "pin"), json::value("pin"));
            continue;
        }
        try {
            client.Connect();
            ADD_FAILURE() << "connected";
        } catch (const kv::EServerCertificate& e) {
            // Seen carries the presented fingerprint even on a first contact, when Pinned is
            // empty.
            EXPECT_EQ(e.Seen(), server);
            EXPECT_EQ(e.Pinned(), c.Pin);
            std::string text = e.what();
            EXPECT_NE(text.find(server), std::string::npos) << text;
            // An empty pin is found in any string, so the text is checked for it only when one was
            // set.
            if (!c.Pin.empty()) {
                EXPECT_NE(text.find(c.Pin), std::string::npos) << text;
            }
        }
    }
    EXPECT_TRUE(WaitUntil([&] { return fServer->SessionCount() == 0; }));
}

TEST(RpcTlsSettings, MissingCertificateFileIsAClearError) {
    auto s = FastSettings();
    s.CertificateFile = "/nonexistent/server.pem";
    s.PrivateKeyFile = "/nonexistent/server.key";
    // An empty authenticator is enough, because Start fails before any login could use it.
    kv::TRpcServer server(s, {});
    std::string err = ErrorOf([&] { server.Start(); });
    EXPECT_NE(err.find("/nonexistent/server.pem"), std::string::npos) << err;
}

} // namespace

#pragma once
// The update server's FTP client over libcurl: login, folder checks and binary
// retrieval into memory with a per-block monitor. Explicit TLS (AUTH TLS, PROT P)
// is required unless the settings ask for plain FTP.
//
// One control connection serves the whole run (a fresh one per file costs a login,
// a TLS handshake and, on a busy server, connects that wait 200 ms). libcurl 7.88
// can sleep a full second on a reused connection when a passive-mode reply arrives
// early (27 s instead of 1.2 s for 200 small files here), so requests are driven
// with a short poll instead (bench/updater). Not safe for use from several threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kv {

struct TFtpAccount {
    std::string User;
    std::string Password;
    std::string HomeDir; // below the server's root; "/"-separated
};

struct TFtpServerSettings {
    std::string Host;
    uint16_t Port = 21;
    bool PlainFtp = false; // true only when the installation's settings say so
    std::string CaFile;    // certificates trusted for the server; empty: the system's
    TFtpAccount Primary;
    TFtpAccount Alternative;
    long ConnectTimeoutSeconds = 15;
    long StallTimeoutSeconds = 60; // a transfer slower than 1 byte/s for this long fails
};

class TFtpClient {
public:
    explicit TFtpClient(TFtpServerSettings ASettings);
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    // Logs in with the account and checks its home folder: false when the server
    // refuses the login; other failures raise "Falha FTP: <reason>". The account
    // that logged in is used from then on.
    bool Login(const TFtpAccount& AAccount);
    // Whether the folder (absolute, "/"-separated) exists on the server.
    bool FolderExists(const std::string& APath);

    enum class TFetch { Ok, Missing };
    // Called for every block received with the bytes received so far and the
    // file's size on the server (0 when unknown); false stops the transfer.
    using TOnBlock = std::function<bool(uint64_t AReceived, uint64_t ASize)>;
    // Retrieves the file (absolute, "/"-separated) into AData. Missing when the
    // server has no such file; a file larger than AMaxBytes, a stopped transfer
    // or another failure raises (EAbort when the monitor stopped it).
    TFetch Retrieve(const std::string& APath, uint64_t AMaxBytes, std::string& AData, const TOnBlock& AOnBlock);

    // The last failure's text (libcurl's and the server's reply), for the log.
    const std::string& LastError() const { return fLastError; }

private:
    struct TImpl;
    std::unique_ptr<TImpl> fImpl;
    std::string fLastError;
};

} // namespace kv

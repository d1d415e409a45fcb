#pragma once
// The running server's backups of its embedded databases, for the operator. An embedded
// database admits one process, and the server keeps its databases open while it serves; so
// `kvtool db backup` asks the server, through the socket KvMainServer.sock of the installation,
// and the server's own engine makes the backup (verified by a trial restore, named only once
// verified, in the installation's backup/ like the launcher's).
//
// Requests are lines: "backup" (the installation's database) or "backup ID" (a tenant's).
// Answers: progress lines starting with two blanks, then "ok FILE" or "erro MESSAGE". Only the
// server's own user (or root) is served: the socket is 0600 and the peer's credentials are
// checked. One request at a time.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace kv {

inline constexpr const char* kBackupSocketFile = "KvMainServer.sock";

class TBackupSocket {
public:
    // Listens at once; a socket that cannot be made is logged and the server serves without it.
    TBackupSocket(std::filesystem::path AServerDir, std::function<void(const std::string&)> ALog);
    // Stops listening after the request being served, then removes the socket.
    ~TBackupSocket();
    TBackupSocket(const TBackupSocket&) = delete;
    TBackupSocket& operator=(const TBackupSocket&) = delete;

private:
    void Serve();
    void Answer(int AFd);

    std::filesystem::path fDir;
    std::function<void(const std::string&)> fLog;
    int fListen = -1;
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

} // namespace kv

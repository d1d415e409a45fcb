/*
 * Serves backup requests on a Unix-domain socket in the server folder from one thread started by
 * the constructor. Connections are handled one at a time: the peer's user is checked, a single
 * request line is read with a time limit, and an in-process backup runs while its progress detail
 * is sent back. The destructor sets fStop, which the polling loop checks between waits.
 */
#include "BackupSocket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "db/ConnConf.hpp"
#include "dbmaint/BackupRestore.hpp"
#include "modules/CustomServerModule.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

void Send(int AFd, const std::string& ALine) {
    // CR and LF become spaces, so each message stays one protocol line and the client can split on
    // newline.
    std::string text = ReplaceAll(ReplaceAll(ALine, "\r", " "), "\n", " ") + "\n";
    ::send(AFd, text.data(), text.size(), MSG_NOSIGNAL);   // a peer that left is no error of ours
}

// The request line, within a few seconds: a peer that sends nothing does not hold the socket.
std::string ReadRequest(int AFd) {
    std::string line;
    char c;
    while (line.size() < 256) {
        pollfd p{AFd, POLLIN, 0};
        // Reads one byte at a time until newline, 5 s of silence, a closed peer, an error or 256
        // bytes; a longer line is cut and its rest is never read.
        if (::poll(&p, 1, 5000) <= 0 || ::recv(AFd, &c, 1, 0) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

} // namespace

TBackupSocket::TBackupSocket(fs::path AServerDir, std::function<void(const std::string&)> ALog)
    : fDir(std::move(AServerDir)), fLog(std::move(ALog)) {
    fs::path file = fDir / kBackupSocketFile;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path also needs room for the terminating NUL, so a path of exactly its size is refused
    // too.
    if (file.string().size() >= sizeof addr.sun_path) {
        fLog("Backups pelo servidor indisponíveis: caminho longo demais para " + file.string());
        return;
    }
    std::strcpy(addr.sun_path, file.c_str());
    // The server holds the installation's lock: a socket there is a dead server's.
    struct stat st{};
    // lstat does not follow a symlink, and only a socket is removed; any other file at that name
    // makes bind fail and is logged.
    if (::lstat(file.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(file.c_str());
    fListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The chmod follows bind, which creates the file; 0600 limits connecting to the owner and
    // root.
    if (fListen < 0 || ::bind(fListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(file.c_str(), 0600) != 0 || ::listen(fListen, 4) != 0) {
        fLog("Backups pelo servidor indisponíveis: " + file.string() + ": " + std::strerror(errno));
        if (fListen >= 0) ::close(fListen);
        // -1 marks the object as idle, so the destructor neither joins nor unlinks.
        fListen = -1;
        return;
    }
    // Started last, once fListen is valid, because Serve reads it.
    fThread = std::thread([this] { Serve(); });
}

TBackupSocket::~TBackupSocket() {
    if (fListen < 0) return;
    fStop = true;
    // The join waits for the request being answered plus at most one 200 ms poll.
    fThread.join();
    ::close(fListen);
    ::unlink((fDir / kBackupSocketFile).c_str());
}

void TBackupSocket::Serve() {
    while (!fStop) {
        pollfd p{fListen, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        int fd = ::accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && (peer.uid == ::geteuid() || peer.uid == 0))
            Answer(fd);
        else
            Send(fd, "erro Usuário não autorizado");
        ::close(fd);
    }
}

void TBackupSocket::Answer(int AFd) {
    std::string request = Trim(ReadRequest(AFd));
    // "backups" or "backupX" are refused, because only the bare word or the word and a blank
    // match.
    if (request != "backup" && !request.starts_with("backup ")) return Send(AFd, "erro Pedido desconhecido");
    // "backup" gives "" (the installation's database); "backup  abc " gives "abc".
    std::string customer = Trim(request.substr(6));
    try {
        db::TFbConnectParams database =
            customer.empty() ? InstallationConnectParams(fDir)
                             : TenantConnectParams(fDir, fDir / TKvCustomServerModule::GetCustomerDir(customer));
        if (!database.IsEmbedded())
            return Send(AFd, "erro O banco de dados está num servidor Firebird: o kvtool faz o backup diretamente");
        TBackupSettings settings;
        settings.Folder = fDir / "backup";
        settings.InProcess = true;
        fs::path file = NewBackupFileName(database.Database, settings);
        // Only detail lines go to the peer, each with two leading blanks; the bool parameter is
        // left untouched.
        BackupDataBase([&](std::string_view ALine, int ACode, bool&) {
                           if (ACode == kProgressDetail) Send(AFd, "  " + std::string(ALine));
                       },
                       database, file, settings);
        // Pruning runs only after a successful backup; an exception skips it.
        PruneBackups(database.Database, settings);
        fLog("Backup verificado de " + database.Database + " pedido pelo operador: " + file.string());
        Send(AFd, "ok " + file.string());
    } catch (const std::exception& e) {
        fLog(std::string("Backup pedido pelo operador falhou: ") + e.what());
        Send(AFd, std::string("erro ") + e.what());
    }
}

} // namespace kv

// KvMainServer: serves the installation's modules to remote clients until SIGTERM or SIGINT, or
// builds the database of the installation (or of one tenant under CustomersDB) from the
// installed module plug-ins. The options are in ServerCommandLine.cpp.
#include <signal.h>

#include <iostream>

#include "BackupSocket.hpp"
#include "InstallDatabase.hpp"
#include "MainServer.hpp"
#include "ServerCommandLine.hpp"
#include "db/ConnConf.hpp"
#include "db/FbConnection.hpp"
#include "services/InstanceLock.hpp"
#include "services/KvFiles.hpp"

namespace {

// A folder without the installation's settings file is refused before anything is made in it.
bool HoldsSettings(const std::filesystem::path& ADir, const char* AFile) {
    if (std::filesystem::is_regular_file(ADir / AFile)) return true;
    std::cerr << "KvMainServer: " << ADir.string() << " não é uma instalação: falta " << AFile
              << " (use --dir INSTALACAO; --help mostra as opções)" << std::endl;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    kv::TServerCommandLine cmd;
    try {
        cmd = kv::ParseServerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "KvMainServer: " << e.what() << "\n\n" << kv::kServerUsage;
        return 2;
    }
    if (cmd.Action == kv::TServerCommandLine::caHelp) {
        std::cout << kv::kServerUsage;
        return 0;
    }
    if (cmd.Action == kv::TServerCommandLine::caVersion) {
        std::cout << "KvMainServer " << KV_VERSION << std::endl;
        return 0;
    }
    const std::filesystem::path& dir = cmd.Dir;
    const std::filesystem::path& portFile = cmd.PortFile;
    const std::string& customer = cmd.Customer;
    bool createDatabase = cmd.Action == kv::TServerCommandLine::caCreateDatabase;
    if (!HoldsSettings(dir, createDatabase ? "conn.conf" : "KvMainServer.conf")) return 1;
    if (createDatabase) {
        try {
            auto settings = kv::TMainServerSettings::Load(dir);
            kv::TKvCustomServerModule::SetServerDir(settings.ServerDir);
            kv::db::SetFirebirdLockDir((settings.ServerDir / "lock").string());
            std::filesystem::create_directories(settings.ServerDir / "lock");
            // conn.conf names the database and its login: a path (relative to the installation)
            // or a server's "host/port:path" with User_Name and Password.
            auto db = kv::InstallationConnectParams(settings.ServerDir);
            if (!customer.empty()) {
                auto folder = settings.ServerDir / kv::TKvCustomServerModule::GetCustomerDir(customer);
                std::filesystem::create_directories(folder);
                db.Database = (folder / "Kv.FDB").string();
            }
            std::filesystem::path admin = kv::EnsureAdministrator(settings.ServerDir);
            kv::CreateInstallationDatabase(db, settings.ModulesDir, settings.ServerDir);
            std::cout << "Banco de dados criado: " << db.Database << std::endl;
            if (!admin.empty()) std::cout << "Administrador da nova instalação: veja " << admin.string() << std::endl;
            return 0;
        } catch (const std::exception& e) {
            std::cerr << "KvMainServer: " << e.what() << std::endl;
            return 1;
        }
    }
    // The signals are taken by sigwait below, never by a thread of the server.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    try {
        // One server per installation; the main launcher holds this lock while it works.
        // The launcher that ran this server hands over the lock it holds.
        kv::TInstanceLock lock;
        std::string lockFile = (std::filesystem::absolute(dir) / "KvMainServer.lock").string();
        if (!lock.TakeOver(lockFile) && !lock.TryLock(lockFile)) {
            std::cerr << "KvMainServer: O servidor já está em execução" << std::endl;
            return 1;
        }
        kv::TMainServer server(kv::TMainServerSettings::Load(dir));
        server.Start();
        kv::TBackupSocket backups(std::filesystem::absolute(dir), [&server](const std::string& ALine) { server.Log(ALine); });
        std::cout << "KvMainServer escutando na porta " << server.Port() << std::endl;
        if (!portFile.empty()) kv::WriteFileAtomic(portFile.string(), std::to_string(server.Port()) + "\n", 0644);
        int sig = 0;
        sigwait(&stop, &sig);
        server.Log(std::string("Sinal recebido: ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
        server.Stop();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "KvMainServer: " << e.what() << std::endl;
        return 1;
    }
}

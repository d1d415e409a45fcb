// KvClientLauncher: logs in to the application server, brings the client's files up to date
// from it and starts KvMainClient with the login.
// Usage: KvClientLauncher [--dir CLIENT_FOLDER]
//   The folder (default: the current one) holds conn.conf, SystemInfo.xml, KvMainClient and
//   KvClientLauncher.conf, whose DefaultUser= names the login of a first start.
#include <QApplication>
#include <QMessageBox>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "clientlauncher/ClientLauncher.hpp"
#include "clientlauncher/ClientStart.hpp"
#include "services/KvFiles.hpp"

namespace fs = std::filesystem;

namespace {

std::string DefaultUser(const fs::path& ADir) {
    fs::path file = ADir / "KvClientLauncher.conf";
    if (!fs::exists(file)) return {};
    std::istringstream in(kv::ReadFile(file.string()));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("DefaultUser=", 0) == 0) return line.substr(12);
    return {};
}

} // namespace

int main(int argc, char** argv) {
    // A new copy fetched by the last run replaces this one before anything else.
    if (std::string why = kv::ApplyNewLauncher(argv); !why.empty())
        std::cerr << "KvClientLauncher: nova versão não aplicada: " << why << std::endl;
    fs::path dir = fs::current_path();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) {
            dir = fs::absolute(argv[++i]);
        } else {
            std::cerr << "Uso: KvClientLauncher [--dir PASTA]\n";
            return 2;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Login - Velmora"));
    try {
        kv::TClientLauncher launcher(dir, DefaultUser(dir));
        if (!launcher.Login()) return 1;
        if (!launcher.UpdatePackages()) return 1;
        launcher.StartClient();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Login - Velmora"), QString::fromStdString(e.what()));
        return 1;
    }
    return 0;
}

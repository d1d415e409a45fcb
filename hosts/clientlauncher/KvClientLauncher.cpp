// KvClientLauncher: logs in to the application server, brings the client's files up to date
// from it and starts KvMainClient with the login.
// The options: kUsage below (KvClientLauncher --help).
#include <QApplication>
#include <QMessageBox>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "clientlauncher/ClientLauncher.hpp"
#include "clientlauncher/ClientStart.hpp"
#include "services/Display.hpp"
#include "services/KvFiles.hpp"

namespace fs = std::filesystem;

namespace {

// Returns the rest of the first line starting with 'DefaultUser=' in KvClientLauncher.conf, e.g.
// 'DefaultUser=maria' gives 'maria'; a missing file or line gives an empty name.
std::string DefaultUser(const fs::path& ADir) {
    fs::path file = ADir / "KvClientLauncher.conf";
    if (!fs::exists(file)) return {};
    std::istringstream in(kv::ReadFile(file.string()));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("DefaultUser=", 0) == 0) return line.substr(12);
    return {};
}

} // namespace

constexpr const char* kUsage =
    "uso: KvClientLauncher [--dir PASTA]\n"
    "     KvClientLauncher --help | --version\n"
    "\n"
    "Entra no servidor de aplicação, atualiza os arquivos do cliente a partir dele e inicia o\n"
    "KvMainClient com o login.\n"
    "  --dir PASTA  pasta do cliente (padrão: a pasta atual), com conn.conf, SystemInfo.xml,\n"
    "               KvMainClient e KvClientLauncher.conf (DefaultUser= o login da primeira vez)\n";

int main(int argc, char** argv) {
    fs::path dir = fs::current_path();
    // Options are handled in order: '--dir X --help' prints the usage, but '--x --help' exits with
    // status 2 at --x; a --dir without a value counts as unknown.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::cout << kUsage;
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::cout << "KvClientLauncher " << KV_VERSION << std::endl;
            return 0;
        }
        if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) {
            // A relative folder is made absolute against the current directory at start.
            dir = fs::absolute(argv[++i]);
        } else {
            std::cerr << "KvClientLauncher: opção desconhecida: " << argv[i] << "\n\n" << kUsage;
            return 2;
        }
    }
    // A new copy fetched by the last run replaces this one before anything else.
    if (std::string why = kv::ApplyNewLauncher(argv); !why.empty())
        std::cerr << "KvClientLauncher: nova versão não aplicada: " << why << std::endl;
    // Checked after the launcher update, so a new launcher copy is applied even when no display is
    // present.
    if (!kv::DisplayAvailable()) {
        std::cerr << "KvClientLauncher: nenhuma tela disponível (DISPLAY)" << std::endl;
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Login - Velmora"));
    try {
        // Login, update and client start run in that order; a false from either of the first two
        // ends with status 1 without starting the client, and any exception shows a message box
        // and gives status 1.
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

// KvMainClient: the desktop client. Logs in to the application server and offers the actions of
// the client modules of the installation.
// Usage: KvMainClient [--dir INSTALLATION] [--host HOST] [--port PORT] --user USER [--customer ID]
//                     [--ca CERTIFICATE | --fingerprint SHA256]
//   The password comes on standard input (first line; the customer's password on the second),
//   never on the command line, where every user of the machine could read it. The server is
//   trusted as ServerTrust.hpp says.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "MainClientWindow.hpp"
#include "ServerTrust.hpp"
#include "module/ClientModuleLoader.hpp"
#include "proxy/KvClientClasses.hpp"
#include "proxy/SessionWorker.hpp"
#include "services/Display.hpp"
#include "settings/IniFile.hpp"
#include "style/ClientStyle.hpp"

namespace fs = std::filesystem;

namespace {

// Dir, Host and Port hold the values used when their option is absent; User starts empty so
// ParseArgs can require it.
struct TArgs {
    fs::path Dir = fs::current_path();
    std::string Host = "127.0.0.1";
    int Port = 211;
    std::string User;
    std::string Customer;
    std::string CaFile;
    std::string Fingerprint;
};

// Returns false on any unknown word, on an option that is the last word with no value after it, on
// a missing --user or on a port outside 1..65535; a repeated option overrides the earlier one.
bool ParseArgs(int argc, char** argv, TArgs& A) {
    for (int i = 1; i < argc; ++i) {
        // The i + 1 < argc test makes a final option such as a trailing --host fall to the else
        // branch and fail instead of reading past argv.
        auto is = [&](const char* name) { return !std::strcmp(argv[i], name) && i + 1 < argc; };
        if (is("--dir"))
            A.Dir = argv[++i];
        else if (is("--host"))
            A.Host = argv[++i];
        else if (is("--port"))
            A.Port = std::atoi(argv[++i]);
        else if (is("--user"))
            A.User = argv[++i];
        else if (is("--customer"))
            A.Customer = argv[++i];
        else if (is("--ca"))
            A.CaFile = argv[++i];
        else if (is("--fingerprint"))
            A.Fingerprint = argv[++i];
        else
            return false;
    }
    // std::atoi gives 0 for a non-number, so '--port abc' fails here like an out-of-range port.
    return !A.User.empty() && A.Port > 0 && A.Port < 65536;
}

// Drops a final carriage return so a password piped with CRLF endings does not carry it; at end of
// input the line is empty.
std::string ReadLine() {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace

constexpr const char* kUsage =
    "uso: KvMainClient [--dir PASTA] [--host HOST] [--port PORTA] --user USUARIO [--customer ID]\n"
    "                  [--ca CERTIFICADO | --fingerprint SHA256]\n"
    "     KvMainClient --help | --version\n"
    "  A senha é lida da entrada padrão (primeira linha; a do cliente de --customer na segunda),\n"
    "  nunca da linha de comando. O KvClientLauncher inicia este programa assim.\n";

int main(int argc, char** argv) {
    // --help and --version are looked for anywhere in argv before parsing, so they win even beside
    // options ParseArgs would reject.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::cout << kUsage;
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::cout << "KvMainClient " << KV_VERSION << std::endl;
            return 0;
        }
    }
    TArgs args;
    if (!ParseArgs(argc, argv, args)) {
        std::cerr << "KvMainClient: opções inválidas\n\n" << kUsage;
        return 2;
    }
    // Checked before the passwords are read, so without a display the program stops with status 2
    // without consuming standard input.
    if (!kv::DisplayAvailable()) {
        std::cerr << "KvMainClient: nenhuma tela disponível (DISPLAY)" << std::endl;
        return 2;
    }
    // Braced initialization evaluates left to right, so the first line read is the user's password
    // and the second the customer's; both are read even without --customer.
    kv::TSessionLogin login{args.User, ReadLine(), args.Customer, ReadLine()};

    QApplication app(argc, argv);
    // The Logs folder must exist before the log file is set inside it.
    fs::create_directories(args.Dir / "Logs");
    kv::SetClientLogFile((args.Dir / "Logs" / "KvMainClient.log").string());
    kv::TIniFile settings((args.Dir / "KvMainClient.ini").string());
    // The dark style is chosen only when Aparencia/Tema is exactly 'escuro'; any other or missing
    // value passes false.
    kv::ApplyClientStyle(app, settings.ReadString("Aparencia", "Tema", "") == "escuro");

    kv::TRpcClientSettings rpc;
    rpc.Host = args.Host;
    rpc.Port = std::uint16_t(args.Port);
    rpc.CaFile = args.CaFile;
    rpc.PinnedSha256 = args.Fingerprint;
    std::string server = args.Host + ":" + std::to_string(args.Port);
    // An empty refusal means the user declined, so the program ends with status 1 and no message;
    // otherwise the reason is logged and shown.
    if (std::string refusal; !kv::TrustServer(rpc, settings, nullptr, refusal)) {
        if (!refusal.empty()) {
            kv::TProxyAdapter::MsgLog("main", "KvMainClient", 0, refusal);
            QMessageBox::critical(nullptr, QStringLiteral("KvMainClient"), QString::fromStdString(refusal));
        }
        return 1;
    }
    // The same session is handed to the proxy adapter and to the module loader.
    auto session = std::make_shared<kv::TSessionWorker>(rpc, login);
    // Built before login so module loading can add its actions and failures to it; it is shown
    // only after both succeed.
    kv::TMainClientWindow window(args.User, server);
    try {
        // Logs in and identifies the user before any module is made: a refusal ends the program.
        kv::TProxyAdapter platform(session, "TKvCustomServerModule");
        kv::TProxyAdapter::MsgLog("main", "KvMainClient", 0, "login de " + platform.User()->UserName + " em " + server);
        // The callback receives the text of each load failure; it is logged and listed in the
        // window.
        auto modules = kv::LoadClientModules(args.Dir / "modules", &window, session, &settings, [&](const std::string& AText) {
            kv::TProxyAdapter::MsgLog("LoadClientModules", "KvMainClient", 0, AText);
            window.AddLoadFailure(AText);
        });
        for (const auto& m : modules) kv::TProxyAdapter::MsgLog("LoadClientModules", m->ClassName(), 0, "módulo carregado: " + m->Title());
        window.AddModules(std::move(modules));
    } catch (const std::exception& e) {
        kv::TProxyAdapter::MsgLog("main", "KvMainClient", 0, e.what());
        QMessageBox::critical(nullptr, QStringLiteral("KvMainClient"), QString::fromStdString(e.what()));
        return 1;
    }
    window.show();
    int rc = app.exec();
    // Settings are written back after the window closes; a write failure is only printed on
    // standard error and the status stays the event loop's.
    try {
        settings.UpdateFile();
    } catch (const std::exception& e) {
        std::cerr << "KvMainClient: " << e.what() << std::endl;
    }
    return rc;
}

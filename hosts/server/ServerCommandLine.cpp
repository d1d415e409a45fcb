/*
 * Turns KvMainServer's arguments into one action with its installation folder, port file and
 * customer, and raises an Exception for an unknown option or an option missing its value.
 */
#include "ServerCommandLine.hpp"

#include "base/KvException.hpp"

namespace kv {

const char* const kServerUsage =
    "uso: KvMainServer [--dir INSTALACAO] [--port-file ARQUIVO]\n"
    "     KvMainServer [--dir INSTALACAO] --create-database [--customer ID]\n"
    "     KvMainServer --help | --version\n"
    "\n"
    "Serve os módulos da instalação aos clientes remotos até SIGTERM ou SIGINT.\n"
    "  --dir INSTALACAO   pasta da instalação, com KvMainServer.conf e conn.conf (padrão: a pasta atual)\n"
    "  --port-file ARQUIVO  grava ali a porta em que o servidor escuta\n"
    "  --create-database  cria o banco de dados da instalação (ou do cliente de --customer ID) e termina\n"
    "  --help             mostra este texto\n"
    "  --version          mostra a versão\n"
    "As opções /t, nea, nebrbd e nerbd do lançador são aceitas e ignoradas.\n";

namespace {
// A command line with only the action set and every other field left default, used by --help and
// --version.
TServerCommandLine Only(TServerCommandLine::TAction AAction) {
    TServerCommandLine c;
    c.Action = AAction;
    return c;
}
} // namespace

TServerCommandLine ParseServerCommandLine(const std::vector<std::string>& AArgs) {
    TServerCommandLine c;
    c.Dir = std::filesystem::current_path();
    bool create = false;
    for (std::size_t i = 0; i < AArgs.size(); ++i) {
        const std::string& a = AArgs[i];
        // Takes the argument after the option as its value and moves i past it, so "--dir --help"
        // uses "--help" as the folder.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= AArgs.size()) throw Exception("Falta o valor da opção " + a);
            return AArgs[++i];
        };
        // Help and version return at once, so arguments after them are never checked, even unknown
        // ones.
        if (a == "--help" || a == "-h") return Only(TServerCommandLine::caHelp);
        if (a == "--version") return Only(TServerCommandLine::caVersion);
        if (a == "--dir") c.Dir = value();
        else if (a == "--port-file") c.PortFile = value();
        else if (a == "--customer") c.Customer = value();
        else if (a == "--create-database") create = true;
        else if (a == "/t" || a == "nea" || a == "nebrbd" || a == "nerbd") continue;
        else throw Exception("Opção desconhecida: " + a);
    }
    // Checked after the loop, so --customer may come before or after --create-database.
    if (!c.Customer.empty() && !create) throw Exception("--customer só vale com --create-database");
    if (create) c.Action = TServerCommandLine::caCreateDatabase;
    return c;
}

} // namespace kv

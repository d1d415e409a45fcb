/*
 * Parses the launcher's arguments in one pass into an action, a bit set of options and the list of
 * arguments forwarded to the server. "--help" and "--version" end the parse at once, and the
 * arguments after them are not checked.
 */
#include "main/LauncherOptions.hpp"

#include "base/KvException.hpp"

namespace kv {

const char* const kLauncherUsage =
    "uso: KvLauncher [--dir INSTALACAO] [--headless] [/t] [nea] [nebrbd] [nerbd] [--port-file ARQUIVO]\n"
    "     KvLauncher --help | --version\n"
    "\n"
    "Atualiza os pacotes da instalação, move-os para o lugar, mantém cada banco de dados (o de\n"
    "conn.conf e os dos clientes em CustomersDB) e então inicia o servidor (KvMainServer).\n"
    "  --dir INSTALACAO     pasta da instalação (padrão: a pasta atual)\n"
    "  --headless           sem janela: progresso na saída padrão, um resumo e o status de saída\n"
    "                       (0: o servidor foi iniciado e substitui este processo, como o systemd espera)\n"
    "  /t                   ambiente de teste: pacotes da pasta AppTest do servidor de atualização\n"
    "  nea                  não atualiza os pacotes\n"
    "  nebrbd               não faz cópia de segurança antes de alterar um banco de dados\n"
    "  nerbd                não restaura a cópia de segurança quando a manutenção falha\n"
    "  --port-file ARQUIVO  repassado ao servidor: grava ali a porta em que escuta\n"
    "  --help               mostra este texto\n"
    "  --version            mostra a versão\n"
    "Configuração: KvLauncher.conf da instalação (modo 0600); registro: KvLauncher.log.\n";

TLauncherCommandLine ParseLauncherCommandLine(const std::vector<std::string>& AArgs) {
    TLauncherCommandLine c;
    for (size_t i = 0; i < AArgs.size(); ++i) {
        const std::string& a = AArgs[i];
        // Takes the next argument as the value and advances i, so the loop skips it. For {"--dir"}
        // alone it raises "Falta o valor da opção --dir".
        auto value = [&]() -> const std::string& {
            if (i + 1 >= AArgs.size()) throw Exception("Falta o valor da opção " + a);
            return AArgs[++i];
        };
        // The parse returns here, so {"nea", "--help", "bogus"} yields caHelp with no error about
        // "bogus".
        if (a == "--help" || a == "-h") {
            c.Action = TLauncherCommandLine::caHelp;
            return c;
        }
        if (a == "--version") {
            c.Action = TLauncherCommandLine::caVersion;
            return c;
        }
        // "--dir" and "--headless" are not forwarded; ServerCommand supplies "--dir" to the server
        // itself.
        if (a == "--dir") {
            c.InstallDir = value();
            continue;
        }
        if (a == "--headless") {
            c.Options |= LoHeadless;
            continue;
        }
        if (a == "--port-file") {
            c.ServerArgs.push_back(a);
            c.ServerArgs.push_back(value());
            continue;
        }
        // Matching is exact and case-sensitive. A repeated switch sets the same bit again but is
        // forwarded once per occurrence.
        if (a == "/t") c.Options |= LoTestMode;
        else if (a == "nea") c.Options |= LoNonUpdate;
        else if (a == "nebrbd") c.Options |= LoNonBackup;
        else if (a == "nerbd") c.Options |= LoNonRestore;
        else throw Exception("Opção desconhecida: " + a);
        c.ServerArgs.push_back(a); // the server accepts and ignores these
    }
    return c;
}

} // namespace kv

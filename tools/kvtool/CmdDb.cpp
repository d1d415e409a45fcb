// kvtool db metadata|diff|apply|backup|restore|repair: the live structure of a database,
// the script that brings it to the structure of module plug-ins, running a script, verified
// backups, safe restores and the repair. Progress goes to standard error, the summary to
// standard output as JSON.
// The database is a plain path (embedded) or "host/port:path" (a Firebird server), or the one
// of an installation (--dir, with --customer for a tenant). An embedded database whose
// installation's server runs is backed up by that server, which holds it. Its login comes from the
// installation's conn.conf, from a file of mode 0600 (--login), or from ISC_USER and
// ISC_PASSWORD; never from the command line.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "KvToolCommands.hpp"
#include "db/ConnConf.hpp"
#include "dbmaint/BackupRestore.hpp"
#include "dbmaint/DataBaseRepair.hpp"
#include "dbmaint/IstrelDBActions.hpp"
#include "dbstruct/DBManager.hpp"
#include "dbstruct/DBScriptRunner.hpp"
#include "modules/CustomServerModule.hpp"
#include "plugin/PluginLoader.hpp"
#include "services/InstanceLock.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv;

// The arguments of one db subcommand: the options every subcommand takes, its own switches and
// what is left in order.
struct TDbArgs {
    fs::path Dir;           // --dir: the installation
    std::string Customer;   // --customer: a tenant of the installation
    fs::path LoginFile;     // --login: User_Name and Password lines, mode 0600
    std::set<std::string> Switches;
    std::vector<std::string> Rest;

    bool Has(const char* ASwitch) const { return Switches.count(ASwitch) != 0; }
};

struct TUsageError : Exception {
    using Exception::Exception;
};

TDbArgs ParseArgs(const std::vector<std::string>& AArgs, std::set<std::string> AKnownSwitches) {
    TDbArgs a;
    for (size_t i = 0; i < AArgs.size(); ++i) {
        const std::string& s = AArgs[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= AArgs.size()) throw TUsageError("falta o valor de " + s);
            return AArgs[++i];
        };
        if (s == "--dir") a.Dir = fs::absolute(value());
        else if (s == "--customer") a.Customer = value();
        else if (s == "--login") a.LoginFile = value();
        else if (AKnownSwitches.count(s)) a.Switches.insert(s);
        else if (s.starts_with("--")) throw TUsageError("opção desconhecida: " + s);
        else a.Rest.push_back(s);
    }
    if (!a.Customer.empty() && a.Dir.empty()) throw TUsageError("--customer só vale com --dir");
    return a;
}

// User_Name and Password of a file only its owner may read.
void ReadLogin(const fs::path& AFile, db::TFbConnectParams& AParams) {
    struct stat st{};
    if (::stat(AFile.c_str(), &st) != 0) throw Exception("Arquivo não encontrado: " + AFile.string());
    if (st.st_mode & 077) throw Exception(AFile.string() + " guarda uma senha e deve ter permissão 0600");
    TConnConf login = TConnConf::LoadFromFile(AFile.string());
    AParams.User = login.Value("User_Name");
    AParams.Password = login.Value("Password");
}

// The database of the arguments: the installation's (taking no positional argument), else the
// first positional one, which is taken off. Only a restore may name one that does not exist yet.
db::TFbConnectParams Database(TDbArgs& A, bool AMustExist = true) {
    db::TFbConnectParams p;
    if (!A.Dir.empty()) {
        if (!fs::exists(A.Dir / "conn.conf")) throw Exception(A.Dir.string() + " não é uma instalação: falta conn.conf");
        p = A.Customer.empty() ? InstallationConnectParams(A.Dir)
                               : TenantConnectParams(A.Dir, A.Dir / TKvCustomServerModule::GetCustomerDir(A.Customer));
        // The installation's programs coordinate their embedded attachments through this folder.
        fs::create_directories(A.Dir / "lock");
        db::SetFirebirdLockDir((A.Dir / "lock").string());
    } else {
        if (A.Rest.empty()) throw TUsageError("falta o banco de dados (ou --dir)");
        p.Database = A.Rest.front();
        A.Rest.erase(A.Rest.begin());
        if (const char* u = std::getenv("ISC_USER")) p.User = u;
        if (const char* pw = std::getenv("ISC_PASSWORD")) p.Password = pw;
    }
    if (!A.LoginFile.empty()) ReadLogin(A.LoginFile, p);
    if (AMustExist && p.IsEmbedded() && !fs::exists(p.Database))
        throw Exception("Banco de dados não encontrado: " + p.Database);
    return p;
}

// The module plug-ins named (files, or folders of which those with a structure count); with
// --dir and none named, the installation's modules.
std::vector<fs::path> Plugins(const TDbArgs& A) {
    std::vector<fs::path> plugins;
    if (A.Rest.empty() && !A.Dir.empty()) return TModuleStructMetaDataLoader::StructurePlugins(A.Dir / "modules");
    for (const auto& a : A.Rest) {
        if (fs::is_directory(a))
            for (const auto& f : TModuleStructMetaDataLoader::StructurePlugins(a)) plugins.push_back(f);
        else
            plugins.emplace_back(a);
    }
    return plugins;
}

// Headlines and the repair's detail lines, one per line; percents are left out. gbak's own
// lines (hundreds per run) go only where -v asks for them.
bool gVerbose = false;
void Progress(std::string_view AText, int ACode, bool&) {
    if (ACode == kProgressHeadline || (ACode == kProgressDetail && (gVerbose || !AText.starts_with("gbak:"))))
        std::fprintf(stderr, "%.*s\n", int(AText.size()), AText.data());
}

std::unique_ptr<db::TFbConnection> Open(const db::TFbConnectParams& ADatabase) { return db::TFbConnection::Attach(ADatabase); }

std::unique_ptr<TDataBaseMetaData> Extract(const db::TFbConnectParams& ADatabase) {
    auto conn = Open(ADatabase);
    auto meta = TDataBaseMetaDataGenerator::ExtractDataBaseMetaData({}, *conn, false, nullptr);
    conn->Close();
    return meta;
}

// The installation an embedded database belongs to: the folder of its conn.conf, the
// database's own or, for a tenant's, the one above CustomersDB.
fs::path InstallationOf(const db::TFbConnectParams& ADatabase) {
    if (!ADatabase.IsEmbedded()) return {};
    fs::path folder = fs::absolute(ADatabase.Database).parent_path();
    for (const fs::path& f : {folder, folder.parent_path().parent_path()})
        if (fs::exists(f / "KvMainServer.conf")) return f;
    return {};
}

// Whether the installation's server runs: it holds its lock while it does.
bool ServerRuns(const fs::path& AInstallation) {
    TInstanceLock lock;
    return !lock.TryLock((AInstallation / "KvMainServer.lock").string());
}

// The running server keeps its embedded databases open: the engine would refuse with a message
// about locks, this names the cause.
void RefuseWhileServerHolds(const TDbArgs& A, const db::TFbConnectParams& ADatabase) {
    fs::path installation = A.Dir.empty() ? InstallationOf(ADatabase) : A.Dir;
    if (ADatabase.IsEmbedded() && !installation.empty() && ServerRuns(installation))
        throw Exception("O servidor da instalação " + installation.string() + " está em execução e mantém " +
                        ADatabase.Database + " aberto: pare o servidor antes");
}

int Metadata(const std::vector<std::string>& AArgs) {
    TDbArgs a = ParseArgs(AArgs, {});
    auto database = Database(a);
    if (!a.Rest.empty()) throw TUsageError("argumento a mais: " + a.Rest.front());
    RefuseWhileServerHolds(a, database);
    auto meta = Extract(database);
    for (TTableStruct* t : meta->Tables()) {
        // The XML form names no type for these, and dependencies would nest the tables.
        t->DependsThis->Clear();
        t->ThisDepends->Clear();
        for (size_t i = t->Columns->Count(); i-- > 0;) {
            const TColumnStruct* c = (*t->Columns)[i];
            if (!c->UnmanagedType) continue;
            std::fprintf(stderr, "kvtool: coluna %s.%s de tipo %d não gerenciado: fica fora da estrutura\n",
                         t->GetName().c_str(), c->GetName().c_str(), c->UnmanagedType);
            t->Columns->Delete(i);
        }
    }
    std::string xml = meta->Struct().Serialize(true, smXML);
    std::fwrite(xml.data(), 1, xml.size(), stdout);
    return 0;
}

int Diff(const std::vector<std::string>& AArgs) {
    TDbArgs a = ParseArgs(AArgs, {"--allow-destructive"});
    bool destructive = a.Has("--allow-destructive");
    auto database = Database(a);
    std::vector<fs::path> plugins = Plugins(a);
    if (plugins.empty()) return kvtool::Fail("nenhum módulo com estrutura informado");
    auto declared = TModuleStructMetaDataLoader::LoadFiles(plugins);
    RefuseWhileServerHolds(a, database);
    auto live = Extract(database);
    TDataBaseManager manager;
    manager.CurrentStruct = &live->Struct();
    manager.NewStruct = &declared->Merged();
    manager.AllowDestructive = destructive;
    manager.MakeScript();
    int refused = 0, skipped = 0;
    std::string out;
    for (const auto& s : manager.Statements()) {
        switch (s.Kind) {
        case TStatementKind::skSafe: out += s.Text + "\r\n"; break;
        case TStatementKind::skDestructive:
            if (destructive) {
                out += "-- DESTRUTIVO\r\n" + s.Text + "\r\n";
            } else {
                out += "-- DESTRUTIVO (use --allow-destructive): " + s.Text + "\r\n";
                ++skipped;
            }
            break;
        case TStatementKind::skRefused:
            out += "-- RECUSADO: " + s.Text + "\r\n";
            ++refused;
            break;
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // An empty script would look like a failure to print anything.
    if (manager.Statements().empty()) std::fprintf(stderr, "kvtool: a estrutura do banco de dados já é a dos módulos\n");
    if (skipped) std::fprintf(stderr, "kvtool: %d comandos destrutivos não incluídos\n", skipped);
    if (refused) return kvtool::Fail(std::to_string(refused) + " alterações recusadas: precisam de migração manual");
    return 0;
}

int Apply(const std::vector<std::string>& AArgs) {
    TDbArgs a = ParseArgs(AArgs, {});
    auto database = Database(a);
    if (a.Rest.size() != 1) throw TUsageError("informe um script");
    std::ifstream in(a.Rest[0], std::ios::binary);
    if (!in) return kvtool::Fail("script não encontrado: " + a.Rest[0]);
    RefuseWhileServerHolds(a, database);
    TSQLScriptRunner runner(database);
    std::string line;
    while (std::getline(in, line)) runner.SQLScript().push_back(line);
    runner.execute();
    std::printf("{\"executed\":%d,\"ignored\":%d}\n", runner.ExecutedCount(), runner.IgnoredCount());
    return 0;
}

// The tenant an embedded database of AInstallation is, by its folder: none for the installation's own.
std::string TenantOf(const fs::path& AInstallation, const db::TFbConnectParams& ADatabase) {
    fs::path folder = fs::absolute(ADatabase.Database).parent_path();
    return folder == AInstallation ? std::string() : folder.filename().string();
}

// The running server backs up a database it holds (BackupSocket.hpp in the server): its lines
// relayed, its answer printed as a backup of our own would be.
int BackupThroughServer(const fs::path& AInstallation, const std::string& ACustomer) {
    fs::path path = AInstallation / "KvMainServer.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof addr.sun_path) return kvtool::Fail("caminho longo demais: " + path.string());
    std::strcpy(addr.sun_path, path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::string why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return kvtool::Fail("O servidor da instalação está em execução e não atende em " + path.string() + ": " + why);
    }
    auto start = std::chrono::steady_clock::now();
    std::string request = "backup" + (ACustomer.empty() ? "" : " " + ACustomer) + "\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string pending, answer;
    char buf[4096];
    for (ssize_t n; answer.empty() && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
        pending.append(buf, size_t(n));
        for (size_t eol; answer.empty() && (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
            std::string line = pending.substr(0, eol);
            bool dummy = false;
            if (line.starts_with("  ")) Progress(line.substr(2), kProgressDetail, dummy);
            else answer = line;
        }
    }
    ::close(fd);
    if (answer.starts_with("erro ")) return kvtool::Fail(answer.substr(5));
    if (!answer.starts_with("ok ")) return kvtool::Fail("O servidor da instalação encerrou o pedido de backup sem resposta");
    fs::path file = answer.substr(3);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"backup\":%s,\"bytes\":%ju,\"seconds\":%.2f,\"verified\":true,\"by\":\"server\"}\n",
                kvtool::JsonString(file.string()).c_str(), std::uintmax_t(fs::file_size(file)), seconds);
    return 0;
}

int Backup(const std::vector<std::string>& AArgs) {
    TDbArgs a = ParseArgs(AArgs, {"-v"});
    gVerbose = a.Has("-v");
    auto database = Database(a);
    if (a.Rest.size() > 1) throw TUsageError("argumento a mais: " + a.Rest[1]);
    TBackupSettings settings;
    if (!a.Dir.empty()) settings.Folder = a.Dir / "backup";   // where the launcher keeps them
    bool named = a.Rest.size() == 1;
    // An embedded database its installation's server holds is backed up by that server.
    fs::path installation = a.Dir.empty() ? InstallationOf(database) : a.Dir;
    if (database.IsEmbedded() && !installation.empty() && ServerRuns(installation)) {
        if (named) throw Exception("Com o servidor em execução o backup vai para a pasta backup da instalação: não informe o arquivo");
        return BackupThroughServer(installation, a.Dir.empty() ? TenantOf(installation, database) : a.Customer);
    }
    fs::path file = named ? fs::absolute(a.Rest[0]) : NewBackupFileName(database.Database, settings);
    auto start = std::chrono::steady_clock::now();
    BackupDataBase(Progress, database, file, settings);
    if (!named) PruneBackups(database.Database, settings);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"backup\":%s,\"bytes\":%ju,\"seconds\":%.2f,\"verified\":true}\n",
                kvtool::JsonString(file.string()).c_str(), std::uintmax_t(fs::file_size(file)), seconds);
    return 0;
}

int Restore(const std::vector<std::string>& AArgs) {
    TDbArgs a = ParseArgs(AArgs, {"-v"});
    gVerbose = a.Has("-v");
    if (a.Rest.empty()) throw TUsageError("informe o backup");
    fs::path backup = a.Rest.front();
    a.Rest.erase(a.Rest.begin());
    auto database = Database(a, false);
    if (!a.Rest.empty()) throw TUsageError("argumento a mais: " + a.Rest.front());
    // An idle server holds no attachment, yet serves from this file: its lock says it runs. The
    // lock is kept until the restore ends, so the server cannot start half-way either.
    TInstanceLock server;
    fs::path installation = a.Dir.empty() ? InstallationOf(database) : a.Dir;
    if (!installation.empty() && !server.TryLock((installation / "KvMainServer.lock").string()))
        throw Exception("O servidor da instalação " + installation.string() +
                        " está em execução: restauração recusada (pare o servidor antes)");
    RestoreDataBase(Progress, backup, database, {});
    std::printf("{\"restored\":%s}\n", kvtool::JsonString(database.Database).c_str());
    return 0;
}

int Repair(const std::vector<std::string>& AArgs) {
    TDbArgs a = ParseArgs(AArgs, {"--dry-run", "--repair-rows", "--delete-unused"});
    TDataBaseRepair repair;
    repair.Options = {TDataBaseRepair::roRepairSequences, TDataBaseRepair::roForcedRepair};
    repair.DryRun = a.Has("--dry-run");
    if (a.Has("--repair-rows")) repair.Options.insert(TDataBaseRepair::roRepairInvalidFKs);
    if (a.Has("--delete-unused")) repair.Options.insert(TDataBaseRepair::roDeleteUnuseds);
    repair.ConnectParams = Database(a);
    std::vector<fs::path> plugins = Plugins(a);
    if (plugins.empty()) return kvtool::Fail("nenhum módulo com estrutura informado");
    auto declared = TModuleStructMetaDataLoader::LoadFiles(plugins);
    if (!a.Dir.empty()) repair.BackupSettings.Folder = a.Dir / "backup";
    RefuseWhileServerHolds(a, repair.ConnectParams);
    repair.ModuleStructMetaData = declared.get();
    repair.OnProgressProc = Progress;
    std::string error;
    try {
        repair.Execute();
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (repair.DryRun) {
        std::string out;
        int refused = 0;
        for (const auto& t : repair.Tasks()) {
            refused += t->Kind == TStatementKind::skRefused;
            const char* kind = t->Kind == TStatementKind::skSafe          ? "seguro"
                               : t->Kind == TStatementKind::skDestructive ? "altera ou remove linhas"
                                                                          : "RECUSADO";
            out += "-- " + std::string(t->ClassName()) + " (" + kind + ")\n";
            for (const auto& s : t->Statements) out += s + (t->Kind == TStatementKind::skRefused ? "\n" : ";\n");
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        if (error.empty() && refused)
            error = std::to_string(refused) + " alterações recusadas: precisam de migração manual";
    } else {
        std::string modules;
        for (const auto& m : repair.RecordedModules()) modules += (modules.empty() ? "" : ",") + kvtool::JsonString(m);
        std::printf("{\"tasks\":%zu,\"applied\":%d,\"failed\":%d,\"recorded\":[%s],\"backup\":%s}\n",
                    repair.Tasks().size(), repair.Applied(), repair.Failed(), modules.c_str(),
                    kvtool::JsonString(repair.BackupFile().string()).c_str());
    }
    return error.empty() ? 0 : kvtool::Fail(error);
}

constexpr const char* kUsage =
    "usage: kvtool db SUBCOMMAND ...\n"
    "  metadata DATABASE                      live structure (XML)\n"
    "  diff DATABASE PLUGIN... [--allow-destructive]\n"
    "                                         script that brings the database to the plug-ins' structure\n"
    "  apply DATABASE SCRIPT                  run a script\n"
    "  backup DATABASE [FILE] [-v]            verified backup (default: the installation's backup/, else\n"
    "                                         backup/ beside an embedded database)\n"
    "  restore BACKUP DATABASE [-v]           restore beside the database, then replace it; refused while\n"
    "                                         the installation's server runs\n"
    "  repair DATABASE PLUGIN... [--dry-run] [--repair-rows] [--delete-unused]\n"
    "                                         bring the database to the plug-ins' structure\n"
    "DATABASE: a path (embedded) or host/port:path (a Firebird server); or leave it out and give\n"
    "  --dir INSTALLATION [--customer ID]     the installation's database (or a tenant's), with the login\n"
    "                                         of its conn.conf; PLUGIN... defaults to its modules/\n"
    "  --login FILE                           User_Name= and Password= lines of a file of mode 0600\n"
    "Without either, the login comes from ISC_USER and ISC_PASSWORD. PLUGIN may be a folder: its\n"
    "plug-ins that export a structure count. -v shows gbak's lines.\n";

int Db(const std::vector<std::string>& AArgs) {
    static const std::pair<const char*, int (*)(const std::vector<std::string>&)> kSubcommands[] = {
        {"metadata", &Metadata}, {"diff", &Diff},       {"apply", &Apply},
        {"backup", &Backup},     {"restore", &Restore}, {"repair", &Repair},
    };
    if (AArgs.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<std::string> rest(AArgs.begin() + 1, AArgs.end());
    for (const auto& [name, run] : kSubcommands) {
        if (AArgs[0] != name) continue;
        try {
            return run(rest);
        } catch (const TUsageError& e) {
            std::fprintf(stderr, "kvtool: db %s: %s\n\n%s", name, e.what(), kUsage);
            return 2;
        }
    }
    std::fprintf(stderr, "kvtool: db: subcomando desconhecido: %s\n\n%s", AArgs[0].c_str(), kUsage);
    return 2;
}

const kvtool::TCommandRegistrar kRegistrar(
    {"db",
     "db metadata|diff|apply|backup|restore|repair ...  database structure, upgrade script, verified\n"
     "                               backup and restore, repair (kvtool db --help for the details)",
     &Db, kUsage});

} // namespace

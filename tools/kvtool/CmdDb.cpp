// kvtool db metadata|diff|apply|backup|restore|repair: the live structure of a database,
// the script that brings it to the structure of module plug-ins, running a script, verified
// backups, safe restores and the repair. Progress goes to standard error, the summary to
// standard output as JSON.
// A plain path opens the database embedded; "host:path" goes to a Firebird server
// with the login of ISC_USER and ISC_PASSWORD (never on the command line).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "KvToolCommands.hpp"
#include "dbmaint/BackupRestore.hpp"
#include "dbmaint/DataBaseRepair.hpp"
#include "dbmaint/IstrelDBActions.hpp"
#include "dbstruct/DBManager.hpp"
#include "dbstruct/DBScriptRunner.hpp"
#include "plugin/PluginLoader.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv;

db::TFbConnectParams Params(const std::string& ADatabase) {
    db::TFbConnectParams p;
    p.Database = ADatabase;
    if (const char* u = std::getenv("ISC_USER")) p.User = u;
    if (const char* pw = std::getenv("ISC_PASSWORD")) p.Password = pw;
    return p;
}

std::vector<fs::path> PluginFiles(const std::vector<std::string>& AArgs) {
    std::vector<fs::path> plugins;
    for (const auto& a : AArgs) {
        if (fs::is_directory(a))
            for (const auto& f : ListPlugins(a)) plugins.push_back(f);
        else
            plugins.emplace_back(a);
    }
    return plugins;
}

// Headlines and gbak's or the repair's detail lines, one per line; percents are left out.
void Progress(std::string_view AText, int ACode, bool&) {
    if (ACode == kProgressHeadline || ACode == kProgressDetail) std::fprintf(stderr, "%.*s\n", int(AText.size()), AText.data());
}

std::unique_ptr<db::TFbConnection> Open(const std::string& ADatabase) {
    db::TFbConnectParams p = Params(ADatabase);
    if (p.IsEmbedded() && !fs::exists(ADatabase)) throw Exception("Banco de dados não encontrado: " + ADatabase);
    return db::TFbConnection::Attach(p);
}

std::unique_ptr<TDataBaseMetaData> Extract(const std::string& ADatabase) {
    auto conn = Open(ADatabase);
    auto meta = TDataBaseMetaDataGenerator::ExtractDataBaseMetaData({}, *conn, false, nullptr);
    conn->Close();
    return meta;
}

int Metadata(const std::vector<std::string>& args) {
    auto meta = Extract(args[0]);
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

int Diff(const std::vector<std::string>& args) {
    bool destructive = false;
    std::vector<std::string> rest;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--allow-destructive")
            destructive = true;
        else
            rest.push_back(args[i]);
    }
    std::vector<fs::path> plugins = PluginFiles(rest);
    if (plugins.empty()) return kvtool::Fail("nenhum módulo informado");
    auto declared = TModuleStructMetaDataLoader::LoadFiles(plugins);
    auto live = Extract(args[0]);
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
    if (skipped) std::fprintf(stderr, "kvtool: %d comandos destrutivos não incluídos\n", skipped);
    if (refused) return kvtool::Fail(std::to_string(refused) + " alterações recusadas: precisam de migração manual");
    return 0;
}

int Apply(const std::vector<std::string>& args) {
    if (args.size() != 2) return kvtool::Fail("usage: kvtool db apply DATABASE SCRIPT");
    std::ifstream in(args[1], std::ios::binary);
    if (!in) return kvtool::Fail("script não encontrado: " + args[1]);
    db::TFbConnectParams p;
    p.Database = args[0];
    if (p.IsEmbedded() && !fs::exists(p.Database)) return kvtool::Fail("Banco de dados não encontrado: " + p.Database);
    TSQLScriptRunner runner(p);
    std::string line;
    while (std::getline(in, line)) runner.SQLScript().push_back(line);
    runner.execute();
    std::printf("{\"executed\":%d,\"ignored\":%d}\n", runner.ExecutedCount(), runner.IgnoredCount());
    return 0;
}

int Backup(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return kvtool::Fail("usage: kvtool db backup DATABASE [FILE]");
    db::TFbConnectParams p = Params(args[0]);
    TBackupSettings settings;
    fs::path file = args.size() == 2 ? fs::absolute(args[1]) : NewBackupFileName(p.Database, settings);
    auto start = std::chrono::steady_clock::now();
    BackupDataBase(Progress, p, file, settings);
    if (args.size() == 1) PruneBackups(p.Database, settings);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"backup\":%s,\"bytes\":%ju,\"seconds\":%.2f,\"verified\":true}\n",
                kvtool::JsonString(file.string()).c_str(), std::uintmax_t(fs::file_size(file)), seconds);
    return 0;
}

int Restore(const std::vector<std::string>& args) {
    if (args.size() != 2) return kvtool::Fail("usage: kvtool db restore BACKUP DATABASE");
    RestoreDataBase(Progress, args[0], Params(args[1]), {});
    std::printf("{\"restored\":%s}\n", kvtool::JsonString(args[1]).c_str());
    return 0;
}

int Repair(const std::vector<std::string>& args) {
    TDataBaseRepair repair;
    repair.Options = {TDataBaseRepair::roRepairSequences, TDataBaseRepair::roForcedRepair};
    std::vector<std::string> rest;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--dry-run") repair.DryRun = true;
        else if (args[i] == "--repair-rows") repair.Options.insert(TDataBaseRepair::roRepairInvalidFKs);
        else if (args[i] == "--delete-unused") repair.Options.insert(TDataBaseRepair::roDeleteUnuseds);
        else rest.push_back(args[i]);
    }
    std::vector<fs::path> plugins = PluginFiles(rest);
    if (args.empty() || plugins.empty())
        return kvtool::Fail("usage: kvtool db repair DATABASE PLUGIN... [--dry-run] [--repair-rows] [--delete-unused]");
    auto declared = TModuleStructMetaDataLoader::LoadFiles(plugins);
    repair.ConnectParams = Params(args[0]);
    if (repair.ConnectParams.IsEmbedded() && !fs::exists(args[0]))
        return kvtool::Fail("Banco de dados não encontrado: " + args[0]);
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

int Db(const std::vector<std::string>& args) {
    const char* usage = "usage: kvtool db metadata DATABASE | diff DATABASE PLUGIN... [--allow-destructive] | "
                        "apply DATABASE SCRIPT | backup DATABASE [FILE] | restore BACKUP DATABASE | "
                        "repair DATABASE PLUGIN... [--dry-run] [--repair-rows] [--delete-unused]";
    if (args.size() < 2) return kvtool::Fail(usage);
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "metadata" && rest.size() == 1) return Metadata(rest);
    if (args[0] == "diff") return Diff(rest);
    if (args[0] == "apply") return Apply(rest);
    if (args[0] == "backup") return Backup(rest);
    if (args[0] == "restore") return Restore(rest);
    if (args[0] == "repair") return Repair(rest);
    return kvtool::Fail(usage);
}

const kvtool::TCommandRegistrar kRegistrar(
    {"db",
     "db metadata DATABASE | diff DATABASE PLUGIN... [--allow-destructive] | apply DATABASE SCRIPT |\n"
     "   backup DATABASE [FILE] | restore BACKUP DATABASE | repair DATABASE PLUGIN... [--dry-run]\n"
     "                               live structure (XML), upgrade script to the plug-ins' structure, run a\n"
     "                               script, verified backup, restore beside the database, repair",
     &Db});

} // namespace

// kvtool db metadata|diff|apply: the live structure of a database, the script that
// brings it to the structure of module plug-ins, and running a script.
// A plain path opens the database embedded; "host:path" goes to a Firebird server
// with the login of ISC_USER and ISC_PASSWORD (never on the command line).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "KvToolCommands.hpp"
#include "dbmaint/IstrelDBActions.hpp"
#include "dbstruct/DBManager.hpp"
#include "dbstruct/DBScriptRunner.hpp"
#include "plugin/PluginLoader.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kv;

std::unique_ptr<db::TFbConnection> Open(const std::string& ADatabase) {
    db::TFbConnectParams p;
    p.Database = ADatabase;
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
    std::vector<fs::path> plugins;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--allow-destructive") {
            destructive = true;
        } else if (fs::is_directory(args[i])) {
            for (const auto& f : ListPlugins(args[i])) plugins.push_back(f);
        } else {
            plugins.emplace_back(args[i]);
        }
    }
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

int Db(const std::vector<std::string>& args) {
    const char* usage = "usage: kvtool db metadata DATABASE | diff DATABASE PLUGIN... [--allow-destructive] | "
                        "apply DATABASE SCRIPT";
    if (args.size() < 2) return kvtool::Fail(usage);
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "metadata" && rest.size() == 1) return Metadata(rest);
    if (args[0] == "diff") return Diff(rest);
    if (args[0] == "apply") return Apply(rest);
    return kvtool::Fail(usage);
}

const kvtool::TCommandRegistrar kRegistrar(
    {"db",
     "db metadata DATABASE | diff DATABASE PLUGIN... [--allow-destructive] | apply DATABASE SCRIPT\n"
     "                               live structure (XML), upgrade script to the plug-ins' structure, run a script",
     &Db});

} // namespace

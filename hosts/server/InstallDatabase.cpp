#include "InstallDatabase.hpp"

#include <memory>
#include <set>

#include "db/FbConnection.hpp"
#include "dbstruct/ScriptSplitter.hpp"
#include "dbstruct/ServerClasses.hpp"
#include "persistence/KvServerUtils.hpp"
#include "plugin/PluginLoader.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {
// The unique constraints and indexes of a table, made with the database (the creation script
// leaves them out; the repair step of the launcher keeps them later): one unique constraint per
// PsUnique column, the declared indexes, and an index "<table><column>_IDX" on each column flagged
// indexed that no key or constraint indexes already.
std::vector<std::string> UniquesAndIndexes(const TTableStruct& T) {
    std::vector<std::string> out;
    auto add = [&](const std::string& ddl) {
        for (auto& s : SplitScript(ddl)) out.push_back(std::move(s.Text));
    };
    if (T.Uniques)
        for (const auto& u : *T.Uniques) add(u->getDDL());
    if (T.Indices)
        for (const auto& i : *T.Indices) add(i->getDDL());
    if (T.Columns)
        for (const auto& c : *T.Columns) {
            if (!c->GetIndexed() || !c->GetConstraints().empty() || T.FindIndexForColumn(c->GetName())) continue;
            std::string name = (T.GetName() + c->GetName()).substr(0, 27) + "_IDX";   // 31 characters at most
            out.push_back("CREATE INDEX " + name + " ON " + T.GetName() + " (" + c->GetName() + ")");
        }
    return out;
}
} // namespace

void CreateInstallationDatabase(const fs::path& ADatabase, const fs::path& AModulesDir) {
    if (fs::exists(ADatabase)) throw Exception("O banco de dados já existe: " + ADatabase.string());
    std::vector<std::unique_ptr<TModuleStruct>> modules;
    for (const auto& p : ListPlugins(AModulesDir))
        if (auto get = LoadPlugin(p).Find<TGetModuleStruct>(GetModuleStructSymbol)) modules.emplace_back(get());
    if (modules.empty()) throw Exception("Nenhum módulo com estrutura em " + AModulesDir.string());

    db::TFbConnectParams params;
    params.Database = ADatabase.string();
    auto conn = db::TFbConnection::Create(params);
    try {
        // Foreign keys come after the seed data, which lists tables in class order, not in
        // the order of their references.
        std::vector<std::string> foreignKeys;
        for (const auto& m : modules)
            for (const auto& s : SplitScript(TDataObjectInfoDB::GenerateScriptDataBase(*m))) {
                if (UpperCase(s.Text).find("FOREIGN KEY") != std::string::npos)
                    foreignKeys.push_back(s.Text);
                else
                    conn->ExecuteImmediate(s.Text);
            }
        for (const auto& m : modules)
            if (m->Procedures)
                for (const auto& sp : *m->Procedures)
                    for (const auto& st : SplitScript(sp->getDDL())) conn->ExecuteImmediate(st.Text);
        for (const auto& m : modules) {
            auto tra = std::make_unique<db::TFbTransaction>(*conn);
            for (const auto& t : *m->NormalTables)
                for (const auto& s : SplitScript(t->DataScript)) {
                    // Seed scripts commit in batches.
                    if (UpperCase(s.Text) == "COMMIT" || UpperCase(s.Text) == "COMMIT WORK") {
                        tra->Commit();
                        tra = std::make_unique<db::TFbTransaction>(*conn);
                    } else {
                        conn->ExecuteImmediate(*tra, s.Text);
                    }
                }
            tra->Commit();
        }
        for (const auto& s : foreignKeys) conn->ExecuteImmediate(s);
        // Unique logins (USUARIOS.LOGIN) and every other unique column, once the seed is in.
        std::set<std::string> made;   // a table may be listed twice (normal and extended)
        for (const auto& m : modules)
            for (const auto* list : {&m->NormalTables, &m->ExtendedTables})
                if (*list)
                    for (const auto& t : **list)
                        for (const auto& s : UniquesAndIndexes(*t))
                            if (made.insert(UpperCase(s)).second) conn->ExecuteImmediate(s);
        // Sequences continue after the seeded keys.
        for (const auto& m : modules) {
            for (const auto& t : *m->NormalTables) {
                if (t->IsExtendedTable || t->GetKeyColumnName().empty()) continue;
                db::TFbTransaction tra(*conn);
                std::int64_t max = 0;
                if (GeneratorExists(tra, t->GetGeneratorName())) {
                    auto rs = db::TFbStatement::Query(tra, "select max(" + t->GetKeyColumnName() + ") from " + t->GetName());
                    if (rs->Next()) max = rs->AsInt64(0);
                }
                tra.Commit();
                if (max > 0)
                    conn->ExecuteImmediate("ALTER SEQUENCE " + t->GetGeneratorName() + " RESTART WITH " + std::to_string(max));
            }
        }
    } catch (...) {
        try {
            conn->DropDatabase();   // nothing half-built stays behind
        } catch (...) {
        }
        throw;
    }
    conn->Close();
    modules.clear();   // the plug-ins stay loaded: their classes stay registered until exit
}

} // namespace kv

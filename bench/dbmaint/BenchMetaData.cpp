// The live structure of one embedded database read by the metadata generator
// (attach, read, detach) against isql-fb running the same catalogue queries on it
// (process start included), for the base module's database and for a generated
// database of 300 tables of 20 columns each; and the comparison of those 300 tables
// with their declared structure. Prints the goal rows at the end (reading the base module within
// 1.5x of isql-fb, the 300 tables within 1.1x, comparison under 50 ms). Also the no-op repair every launcher start runs on
// the base module's up-to-date database, against reading its structure (goal: within 2x).
#include <benchmark/benchmark.h>

#include "../BenchReport.hpp"
#include "../BenchTimed.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "dbmaint/CatalogueQueries.hpp"
#include "dbmaint/DataBaseRepair.hpp"
#include "dbmaint/IstrelDBActions.hpp"
#include "dbstruct/DBManager.hpp"
#include "dbstruct/DBScriptRunner.hpp"
#include "process/ProcessRunner.hpp"
#include "support/FbTestDb.hpp"

using namespace kv;

namespace {

namespace fs = std::filesystem;

constexpr int kTables = 300;
constexpr int kColumns = 20;

using kvbench::Seconds;
using kvbench::Timed;

// 300 tables of 20 columns of every type, each referring to the one before.
std::unique_ptr<TModuleStruct> Generated() {
    static const TDBRType types[] = {dbsString, dbsInteger, dbsDate, dbsFloat, dbsBigInt, dbsDateTime, dbsEnum, dbsTextBlob};
    auto m = std::make_unique<TModuleStruct>();
    m->name = "Gerado";
    for (int t = 0; t < kTables; ++t) {
        auto table = std::make_unique<TTableStruct>();
        std::string name = "TAB_" + std::to_string(t);
        table->SetName(name);
        table->SourceClass = "TTab" + std::to_string(t);
        table->PrimaryKey->SetName("PK_" + name);
        table->PrimaryKey->SetKeyName("ID");
        for (int c = 0; c < kColumns; ++c) {
            auto col = std::make_unique<TColumnStruct>();
            col->SetParent(table.get());
            col->SetName(c == 0 ? "ID" : c == 1 ? "REF_ID" : "COL_" + std::to_string(c));
            col->TypeData = c < 2 ? dbsInteger : types[c % 8];
            col->Size = col->TypeData == dbsString ? 40 + c : 0;
            col->Required = c == 0;
            table->Columns->Add(std::move(col));
        }
        if (t > 0) {
            auto fk = std::make_unique<TForeignKeyStruct>();
            fk->SetParent(table.get());
            fk->SetName("FK_" + name);
            fk->SetKeyName("REF_ID");
            fk->SetRefTableName("TAB_" + std::to_string(t - 1));
            fk->SetRefKeyName("ID");
            table->ForeignKeys->Add(std::move(fk));
        }
        table->SetParent(m.get());
        m->NormalTables->Add(std::move(table));
    }
    return m;
}

// An embedded database made from a declared structure.
struct TBenchDb {
    db::TFbConnectParams Params;
    fs::path Queries;
    TBenchDb(const std::string& AName, const TModuleStruct& AStruct) {
        Params.Database = (test::TestRoot() / (AName + ".fdb")).string();
        Params.ForcedWrites = false;
        TSQLScriptRunner runner(Params);
        runner.ErrorLogFile = test::TestRoot() / "ScriptErrorLog.txt";
        runner.createDataBase();
        TDataBaseManager m;
        m.NewStruct = &AStruct;
        runner.SQLScript() = {m.MakeScript()};
        runner.execute();
        Queries = test::TestRoot() / (AName + ".sql");
        std::ofstream q(Queries);
        q << "SET BLOB ALL;\n";
        for (const char* sql : catalogue::kAll) q << sql << ";\n";
    }
};

TBenchDb& BaseDb() {
    static TBenchDb db = [] {
        auto declared = TModuleStructMetaDataLoader::LoadFiles({fs::path(std::getenv("KV_BIN_DIR") ? std::getenv("KV_BIN_DIR") : ".") / "libBaseModuleRes.so"});
        return TBenchDb("base", declared->Merged());
    }();
    return db;
}

const TModuleStruct& GeneratedStruct() {
    static auto s = Generated();
    return *s;
}

TBenchDb& GeneratedDb() {
    static TBenchDb db("gerado", GeneratedStruct());
    return db;
}

std::unique_ptr<TDataBaseMetaData> Extract(const TBenchDb& ADb) {
    auto conn = db::TFbConnection::Attach(ADb.Params);
    auto meta = TDataBaseMetaDataGenerator::ExtractDataBaseMetaData({}, *conn, false, nullptr);
    conn->Close();
    return meta;
}

void Isql(const TBenchDb& ADb) {
    TProcessRunner r;
    r.Program = "/usr/bin/isql-fb";
    r.Args = {"-q", "-ch", "UTF8", "-i", ADb.Queries.string(), ADb.Params.Database};
    r.DiscardStdOut = true;
    if (!r.Run().Succeeded()) throw std::runtime_error("isql-fb failed");
}

void ExtractBase(benchmark::State& s) { Timed(s, "read base", [] { benchmark::DoNotOptimize(Extract(BaseDb())); }); }
void IsqlBase(benchmark::State& s) { Timed(s, "isql-fb base", [] { Isql(BaseDb()); }); }
void Extract300(benchmark::State& s) { Timed(s, "read 300", [] { benchmark::DoNotOptimize(Extract(GeneratedDb())); }); }
void Isql300(benchmark::State& s) { Timed(s, "isql-fb 300", [] { Isql(GeneratedDb()); }); }

// The repair every launcher start runs (forced, sequences included) on an up-to-date database.
void RepairBase(benchmark::State& s) {
    auto declared = TModuleStructMetaDataLoader::LoadFiles(
        {fs::path(std::getenv("KV_BIN_DIR") ? std::getenv("KV_BIN_DIR") : ".") / "libBaseModuleRes.so"});
    auto repair = [&] {
        TDataBaseRepair r;
        r.ConnectParams = BaseDb().Params;
        r.ModuleStructMetaData = declared.get();
        r.Options = {TDataBaseRepair::roForcedRepair, TDataBaseRepair::roRepairSequences};
        r.ScriptFileName = (test::TestRoot() / "Repair.sql").string();
        r.LoggerFileName = (test::TestRoot() / "TDataBaseRepair.log").string();
        r.Execute();
        return r.Tasks().size();
    };
    repair();   // brings the database up to date: seeds, unique keys, indexes, STRUCT_INFO
    Timed(s, "no-op repair", [&] {
        if (repair() != 0) throw std::runtime_error("the repair found work on an up-to-date database");
    });
}

void Compare300(benchmark::State& s) {
    auto live = Extract(GeneratedDb());
    Timed(s, "compare 300", [&] {
        TDataBaseManager m;
        m.CurrentStruct = &live->Struct();
        m.NewStruct = &GeneratedStruct();
        std::string script = m.MakeScript();
        if (!script.empty()) throw std::runtime_error("the generated database differs: " + script.substr(0, 200));
    });
}

} // namespace

BENCHMARK(ExtractBase)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IsqlBase)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Extract300)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Isql300)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Compare300)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RepairBase)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& s = Seconds();
    using kvbench::RatioRow;
    if (s.count("read base") && s.count("isql-fb base"))
        RatioRow("live metadata, base module", s["read base"] * 1000, "isql-fb", s["isql-fb base"] * 1000, "ms", 1.5);
    if (s.count("read 300") && s.count("isql-fb 300"))
        RatioRow("live metadata, 300 tables", s["read 300"] * 1000, "isql-fb", s["isql-fb 300"] * 1000, "ms", 1.1);
    if (s.count("no-op repair") && s.count("read base"))
        RatioRow("no-op repair, base module", s["no-op repair"] * 1000, "read base", s["read base"] * 1000, "ms", 2.0);
    if (s.count("compare 300")) kvbench::LimitRow("compare 300 tables with their structure", s["compare 300"] * 1000, "ms", 50);
    return 0;
}

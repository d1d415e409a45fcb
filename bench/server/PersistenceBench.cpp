// The generic DAO against a hand-written loop on the raw Firebird API, storing
// and reading the same rows of one embedded database:
//   insert: 10,000 branches with a merged address, a 1 KiB text blob and two
//           child items, in one transaction;
//   read all: every branch with its items (one GetByCondition);
//   get: every branch fetched by key, one by one;
// and the same insert into a database of a Firebird server on 127.0.0.1 (started here), the
// DAO inserting the graphs together (InsertDataObjects) against the raw loop's statement per
// row over a connection of the same kind.
// Prints each pair's goal row at the end (insert within 1.05x, read all at or under the raw
// loop, get within 1.1x; to the server, at most half the raw loop's time).
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <firebird/Message.h>

#include <chrono>
#include <cstdio>
#include <map>

#include "../BenchReport.hpp"
#include "persistence/GenericDAO.hpp"
#include "support/FbTestDb.hpp"
#include "support/FirebirdServer.hpp"
#include "support/PersistFixture.hpp"

using namespace Firebird;
using kv::test::TFilialTeste;
using kv::test::TFilialItemTeste;

namespace {

// Rows per run: each insert stores this many branches with two items each, DaoGet and RawGetLoop
// ask for keys 1 through this count, and items processed are iterations times it.
constexpr int kBranches = 10000;

// Repeats the sentence until it reaches at least 1024 bytes, then cuts to exactly 1024 bytes, not
// characters, since the sentence holds multibyte UTF-8 letters.
std::string Kilobyte() {
    std::string s;
    while (s.size() < 1024) s += "Observação sobre a filial: horário, endereço e instruções. ";
    return s.substr(0, 1024);
}

// Values that both the DAO graph and the raw loop store, so the two sides write the same rows.
struct TBranchValues {
    std::string Nome, Logradouro, Numero;
    double Valor;
    double Abertura;
};

TBranchValues ValuesOf(int i) {
    return {"Filial nº " + std::to_string(i), "Rua das Acácias, " + std::to_string(i), std::to_string(i % 999),
            i * 1.5, 45000.0 + i % 365};
}

// A function-local static, so it exists before the first benchmark writes to it and still after
// RunSpecifiedBenchmarks, when main reads it by the names given to Timed.
std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> s;
    return s;
}

// Times the body of each iteration and keeps the mean per benchmark.
template <class F>
void Timed(benchmark::State& state, const char* name, F&& body, std::function<void()> setup = {}) {
    // Only the body is summed: setup runs with the benchmark timer paused and before t0, so
    // emptying the tables is counted by neither clock.
    double total = 0;
    for (auto _ : state) {
        if (setup) {
            state.PauseTiming();
            setup();
            state.ResumeTiming();
        }
        auto t0 = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Mean seconds per iteration, e.g. five iterations summing 2.5 s store 0.5; a later run under
    // the same name replaces it.
    Seconds()[name] = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kBranches);
}

// A database with the test tables, its DAO connection and a second attachment for the raw loop.
struct TBench {
    kv::db::TFbConnectParams Params;
    // The DAO's connection, also used to create the schema, empty the tables and drop the
    // database.
    std::unique_ptr<kv::db::TFbConnection> Conn;
    // A second attachment to the same file; TRawApi borrows its handle, so the raw loop never
    // shares the DAO's attachment.
    std::unique_ptr<kv::db::TFbConnection> Raw;
    std::string Text = Kilobyte();
    explicit TBench(kv::db::TFbConnectParams AParams) : Params(std::move(AParams)) {
        // Create makes the file and must come first, since Raw attaches to a database that already
        // exists.
        Conn = kv::db::TFbConnection::Create(Params);
        Raw = kv::db::TFbConnection::Attach(Params);
        kv::test::CreateTestTables(*Conn);
        // Grow the file once, so that no timed run pays for it.
        Conn->ExecuteImmediate(
            "execute block as declare i integer = 0; begin while (i < 10000) do begin "
            "insert into T_FILIAL(ID,NOME,OBSERVACAO) values(:i, 'x', lpad('', 1024, 'x')); "
            "insert into T_FILIAL_ITEM(ID,IDFILIAL) values(2 * :i, :i); "
            "insert into T_FILIAL_ITEM(ID,IDFILIAL) values(2 * :i + 1, :i); i = i + 1; end end");
        // The warm-up rows are deleted again, leaving empty tables in a file that keeps its grown
        // size.
        Empty();
    }
    ~TBench() {
        // Raw is detached first, so that Conn holds the only attachment when the database is
        // dropped.
        Raw.reset();
        Conn->DropDatabase();
    }
    void Empty() {
        // Items go before the branches whose ids they reference through IDFILIAL.
        Conn->ExecuteImmediate("delete from T_FILIAL_ITEM");
        Conn->ExecuteImmediate("delete from T_FILIAL");
        for (const char* table : {"T_FILIAL", "T_FILIAL_ITEM"}) {
            kv::db::TFbTransaction tra(*Conn); // a full scan collects the garbage now
            auto rs = kv::db::TFbStatement::Query(tra, std::string("select count(*) from ") + table);
            rs->Next();
        }
        // Both key sequences restart, so every insert run draws the same keys and the read and get
        // benchmarks find the ids they expect.
        Conn->ExecuteImmediate("alter sequence GEN_T_FILIAL restart with 0");
        Conn->ExecuteImmediate("alter sequence GEN_T_FILIAL_ITEM restart with 0");
    }
};

TBench& Bench() {
    // Built on first use, so the database is created only when a benchmark needs it, and dropped
    // by the destructor at program exit.
    static TBench b([] {
        kv::db::TFbConnectParams p;
        p.Database = (kv::test::TestRoot() / "bench.fdb").string();
        p.User = "SYSDBA";
        // Without forced writes, page writes may stay in the operating system's cache, so disk
        // syncs do not dominate the timings.
        p.ForcedWrites = false;
        return p;
    }());
    return b;
}

// The same on a Firebird server of its own; null when none is installed.
TBench* ServerBench() {
    // Both are static and built in this order, so at exit b is destroyed first and drops its
    // database while the server still runs.
    static std::unique_ptr<kv::test::TFirebirdServer> server;
    static std::unique_ptr<TBench> b;
    // The server starts once; when none is installed, every call returns null and the caller
    // skips.
    if (!b && kv::test::TFirebirdServer::Installed()) {
        server = std::make_unique<kv::test::TFirebirdServer>(kv::test::TestRoot() / "fbserver");
        b = std::make_unique<TBench>(server->Params(server->Root() / "bench.fdb"));
    }
    return b.get();
}

// ---- the generic DAO ----

std::unique_ptr<TFilialTeste> Graph(int i, const std::string& AText) {
    // A branch with its address parts, the shared 1 KiB text and two items (Item 1 and Item 2,
    // quantities 1 and 2), matching what RawInsertInto writes.
    TBranchValues v = ValuesOf(i);
    auto f = std::make_unique<TFilialTeste>();
    f->Nome = v.Nome;
    f->Endereco->Logradouro = v.Logradouro;
    f->Endereco->Numero = v.Numero;
    f->Observacao = AText;
    f->Valor = v.Valor;
    f->Abertura = v.Abertura;
    for (int k = 1; k <= 2; ++k) {
        auto item = std::make_unique<TFilialItemTeste>();
        item->Descricao = "Item " + std::to_string(k);
        item->Quantidade = k;
        f->Itens->Add(std::move(item));
    }
    return f;
}

void DaoInsert(benchmark::State& state) {
    auto& b = Bench();
    Timed(state, "insert dao", [&] {
        // All 10,000 graphs go through one transaction committed once; the Empty before each
        // iteration runs with timing paused.
        kv::db::TFbTransaction tra(*b.Conn);
        for (int i = 0; i < kBranches; ++i) {
            auto f = Graph(i, b.Text);
            kv::InsertDataObject(tra, f.get(), true);
        }
        tra.Commit();
    }, [&] { b.Empty(); });
}

// To the server: the graphs inserted together, or one by one as above.
template <bool Together>
void DaoInsertServer(benchmark::State& state) {
    TBench* b = ServerBench();
    if (!b) return state.SkipWithError("no Firebird server");
    Timed(state, Together ? "insert dao server" : "insert dao server, one by one", [&] {
        kv::db::TFbTransaction tra(*b->Conn);
        // graphs owns the objects and objects holds plain pointers into them for
        // InsertDataObjects; building both lies inside the timed body in either mode.
        std::vector<std::unique_ptr<TFilialTeste>> graphs;
        std::vector<kv::TBaseDataObject*> objects;
        for (int i = 0; i < kBranches; ++i) {
            graphs.push_back(Graph(i, b->Text));
            objects.push_back(graphs.back().get());
        }
        // Together is fixed per registration: one call for the whole batch, or one call per graph
        // in the same transaction.
        if (Together) {
            kv::InsertDataObjects(tra, objects, true);
        } else {
            for (auto* o : objects) kv::InsertDataObject(tra, o, true);
        }
        tra.Commit();
    }, [&] { b->Empty(); });
}

// ---- the raw loop ----

FB_MESSAGE(TRawKey, ThrowStatusWrapper, (FB_BIGINT, id));
// Fields in the order of the nine placeholders of the branch insert; the message layout must match
// them one for one.
FB_MESSAGE(TRawBranchIn, ThrowStatusWrapper,
           (FB_INTEGER, id)(FB_INTL_VARCHAR(240, 4), nome)(FB_INTL_VARCHAR(240, 4), logradouro)
           (FB_INTL_VARCHAR(64, 4), numero)(FB_BLOB, observacao)(FB_DOUBLE, valor)(FB_DATE, abertura)
           (FB_TIMESTAMP, alter)(FB_TIMESTAMP, criacao));
FB_MESSAGE(TRawItemIn, ThrowStatusWrapper,
           (FB_INTEGER, id)(FB_INTEGER, filial)(FB_INTL_VARCHAR(240, 4), descricao)(FB_DOUBLE, quantidade));
// Eighteen fields in the column order of kRawSelect; reordering either side without the other
// misreads the row.
FB_MESSAGE(TRawBranchOut, ThrowStatusWrapper,
           (FB_INTEGER, id)(FB_INTL_VARCHAR(240, 4), nome)(FB_INTL_VARCHAR(240, 4), logradouro)
           (FB_INTL_VARCHAR(64, 4), numero)(FB_INTL_VARCHAR(240, 4), bairro)(FB_INTL_VARCHAR(240, 4), complemento)
           (FB_INTL_VARCHAR(32, 4), cep)(FB_INTL_VARCHAR(80, 4), fone)(FB_INTL_VARCHAR(240, 4), email)
           (FB_INTL_VARCHAR(240, 4), fax)(FB_INTL_VARCHAR(512, 4), site)(FB_INTEGER, municipio)
           (FB_BLOB, observacao)(FB_DOUBLE, valor)(FB_DATE, abertura)(FB_INTEGER, userid)
           (FB_TIMESTAMP, alter)(FB_TIMESTAMP, criacao));
// The four columns of kRawItems, in order.
FB_MESSAGE(TRawItemOut, ThrowStatusWrapper,
           (FB_INTEGER, id)(FB_INTEGER, filial)(FB_INTL_VARCHAR(240, 4), descricao)(FB_DOUBLE, quantidade));
// Input for the single IDFILIAL parameter of kRawItems.
FB_MESSAGE(TRawId, ThrowStatusWrapper, (FB_INTEGER, id));

struct TRawItem {
    int Id, Filial;
    std::string Descricao;
    double Quantidade;
};
// Plain values the raw loop fills from each row, the counterpart of the objects the DAO builds, so
// both sides do comparable copying.
struct TRawBranch {
    int Id;
    std::string Nome, Logradouro, Numero, Bairro, Complemento, Cep, Fone, Email, Fax, Site, Observacao;
    int Municipio, UserId;
    double Valor;
    ISC_DATE Abertura;
    ISC_TIMESTAMP Alter, Criacao;
    std::vector<TRawItem> Itens;
};

// A varchar carries its length in a prefix, so the bytes are copied with no terminator.
template <unsigned N>
void SetText(FbVarChar<N>& f, const std::string& s) {
    f.length = ISC_USHORT(s.size());
    memcpy(f.str, s.data(), s.size());
}
// A NULL column and an empty one both come back as an empty string.
template <unsigned N>
std::string Text(const FbVarChar<N>& f, ISC_SHORT null) {
    return null ? std::string() : std::string(f.str, f.length);
}

// Att is borrowed from the bench's Raw connection and never detached here; only the status wrapper
// is disposed.
struct TRawApi {
    IMaster* Master = fb_get_master_interface();
    ThrowStatusWrapper St{Master->getStatus()};
    IAttachment* Att;
    explicit TRawApi(TBench& b = Bench()) : Att(b.Raw->Handle()) {}
    ~TRawApi() { St.dispose(); }

    // Read-write, read-committed with record versions and waiting on locks; the same parameters
    // also serve the reading benchmarks.
    ITransaction* Begin() {
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                            isc_tpb_rec_version, isc_tpb_wait};
        return Att->startTransaction(&St, sizeof tpb, tpb);
    }
    // Dialect 3, with the output metadata fetched together with the prepare.
    IStatement* Prepare(ITransaction* tra, const char* sql) {
        return Att->prepare(&St, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    }
    // Runs the gen_id select and returns its single value; each key costs one cursor open, fetch
    // and close.
    int NextKey(ITransaction* tra, IStatement* gen, TRawKey& out) {
        IResultSet* rs = gen->openCursor(&St, tra, nullptr, nullptr, out.getMetadata(), 0);
        rs->fetchNext(&St, out.getData());
        rs->close(&St);
        return int(out->id);
    }
    // Reads 32 KiB segments until no data is left; the 1 KiB text arrives in one.
    std::string ReadBlob(ITransaction* tra, ISC_QUAD id) {
        IBlob* blob = Att->openBlob(&St, tra, &id, 0, nullptr);
        std::string out;
        char buf[32768];
        unsigned got = 0;
        while (blob->getSegment(&St, sizeof buf, buf, &got) != IStatus::RESULT_NO_DATA) out.append(buf, got);
        blob->close(&St);
        return out;
    }
    // NULL strings become empty, a NULL municipio or userid becomes -1, and a NULL valor or
    // abertura becomes 0; the two timestamps are copied without checking their null flags.
    TRawBranch ReadBranch(ITransaction* tra, const TRawBranchOut& m) {
        TRawBranch b;
        b.Id = m->id;
        b.Nome = Text(m->nome, m->nomeNull);
        b.Logradouro = Text(m->logradouro, m->logradouroNull);
        b.Numero = Text(m->numero, m->numeroNull);
        b.Bairro = Text(m->bairro, m->bairroNull);
        b.Complemento = Text(m->complemento, m->complementoNull);
        b.Cep = Text(m->cep, m->cepNull);
        b.Fone = Text(m->fone, m->foneNull);
        b.Email = Text(m->email, m->emailNull);
        b.Fax = Text(m->fax, m->faxNull);
        b.Site = Text(m->site, m->siteNull);
        b.Municipio = m->municipioNull ? -1 : m->municipio;
        b.Observacao = m->observacaoNull ? std::string() : ReadBlob(tra, m->observacao);
        b.Valor = m->valorNull ? 0 : m->valor;
        b.Abertura = m->aberturaNull ? 0 : m->abertura.value;
        b.UserId = m->useridNull ? -1 : m->userid;
        b.Alter = {m->alter.date.value, m->alter.time.value};
        b.Criacao = {m->criacao.date.value, m->criacao.time.value};
        return b;
    }
    // The caller's key and row messages are reused for every branch; all items of b.Id are
    // appended to b.
    void ReadItems(ITransaction* tra, IStatement* items, TRawId& key, TRawItemOut& row, TRawBranch& b) {
        key->id = b.Id;
        key->idNull = 0;
        IResultSet* rs = items->openCursor(&St, tra, key.getMetadata(), key.getData(), row.getMetadata(), 0);
        while (rs->fetchNext(&St, row.getData()) == IStatus::RESULT_OK)
            b.Itens.push_back({row->id, row->filial, Text(row->descricao, row->descricaoNull), row->quantidade});
        rs->close(&St);
    }
};

// Columns listed in the field order of TRawBranchOut; RawGetLoop appends a key condition to it.
const char* kRawSelect =
    "select ID,NOME,ENDERECO_LOGRADOURO,ENDERECO_NUMERO,ENDERECO_BAIRRO,ENDERECO_COMPLEMENTO,ENDERECO_CEP,"
    "ENDERECO_FONE,ENDERECO_EMAIL,ENDERECO_FAX,ENDERECO_SITE,ENDERECO_MUNICIPIO,OBSERVACAO,VALOR,ABERTURA,USERID,"
    "DATAALTERREG,DATACRIACAOREG from T_FILIAL";
const char* kRawItems = "select ID,IDFILIAL,DESCRICAO,QUANTIDADE from T_FILIAL_ITEM where IDFILIAL = ?";

// Per branch: one key fetch, the blob, the insert, and for each of two items a key fetch and an
// insert, so 10,000 branches make 60,000 statement executions plus 10,000 blobs in one
// transaction.
void RawInsertInto(benchmark::State& state, const char* name, TBench& b) {
    Timed(state, name, [&] {
        TRawApi api(b);
        ITransaction* tra = api.Begin();
        IStatement* genBranch = api.Prepare(tra, "select gen_id(GEN_T_FILIAL, 1) from rdb$database");
        IStatement* genItem = api.Prepare(tra, "select gen_id(GEN_T_FILIAL_ITEM, 1) from rdb$database");
        // All four statements are prepared once per iteration and then run with new parameters for
        // every row.
        IStatement* insBranch = api.Prepare(tra,
            "insert into T_FILIAL(ID,NOME,ENDERECO_LOGRADOURO,ENDERECO_NUMERO,OBSERVACAO,VALOR,ABERTURA,"
            "DATAALTERREG,DATACRIACAOREG) values(?,?,?,?,?,?,?,?,?)");
        IStatement* insItem = api.Prepare(tra, "insert into T_FILIAL_ITEM(ID,IDFILIAL,DESCRICAO,QUANTIDADE) values(?,?,?,?)");
        TRawKey key(&api.St, api.Master);
        TRawBranchIn in(&api.St, api.Master);
        TRawItemIn item(&api.St, api.Master);
        // clear zeroes every field and null flag once; since nothing sets a null flag later, every
        // parameter is sent as not NULL.
        in.clear();
        item.clear();
        ISC_DATE zeroDate = 15018; // 30/12/1899, what a zero date-time stores
        for (int i = 0; i < kBranches; ++i) {
            TBranchValues v = ValuesOf(i);
            int id = api.NextKey(tra, genBranch, key);
            in->id = id;
            SetText(in->nome, v.Nome);
            SetText(in->logradouro, v.Logradouro);
            SetText(in->numero, v.Numero);
            // createBlob writes the new blob's id into in->observacao, and the blob is closed
            // before the insert that refers to it.
            IBlob* blob = api.Att->createBlob(&api.St, tra, &in->observacao, 0, nullptr);
            blob->putSegment(&api.St, unsigned(b.Text.size()), b.Text.data());
            blob->close(&api.St);
            in->valor = v.Valor;
            // Days since the zero date plus zeroDate give Firebird's day count: Abertura 45000
            // becomes 60018.
            in->abertura.value = ISC_DATE(v.Abertura) + zeroDate;
            // Both record timestamps are stored as the zero date-time at midnight.
            in->alter.date.value = zeroDate;
            in->alter.time.value = 0;
            in->criacao.date.value = zeroDate;
            in->criacao.time.value = 0;
            insBranch->execute(&api.St, tra, in.getMetadata(), in.getData(), nullptr, nullptr);
            for (int k = 1; k <= 2; ++k) {
                item->id = api.NextKey(tra, genItem, key);
                item->filial = id;
                SetText(item->descricao, "Item " + std::to_string(k));
                item->quantidade = k;
                insItem->execute(&api.St, tra, item.getMetadata(), item.getData(), nullptr, nullptr);
            }
        }
        // The prepared statements are freed before the commit, which comes only after all rows.
        for (IStatement* s : {genBranch, genItem, insBranch, insItem}) s->free(&api.St);
        tra->commit(&api.St);
    }, [&] { b.Empty(); });
}

void RawInsert(benchmark::State& state) { RawInsertInto(state, "insert raw", Bench()); }
void RawInsertServer(benchmark::State& state) {
    if (TBench* b = ServerBench()) RawInsertInto(state, "insert raw server", *b);
    else state.SkipWithError("no Firebird server");
}

// The DAO is built outside Timed, so only GetByCondition is measured; the empty condition selects
// every branch.
void DaoReadAll(benchmark::State& state) {
    auto& b = Bench();
    kv::TGenericDAO dao(b.Conn.get());
    Timed(state, "read all dao", [&] {
        auto all = dao.GetByCondition(&TFilialTeste::StaticClass(), "");
        // The read benchmarks see whatever the last insert run left, which in registration order
        // is RawInsert's 10,000 branches.
        if (all.size() != size_t(kBranches)) state.SkipWithError("row count");
        benchmark::DoNotOptimize(all);
    });
}

// One cursor over all branches and, per branch, its blob read and one items query: 1 + 10,000
// queries, with preparing counted in the time.
void RawReadAll(benchmark::State& state) {
    Timed(state, "read all raw", [&] {
        TRawApi api;
        ITransaction* tra = api.Begin();
        IStatement* sel = api.Prepare(tra, kRawSelect);
        IStatement* items = api.Prepare(tra, kRawItems);
        TRawBranchOut row(&api.St, api.Master);
        TRawItemOut itemRow(&api.St, api.Master);
        TRawId key(&api.St, api.Master);
        std::vector<TRawBranch> all;
        IResultSet* rs = sel->openCursor(&api.St, tra, nullptr, nullptr, row.getMetadata(), 0);
        while (rs->fetchNext(&api.St, row.getData()) == IStatus::RESULT_OK) {
            all.push_back(api.ReadBranch(tra, row));
            api.ReadItems(tra, items, key, itemRow, all.back());
        }
        rs->close(&api.St);
        if (all.size() != size_t(kBranches)) state.SkipWithError("row count");
        benchmark::DoNotOptimize(all);
        sel->free(&api.St);
        items->free(&api.St);
        tra->commit(&api.St);
    });
}

// Each key is fetched through a separate Get call; the result is kept from the optimizer but not
// checked.
void DaoGet(benchmark::State& state) {
    auto& b = Bench();
    kv::TGenericDAO dao(b.Conn.get());
    Timed(state, "get dao", [&] {
        for (int id = 1; id <= kBranches; ++id) {
            auto o = dao.Get(id, &TFilialTeste::StaticClass());
            benchmark::DoNotOptimize(o);
        }
    });
}

// perCall: each fetch in a transaction of its own, as a remote Get runs (the
// DAO does the same); otherwise one transaction for the whole loop.
void RawGetLoop(benchmark::State& state, const char* name, bool perCall) {
    // The outer transaction prepares both statements and, when perCall is false, serves every
    // fetch.
    Timed(state, name, [&] {
        TRawApi api;
        ITransaction* tra = api.Begin();
        std::string byKey = std::string(kRawSelect) + " where ID = ?";
        IStatement* sel = api.Prepare(tra, byKey.c_str());
        IStatement* items = api.Prepare(tra, kRawItems);
        TRawBranchOut row(&api.St, api.Master);
        TRawItemOut itemRow(&api.St, api.Master);
        TRawId key(&api.St, api.Master);
        for (int id = 1; id <= kBranches; ++id) {
            // With perCall, each key pays a transaction start and a commit, 10,000 of each per
            // iteration.
            ITransaction* call = perCall ? api.Begin() : tra;
            key->id = id;
            key->idNull = 0;
            IResultSet* rs = sel->openCursor(&api.St, call, key.getMetadata(), key.getData(), row.getMetadata(), 0);
            // A key with no row is passed over without error.
            if (rs->fetchNext(&api.St, row.getData()) == IStatus::RESULT_OK) {
                TRawBranch b = api.ReadBranch(call, row);
                api.ReadItems(call, items, key, itemRow, b);
                benchmark::DoNotOptimize(b);
            }
            rs->close(&api.St);
            if (perCall) call->commit(&api.St);
        }
        sel->free(&api.St);
        items->free(&api.St);
        tra->commit(&api.St);
    });
}

void RawGet(benchmark::State& state) { RawGetLoop(state, "get raw", true); }
void RawGetOneTransaction(benchmark::State& state) { RawGetLoop(state, "get raw, one transaction", false); }

} // namespace

// Registered in this order so that the inserts run before the reads.
BENCHMARK(DaoInsert)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawInsert)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DaoReadAll)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawReadAll)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DaoGet)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawGet)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawGetOneTransaction)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// The server benchmarks run three iterations each and skip when no server is installed.
BENCHMARK_TEMPLATE(DaoInsertServer, true)->Name("DaoInsertServer")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawInsertServer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(DaoInsertServer, false)->Name("DaoInsertServerOneByOne")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each goal bounds the DAO's time relative to the raw one's: 0.5 asks the batched server
    // insert to take at most half the raw loop's time, and 1.0 asks read all to be no slower.
    const struct { const char *measure, *ours, *raw, *rawName; double goal; } pairs[] = {
        {"DAO insert 10k graphs, 1 txn", "insert dao", "insert raw", "raw loop", 1.05},
        {"DAO read all 10k graphs", "read all dao", "read all raw", "raw loop", 1.0},
        {"DAO Get 10k graphs by key", "get dao", "get raw", "raw loop", 1.1},
        {"DAO Get 10k graphs, raw in 1 txn", "get dao", "get raw, one transaction", "raw 1 txn", 1.1},
        {"DAO insert 10k graphs to a server", "insert dao server", "insert raw server", "raw loop", 0.5},
        {"DAO insert 10k graphs to a server, one by one", "insert dao server, one by one", "insert raw server", "raw loop", 1.05}};
    auto& s = Seconds();
    // A row appears only when both names were timed; skipped server benchmarks store nothing, so
    // their rows drop out.
    for (const auto& p : pairs)
        if (s.count(p.ours) && s.count(p.raw))
            kvbench::RatioRow(p.measure, s[p.ours] * 1000, p.rawName, s[p.raw] * 1000, "ms", p.goal);
    // The exit code is 0 whatever the rows show.
    return 0;
}

/*
 * PersistDb is a test fixture whose database is a fresh member of each test object. SetUp fills it
 * before every test. Tx runs a function in a transaction and commits it. Scalar reads one value as
 * text. The static builders return unsaved objects that point at the municipality SetUp inserted,
 * ready for a DAO to store.
 */
#pragma once
// An embedded database with the test tables, a state and a municipality.
#include <gtest/gtest.h>

#include "persistence/KvServerUtils.hpp"
#include "support/FbTestDb.hpp"
#include "support/PersistFixture.hpp"

namespace kv::test {

class PersistDb : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables must exist before the rows. The municipality row points at state ID 1, so the
        // state is inserted first.
        CreateTestTables(db.Conn());
        db.Conn().ExecuteImmediate("insert into G_ESTADO(ID,CODUF,NOME,SIGLA) values(1,'35','São Paulo','SP')");
        db.Conn().ExecuteImmediate("insert into G_MUNICIPIO(ID,CODIBGE,NOME,ESTADO) values(1,'3550308','São Paulo',1)");
    }

    // The transaction is committed only after f returns, so a throw from f skips Commit. For a
    // non-void f, its result is handed back after the commit.
    template <class F>
    auto Tx(F&& f) {
        db::TFbTransaction tra(db.Conn());
        if constexpr (std::is_void_v<decltype(f(tra))>) {
            f(tra);
            tra.Commit();
        } else {
            auto r = f(tra);
            tra.Commit();
            return r;
        }
    }

    // First column of the first row of a query, as text ("<null>" for null).
    std::string Scalar(const std::string& sql) {
        return Tx([&](db::TFbTransaction& t) {
            auto rs = db::TFbStatement::Query(t, sql);
            // An empty result gives "<no row>", which tests can tell apart from a null value.
            if (!rs->Next()) return std::string("<no row>");
            return rs->IsNull(0) ? std::string("<null>") : rs->AsString(0);
        });
    }

    static std::unique_ptr<TMunicipio> Municipio(int id) {
        auto m = std::make_unique<TMunicipio>();
        // The municipality carries only its key, so a stored establishment refers to row 1 of
        // G_MUNICIPIO without reading it.
        m->SetCodigo(id);
        return m;
    }

    static std::unique_ptr<TResponsavelEstabelecimento> Responsavel(const std::string& nome) {
        auto r = std::make_unique<TResponsavelEstabelecimento>();
        r->Nome = nome;
        r->Funcao = "Sócio";
        r->AssinaDoc = true;
        return r;
    }

    // The object is not stored here. It needs municipality 1 from SetUp, and its one responsible
    // "Ana" means an insert also writes a row to the responsibles table.
    static std::unique_ptr<TEstabelecimento> NewEstab(const std::string& nome) {
        auto e = std::make_unique<TEstabelecimento>();
        e->Nome = nome;
        e->Endereco->Logradouro = "Rua São João";
        e->Endereco->Numero = "12";
        e->Endereco->Municipio = Municipio(1);
        e->Responsaveis->Add(Responsavel("Ana"));
        return e;
    }

    // Built anew for each test before SetUp runs, so tests never see each other's rows.
    TTempDatabase db{"persist"};
};

} // namespace kv::test

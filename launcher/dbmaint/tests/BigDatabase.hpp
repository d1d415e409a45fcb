#pragma once
// An embedded database of 400,000 rows referring to one row of another table (about 90 MB),
// built once per process in the test folder: the weight at which gbak's failures show.
#include <string>

#include "support/FbTestDb.hpp"

namespace kv::test {

inline constexpr int64_t kBigRows = 400000;

inline const std::string& BigDatabase() {
    static const std::string path = [] {
        db::TFbConnectParams p;
        p.Database = (TestRoot() / "big.fdb").string();
        p.ForcedWrites = false;
        auto conn = db::TFbConnection::Create(p);
        conn->ExecuteImmediate("create table G_ESTADO (ID integer not null primary key, NOME varchar(60))");
        conn->ExecuteImmediate("create table DADOS (ID integer not null primary key, "
                               "ESTADO integer references G_ESTADO(ID), NOME varchar(60))");
        conn->ExecuteImmediate("insert into G_ESTADO values (1, 'São Paulo')");
        conn->ExecuteImmediate("execute block as declare i integer = 1; begin "
                               "while (i <= " + std::to_string(kBigRows) + ") do begin "
                               "insert into DADOS values (:i, 1, 'linha de dados número ' || :i); i = i + 1; end end");
        conn->Close();
        return p.Database;
    }();
    return path;
}

} // namespace kv::test

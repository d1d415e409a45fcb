#pragma once
// Fresh embedded databases in a temporary folder of the test run; the lock
// folder is set once per process, before the engine's first use.
#include <filesystem>
#include <memory>
#include <string>

#include "KvTestSupport.hpp"
#include "db/FbConnection.hpp"

namespace kv::test {

inline const std::filesystem::path& TestRoot() {
    static const std::filesystem::path root = [] {
        std::filesystem::path p = MakeTempDir("kvfbtest");
        std::filesystem::create_directories(p / "lock");
        db::SetFirebirdLockDir((p / "lock").string());
        return p;
    }();
    return root;
}

// The first column of ASql's first row as a number (-1 without a row), on an attachment of its own.
inline int64_t QueryNumber(const db::TFbConnectParams& AParams, const std::string& ASql) {
    auto conn = db::TFbConnection::Attach(AParams);
    int64_t n = -1;
    {
        db::TFbTransaction tra(*conn);
        auto rs = db::TFbStatement::Query(tra, ASql);
        if (rs->Next()) n = rs->AsInt64(0);
    }
    conn->Close();
    return n;
}

// A new empty database file; the connection drops it on destruction.
class TTempDatabase {
public:
    explicit TTempDatabase(const std::string& name) {
        static int serial = 0;
        fParams.Database = (TestRoot() / (name + std::to_string(++serial) + ".fdb")).string();
        fParams.User = "SYSDBA";
        fParams.ForcedWrites = false;
        fConn = db::TFbConnection::Create(fParams);
    }
    ~TTempDatabase() {
        try {
            if (fConn && fConn->Connected()) fConn->DropDatabase();
        } catch (...) {
        }
    }
    db::TFbConnection& Conn() { return *fConn; }
    const db::TFbConnectParams& Params() const { return fParams; }
    // A second attachment to the same file (another session).
    std::unique_ptr<db::TFbConnection> Attach() const { return db::TFbConnection::Attach(fParams); }

private:
    db::TFbConnectParams fParams;
    std::unique_ptr<db::TFbConnection> fConn;
};

} // namespace kv::test

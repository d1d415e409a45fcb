#pragma once
// Many inserts sent to a Firebird server together. Each statement to a server is a round
// trip; while a batch is open on a remote connection, Execute of an INSERT that returns
// nothing only queues its row, and the queued rows go to the engine as EXECUTE BLOCKs of
// many rows each. Any other statement on the connection, and a commit, sends them first, so
// every statement sees the rows before it and none is lost; a rollback drops them. When a
// block fails, its rows run again one by one: rows before the failing one are stored and the
// failing row raises the error it raises alone. On an embedded connection a batch does nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/FbConnection.hpp"

namespace kv::db {

// The error of a queued row, told as its caller would have told it (SetErrorContext).
class EFbQueuedRowError : public Exception {
public:
    using Exception::Exception;
};

class TFbInsertBatch {
public:
    explicit TFbInsertBatch(TFbTransaction& tra);
    // Stops queuing; rows still queued go with the connection's next statement or commit.
    ~TFbInsertBatch();
    TFbInsertBatch(const TFbInsertBatch&) = delete;
    TFbInsertBatch& operator=(const TFbInsertBatch&) = delete;

    bool Active() const { return fActive; }
    TFbTransaction& Transaction() const { return fTra; }
    // Sends what is queued.
    void Flush();
    // How the error of the rows queued from now on is told: the engine's message in, the
    // caller's message out (raised as EFbQueuedRowError). Unset, the engine's error is raised.
    void SetErrorContext(std::function<std::string(const std::string&)> explain) { fExplain = std::move(explain); }
    const std::function<std::string(const std::string&)>& ErrorContext() const { return fExplain; }
    // Takes ACount values of a sequence in one step, for the rows of the batch; a missing
    // sequence raises as taking one value would.
    void Reserve(const std::string& generator, int64_t count);
    // The next value taken ahead for the sequence, if any is left.
    std::optional<int64_t> TakeReserved(const std::string& generator);

private:
    TFbTransaction& fTra;
    bool fActive;
    std::function<std::string(const std::string&)> fExplain;
    std::unordered_map<std::string, std::pair<int64_t, int64_t>> fReserved; // next, last
};

// The rows queued on one connection (kept by the connection, so that none outlives it).
class TFbInsertQueue {
public:
    // Queues a run of the statement when the batch takes it; false when it must run now.
    bool Queue(TFbInsertBatch& batch, TFbStatement& st, TFbTransaction& tra);
    bool Empty() const { return fRows.empty(); }
    void Flush(TFbConnection& conn);
    void Drop(const TFbTransaction& tra);

private:
    struct TRow {
        std::string Sql;
        std::vector<TFbStatement::TParam> Params;
        std::vector<int> TextBlobSet;
        std::function<std::string(const std::string&)> Explain;
    };
    struct TBind {
        TFbStatement::TKind Kind;
        const TFbStatement::TParam* P;
        unsigned Charset;
    };
    void SendBlock(TFbConnection& conn, size_t from, size_t to);
    static void Bind(TFbStatement& block, const std::vector<TBind>& binds);
    void RunAlone(TFbConnection& conn, const TRow& row);
    std::vector<TRow> fRows;
    TFbTransaction* fTra = nullptr;
    bool fSending = false;
    // The blocks prepared lately, by text (the same shapes come back row after row).
    std::unordered_map<std::string, std::unique_ptr<TFbStatement>> fBlocks;
};

} // namespace kv::db

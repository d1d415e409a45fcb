#pragma once
// Thin RAII layer over the Firebird OO API: connections, read-committed
// transactions, savepoints, prepared statements with parameters, cursors and
// blobs as raw bytes. Every Firebird failure is raised as EFbError carrying the
// engine's message. Firebird's own headers stay in the .cpp files.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/KvException.hpp"

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
class IMetadataBuilder;
class IBlob;
class IProvider;
class IXpbBuilder;
} // namespace Firebird

namespace kv {

class TConnConf;

namespace db {

class TFbInsertBatch;
class TFbInsertQueue;

// Gives back one reference to a Firebird interface (release, or dispose for the
// builders); defined where Firebird's headers are.
template <class T>
void FbRelease(T* p) noexcept;

// Owns one reference to a Firebird interface and gives it back when it goes.
// Closing calls that free the interface on success (free, close, detach,
// commit) are followed by Forget(); when they throw, the holder releases it.
template <class T>
class TFbRef {
public:
    TFbRef() = default;
    explicit TFbRef(T* p) : fP(p) {}
    ~TFbRef() { Reset(); }
    TFbRef(TFbRef&& o) noexcept : fP(std::exchange(o.fP, nullptr)) {}
    TFbRef& operator=(TFbRef&& o) noexcept {
        if (this != &o) Reset(std::exchange(o.fP, nullptr));
        return *this;
    }
    TFbRef(const TFbRef&) = delete;
    TFbRef& operator=(const TFbRef&) = delete;

    T* Get() const { return fP; }
    T* operator->() const { return fP; }
    explicit operator bool() const { return fP != nullptr; }
    void Reset(T* p = nullptr) {
        if (fP) FbRelease(fP);
        fP = p;
    }
    // The interface was freed by a closing call (or handed over): nothing to give back.
    T* Forget() { return std::exchange(fP, nullptr); }

private:
    T* fP = nullptr;
};

// A failure reported by Firebird; the message is the engine's text.
class EFbError : public Exception {
public:
    EFbError(const std::string& msg, intptr_t gdsCode, std::vector<intptr_t> codes = {})
        : Exception(msg), fGdsCode(gdsCode), fCodes(std::move(codes)) {}
    intptr_t GdsCode() const { return fGdsCode; }
    // Every code of the status vector, outermost first: DDL failures share their first
    // code ("unsuccessful metadata update") and differ only in the later ones.
    const std::vector<intptr_t>& Codes() const { return fCodes; }
    bool HasCode(intptr_t code) const;

private:
    intptr_t fGdsCode;
    std::vector<intptr_t> fCodes;
};

// The engine reads FIREBIRD_LOCK once, at its first use in the process: call
// this before opening any database.
void SetFirebirdLockDir(const std::string& dir);

struct TFbConnectParams {
    // A plain path opens the database in-process (embedded engine);
    // "host/port:path" or "host:path" goes to a Firebird server.
    std::string Database;
    std::string User;
    std::string Password;
    std::string Role;
    // Character set of the attachment; empty attaches without one (texts pass
    // as the bytes they are, as another program may write them).
    std::string Charset = "UTF8";
    // Only when creating: synchronous writes (off for scratch databases).
    bool ForcedWrites = true;
    // conn.conf keys: Database, User_Name, Password, RoleName.
    static TFbConnectParams FromConnConf(const TConnConf& conf);
    bool IsEmbedded() const;
};

class TFbConnection;

class TFbTransaction {
public:
    enum class TMode { ReadWrite, ReadOnly };
    // Begins a read-committed transaction that waits on locks. A read-only one writes no
    // transaction state to disk, so a read costs no forced write of the header page.
    explicit TFbTransaction(TFbConnection& conn, TMode mode = TMode::ReadWrite);
    ~TFbTransaction(); // rolls back when still active
    TFbTransaction(const TFbTransaction&) = delete;
    TFbTransaction& operator=(const TFbTransaction&) = delete;

    void Commit();
    void Rollback();
    bool Active() const { return fTra != nullptr; }
    // Savepoint names are identifiers chosen by the code, never by a client.
    void Savepoint(std::string_view name);
    void ReleaseSavepoint(std::string_view name);
    void RollbackToSavepoint(std::string_view name);

    TFbConnection& Connection() const { return fConn; }
    Firebird::ITransaction* Handle() const;

private:
    TFbConnection& fConn;
    Firebird::ITransaction* fTra = nullptr;
};

enum class TFbFieldType : uint8_t {
    ftUnknown, ftString, ftSmallint, ftInteger, ftBigint, ftFloat, ftDouble, ftNumeric,
    ftDate, ftTime, ftTimestamp, ftTextBlob, ftBlob, ftBoolean
};

class TFbStatement;

// A cursor over the rows of a query; values are read by column index (from 0).
class TFbResultSet {
public:
    ~TFbResultSet();
    TFbResultSet(const TFbResultSet&) = delete;
    TFbResultSet& operator=(const TFbResultSet&) = delete;

    bool Next();
    void Close();
    unsigned ColumnCount() const;
    // The column's alias as the engine reports it (upper case unless quoted).
    const std::string& ColumnName(unsigned i) const;
    // Index of a column by name (case-insensitive), -1 when there is none.
    int FieldIndex(std::string_view name) const;
    TFbFieldType ColumnType(unsigned i) const;

    bool IsNull(unsigned i) const;
    int64_t AsInt64(unsigned i) const;     // 0 for null
    double AsDouble(unsigned i) const;     // 0 for null
    bool AsBoolean(unsigned i) const;      // false for null
    // Text columns as UTF-8, blobs as their raw bytes (a text blob of the
    // system's set that is not valid UTF-8 is read as ISO-8859-1), numbers as decimal text.
    std::string AsString(unsigned i) const;
    std::string AsBlob(unsigned i) const;  // raw bytes; empty for null
    // Dates, times and timestamps as days since 30/12/1899 (time = fraction of a day).
    double AsDateTime(unsigned i) const;

private:
    friend class TFbStatement;
    TFbResultSet(TFbStatement& stmt, TFbTransaction& tra, Firebird::IResultSet* rs);
    const unsigned char* Field(unsigned i) const;

    std::unique_ptr<TFbStatement> fOwned; // a one-off query owns its statement
    TFbStatement& fStmt;
    TFbTransaction& fTra;
    Firebird::IResultSet* fRs;
    bool fEof = false;
};

// A prepared statement. Parameters are set by position (from 0) and keep their
// values until they are set again or cleared.
class TFbStatement {
public:
    TFbStatement(TFbConnection& conn, std::string sql);
    ~TFbStatement();
    TFbStatement(const TFbStatement&) = delete;
    TFbStatement& operator=(const TFbStatement&) = delete;

    const std::string& Sql() const { return fSql; }
    unsigned ParamCount() const { return unsigned(fParams.size()); }
    void SetNull(unsigned i);
    void SetInt(unsigned i, int64_t v);
    void SetDouble(unsigned i, double v);
    void SetBoolean(unsigned i, bool v);
    // A text of up to kMaxText characters; a longer one raises. The engine's
    // VARCHAR holds 32765 bytes, and a UTF-8 parameter is measured at 4 bytes a
    // character: 8191 characters at most (longer texts go to blobs).
    void SetString(unsigned i, std::string_view utf8);
    static constexpr unsigned kMaxText = 32765 / 4;
    // Raw bytes written to a blob parameter.
    void SetBlob(unsigned i, std::string_view bytes);
    // Days since 30/12/1899.
    void SetDate(unsigned i, double days);
    void SetTime(unsigned i, double days);
    void SetTimestamp(unsigned i, double days);
    void ClearParams();

    // Runs a statement that returns no rows (or one row through RETURNING,
    // which is discarded).
    void Execute(TFbTransaction& tra);
    // Rows changed by the last Execute (asked of the engine only when needed).
    uint64_t RowsAffected();
    // Opens a cursor; one cursor per statement at a time.
    std::unique_ptr<TFbResultSet> Open(TFbTransaction& tra);
    bool Busy() const { return fOpenCursor != nullptr; }
    // Prepares a one-off query and opens it; the cursor frees the statement.
    static std::unique_ptr<TFbResultSet> Query(TFbTransaction& tra, const std::string& sql);

private:
    friend class TFbResultSet;
    friend class TFbInsertQueue;
    // Bytes: a string of a given character set passed as it is (the rows of a queued insert).
    enum class TKind : uint8_t { Null, Int, Double, Bool, Text, Blob, Date, Time, Timestamp, Bytes };
    struct TParam {
        TKind Kind = TKind::Null;
        int64_t I = 0;       // the character set of Bytes
        double D = 0;
        std::string S;
        unsigned Chars = 0;    // characters of a text
        unsigned Capacity = 0; // text buffer length in bytes, grows only, at most 4 * kMaxText
    };
    // One slot of the input message: the kind and, for a text, its full buffer length.
    struct TSlot {
        TKind Kind = TKind::Null;
        unsigned Length = 0;
        unsigned Charset = 0; // of Bytes
        bool operator==(const TSlot&) const = default;
    };
    void Describe(TFbTransaction& tra);
    Firebird::IMessageMetadata* InputMetadata(TFbTransaction& tra);
    void FillInput(TFbTransaction& tra);
    TParam& Param(unsigned i);

    void SetBytes(unsigned i, std::string_view bytes, unsigned charset);
    void Run(TFbTransaction& tra);

    TFbConnection& fConn;
    std::string fSql;
    TFbRef<Firebird::IStatement> fStmt;
    bool fInsert = false; // an INSERT: one a batch may queue when it returns nothing
    bool fQueued = false; // the last Execute was queued by a batch
    std::vector<TParam> fParams;
    std::vector<unsigned> fParamTypes; // the statement's own types (nulls keep them)
    std::vector<int> fParamTextBlobSet; // character set declared for a text blob parameter, -1 for others
    // Input message built for the parameter kinds of the last run.
    TFbRef<Firebird::IMessageMetadata> fInMeta;
    std::vector<TSlot> fInSignature;
    std::vector<unsigned char> fInBuf;
    // Output message: the statement's own layout.
    TFbRef<Firebird::IMessageMetadata> fOutMeta;
    std::vector<unsigned char> fOutBuf;
    struct TColumn {
        std::string Name;
        unsigned Type = 0, Offset = 0, NullOffset = 0, Length = 0;
        int SubType = 0, Scale = 0;
        bool RawText = false;   // a text blob of the system's set: its stored bytes are the text
        bool Utf8Coded = false; // ... handed over as the UTF-8 of those bytes taken as ISO8859_1
    };
    std::vector<TColumn> fColumns;
    struct TNameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, unsigned, TNameHash, std::equal_to<>> fColumnIndex; // upper-cased names
    TFbResultSet* fOpenCursor = nullptr;
};

// One attachment. Used by one thread at a time, with what is made from it; CancelOperation
// may come from any thread.
class TFbConnection {
public:
    ~TFbConnection();
    TFbConnection(const TFbConnection&) = delete;
    TFbConnection& operator=(const TFbConnection&) = delete;

    // Attaches with the character set of the parameters (UTF8 unless changed).
    static std::unique_ptr<TFbConnection> Attach(const TFbConnectParams& params);
    // Creates the database (page size 16384, default character set ISO8859_1)
    // and stays attached to it.
    static std::unique_ptr<TFbConnection> Create(const TFbConnectParams& params);
    // Drops the attached database; the connection is closed afterwards.
    void DropDatabase();
    void Close();
    bool Connected() const { return fAtt != nullptr; }
    // The one call safe from another thread while this connection works: the statement running
    // now fails with "operation was cancelled". Between statements nothing happens.
    void CancelOperation();
    const std::string& Database() const { return fDatabase; }

    // A statement prepared once per connection and kept for its life. While
    // its cursor is open, the same text gets another instance (nested reads);
    // parameters are set right before each run.
    TFbStatement& Prepare(const std::string& sql);
    // Runs one statement without parameters in the given transaction.
    void ExecuteImmediate(TFbTransaction& tra, std::string_view sql);
    // Runs one statement in a transaction of its own (DDL, scripts).
    void ExecuteImmediate(std::string_view sql);

    Firebird::IAttachment* Handle() const;

    // The character set a table (or view) column was declared with, -1 when there is no such
    // column or the table is the engine's own. The attachment's metadata reports its own set for every text blob, so the
    // declared one comes from the catalogue: read once per table and connection, and read
    // again only for a column that table did not have then.
    int ColumnCharset(TFbTransaction& tra, std::string_view relation, std::string_view field);

    // The insert batch open on this connection, if any.
    TFbInsertBatch* InsertBatch() const { return fBatch; }
    // Sends the inserts a batch queued (done before any other statement and at commit).
    void FlushQueuedInserts();

private:
    friend class TFbInsertBatch;
    friend class TFbStatement;
    friend class TFbTransaction;
    TFbConnection(Firebird::IAttachment* att, std::string database, bool remote);
    Firebird::IAttachment* fAtt;
    std::string fDatabase;
    bool fRemote;
    TFbInsertBatch* fBatch = nullptr;
    std::unique_ptr<TFbInsertQueue> fQueue; // rows queued by a batch, sent at the next statement
    std::unordered_map<std::string, std::unordered_map<std::string, int>> fColumnCharsets; // by table, then column
    void LoadColumnCharsets(TFbTransaction& tra, const std::string& relation);
    std::unordered_map<std::string, std::vector<std::unique_ptr<TFbStatement>>> fStatements;
};

} // namespace db
} // namespace kv

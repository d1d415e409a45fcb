/*
 * Wraps Firebird's OO API in connection, transaction, statement and result-set objects, and turns
 * every Firebird error into EFbError. A connection owns the attachment, a pool of prepared
 * statements keyed by SQL text, a per-table cache of column character sets and an insert queue.
 * Transactions write that queue on commit and drop it on rollback, and statements write it before
 * any work that must see the queued rows. Each statement builds its input message from the kinds
 * of the values set, rebuilding the layout only when a kind or a text size changes. Rows are
 * fetched into one output buffer that the statement shares with its open result set. Text blobs of
 * the system's set travel as UTF-8 and are turned back into their stored bytes on read.
 */
#include "db/FbConnection.hpp"

#include <firebird/Interface.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "db/ConnConf.hpp"
#include "db/FbInsertBatch.hpp"
#include "db/FbStats.hpp"
#include "services/KvStrings.hpp"

using namespace Firebird;

namespace kv::db {

namespace {

// Every prepare and execute passes this SQL dialect, and Create stamps it on new databases.
constexpr unsigned kDialect = 3;
constexpr unsigned kCsNone = 0;
constexpr unsigned kCsUtf8 = 4;
// Text blobs of the system are ISO8859_1 columns (the database's default set)
// that hold UTF-8 bytes. Such a blob passes in the attachment's set, UTF-8: each
// stored byte is the character of that code (every byte is one in ISO8859_1), so
// the bytes go in and come out exactly. Declaring the column's own set instead
// would make the engine copy every blob twice, through the attachment's set.
constexpr unsigned kCsTextBlob = 21;
// ISC dates count days from 17/11/1858; ours from 30/12/1899.
constexpr int kIscDateOffset = 15018;
constexpr double kTicksPerDay = 864000000.0; // ISC_TIME unit: 1/10000 s

// The master interface is fetched once, on first use, and then shared.
IMaster* Master() {
    static IMaster* master = fb_get_master_interface();
    return master;
}

// One status per thread, reused by every call.
ThrowStatusWrapper& St() {
    // The holder is destroyed when its thread ends, which disposes the status. Every API call on
    // the thread passes the same wrapper, which throws FbException on error.
    thread_local struct TStatusHolder {
        ThrowStatusWrapper W{Master()->getStatus()};
        ~TStatusHolder() { W.dispose(); }
    } holder;
    return holder.W;
}

[[noreturn]] void RaiseFb(const FbException& e) {
    char buf[2048];
    Master()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
    // Walks Firebird's status vector: a counted-string argument takes three slots (tag, length,
    // pointer) and every other argument takes two. Each isc_arg_gds code is collected in order.
    const intptr_t* errors = e.getStatus()->getErrors();
    std::vector<intptr_t> codes;
    for (const intptr_t* p = errors; p && *p != isc_arg_end; p += *p == isc_arg_cstring ? 3 : 2)
        if (*p == isc_arg_gds) codes.push_back(p[1]);
    // The first code counts as the primary one only when the vector opens with isc_arg_gds;
    // otherwise 0 is passed.
    throw EFbError(TrimRight(buf), errors && errors[0] == isc_arg_gds ? errors[1] : 0, std::move(codes));
}

// Whether Firebird's first error code is Code.
bool IsError(const FbException& e, ISC_STATUS Code) {
    const intptr_t* errors = e.getStatus()->getErrors();
    return errors && errors[0] == isc_arg_gds && errors[1] == Code;
}

// Runs f and turns any FbException into EFbError through RaiseFb. decltype(auto) keeps f's return
// type, and since RaiseFb never returns, the catch needs no return.
template <class F>
decltype(auto) Guard(F&& f) {
    try {
        return f();
    } catch (const FbException& e) {
        RaiseFb(e);
    }
}

// Builds a DPB or TPB through fill. The builder is released when b leaves scope, so its buffer is
// copied out first.
std::vector<unsigned char> BuildXpb(unsigned kind, const auto& fill) {
    TFbRef<IXpbBuilder> b(Master()->getUtilInterface()->getXpbBuilder(&St(), kind, nullptr, 0));
    fill(b.Get());
    const unsigned char* p = b->getBuffer(&St());
    return std::vector<unsigned char>(p, p + b->getBufferLength(&St()));
}

// Splits a day count into an ISC date and time. For example, 1.5 gives whole 1 and ticks 0.5 *
// 864000000 = 432000000, so the date is 1 + 15018 = 15019.
void EncodeDays(double days, ISC_DATE& date, ISC_TIME& time) {
    double whole = std::trunc(days);
    auto ticks = int64_t(std::llround(std::fabs(days - whole) * kTicksPerDay));
    // Rounding can reach a full day, as 0.9999999999 does (863999999.91 rounds to 864000000). The
    // ticks then wrap to 0 and the date moves one day away from zero.
    if (ticks >= int64_t(kTicksPerDay)) { ticks -= int64_t(kTicksPerDay); whole += days < 0 ? -1 : 1; }
    date = ISC_DATE(int64_t(whole) + kIscDateOffset);
    time = ISC_TIME(ticks);
}

// Inverse of EncodeDays: date 15019 with 432000000 ticks gives 1 + 0.5 = 1.5.
double DecodeDays(ISC_DATE date, ISC_TIME time) {
    double d = double(date - kIscDateOffset);
    double frac = double(time) / kTicksPerDay;
    return d < 0 ? d - frac : d + frac;
}

// The bytes a text blob of the system's set stores, from the engine's UTF-8 of it: each
// character is one byte's code.
std::string StoredBytes(const std::string& utf8) {
    // Fast path: a string made only of ASCII bytes is returned as it is.
    size_t first = 0;
    while (first < utf8.size() && static_cast<unsigned char>(utf8[first]) < 0x80) ++first;
    if (first == utf8.size()) return utf8;
    std::string out(utf8, 0, first);
    out.reserve(utf8.size());
    for (size_t i = first; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        // A two-byte sequence folds back to the single byte it encodes, so C3 A9 becomes (0x03 <<
        // 6) | 0x29 = 0xE9. Any other byte, including a lead byte at the very end, is copied
        // unchanged.
        if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            out.push_back(char(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
            ++i;
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

// Renders a scaled integer as a decimal. For example, 5 with scale -3 is padded to "0005" and
// becomes "0.005", while -1234 with scale -2 becomes "-12.34".
std::string ScaledToString(int64_t v, int scale) {
    if (scale >= 0) return std::to_string(v);
    bool neg = v < 0;
    std::string digits = std::to_string(neg ? -(v + 1) + 1 : v); // no overflow on the minimum
    if (neg && v == INT64_MIN) digits = "9223372036854775808";
    size_t places = size_t(-scale);
    // Padding keeps at least one digit before the point.
    if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
    digits.insert(digits.size() - places, ".");
    return neg ? "-" + digits : digits;
}

} // namespace

// Frees an interface the way its kind requires: disposable ones are disposed and reference-counted
// ones are released.
template <class T>
void FbRelease(T* p) noexcept {
    if constexpr (std::is_base_of_v<IDisposable, T>)
        p->dispose();
    else
        p->release();
}
// Emits the template for each interface type held through TFbRef.
template void FbRelease(IAttachment*) noexcept;
template void FbRelease(ITransaction*) noexcept;
template void FbRelease(IStatement*) noexcept;
template void FbRelease(IResultSet*) noexcept;
template void FbRelease(IMessageMetadata*) noexcept;
template void FbRelease(IMetadataBuilder*) noexcept;
template void FbRelease(IBlob*) noexcept;
template void FbRelease(IProvider*) noexcept;
template void FbRelease(IXpbBuilder*) noexcept;

// The third argument, 1, overwrites any FIREBIRD_LOCK already in the environment.
void SetFirebirdLockDir(const std::string& dir) { ::setenv("FIREBIRD_LOCK", dir.c_str(), 1); }

// Searches every gds code of the error, not only the primary one.
bool EFbError::HasCode(intptr_t code) const {
    for (intptr_t c : fCodes)
        if (c == code) return true;
    return false;
}

// Absent keys yield empty strings, for which ConnectDpb sends no tag. Charset and ForcedWrites are
// not read from the file and keep the struct's defaults.
TFbConnectParams TFbConnectParams::FromConnConf(const TConnConf& conf) {
    TFbConnectParams p;
    p.Database = conf.Database();
    p.User = conf.Value("User_Name");
    p.Password = conf.Value("Password");
    p.Role = conf.Value("RoleName");
    return p;
}

bool TFbConnectParams::IsEmbedded() const {
    // "host:path" or "host/port:path"; a single drive letter is a local path.
    size_t colon = Database.find(':');
    // No colon at all, or a colon at index 1 as in C:\db.fdb, means a local path.
    if (colon == std::string::npos || colon == 1) return true;
    size_t slash = Database.find('/');
    // Otherwise the path is embedded only when it opens with a slash that comes before the colon.
    // So "srv/3050:/db.fdb" (slash at 3) and "srv:/db.fdb" (slash after the colon) both go to a
    // server, while "/x:y" stays local.
    return slash != std::string::npos && slash < colon && slash == 0;
}

// ---- connection ----

namespace {
std::vector<unsigned char> ConnectDpb(const TFbConnectParams& p, bool create) {
    return BuildXpb(IXpbBuilder::DPB, [&](IXpbBuilder* b) {
        // Empty fields are left out, so no tag for them reaches the provider.
        if (!p.Charset.empty()) b->insertString(&St(), isc_dpb_lc_ctype, p.Charset.c_str());
        if (!p.User.empty()) b->insertString(&St(), isc_dpb_user_name, p.User.c_str());
        if (!p.Password.empty()) b->insertString(&St(), isc_dpb_password, p.Password.c_str());
        if (!p.Role.empty()) b->insertString(&St(), isc_dpb_sql_role_name, p.Role.c_str());
        // A plain path never falls back to a server.
        if (p.IsEmbedded()) b->insertString(&St(), isc_dpb_config, "Providers=Engine12");
        // Only creation sets the page size, the dialect and the database's default set, ISO8859_1,
        // which the text-blob handling below relies on. Forced writes are switched off only when
        // ForcedWrites is false.
        if (create) {
            b->insertInt(&St(), isc_dpb_page_size, 16384);
            b->insertInt(&St(), isc_dpb_sql_dialect, int(kDialect));
            b->insertString(&St(), isc_dpb_set_db_charset, "ISO8859_1");
            if (!p.ForcedWrites) b->insertInt(&St(), isc_dpb_force_write, 0);
        }
    });
}
} // namespace

// Takes ownership of att. Each attachment is reported through FbAttachmentOpened, matched by
// FbAttachmentClosed in Close and DropDatabase.
TFbConnection::TFbConnection(IAttachment* att, std::string database, bool remote)
    : fAtt(att), fDatabase(std::move(database)), fRemote(remote), fQueue(std::make_unique<TFbInsertQueue>()) {
    FbAttachmentOpened();
}

// Close errors are swallowed because a destructor must not throw.
TFbConnection::~TFbConnection() {
    try {
        Close();
    } catch (...) {
    }
}

std::unique_ptr<TFbConnection> TFbConnection::Attach(const TFbConnectParams& params) {
    // The TFbRef owns the attachment until the connection object exists: if anything before Forget
    // throws, the TFbRef releases it, and after Forget the connection owns it.
    return Guard([&] {
        auto dpb = ConnectDpb(params, false);
        TFbRef<IProvider> prov(Master()->getDispatcher());
        TFbRef<IAttachment> att(prov->attachDatabase(&St(), params.Database.c_str(), unsigned(dpb.size()), dpb.data()));
        // remote records whether the database string named a server.
        auto conn = std::unique_ptr<TFbConnection>(new TFbConnection(att.Get(), params.Database, !params.IsEmbedded()));
        att.Forget();
        return conn;
    });
}

// Follows the same ownership path as Attach, but ConnectDpb adds the creation settings.
std::unique_ptr<TFbConnection> TFbConnection::Create(const TFbConnectParams& params) {
    return Guard([&] {
        auto dpb = ConnectDpb(params, true);
        TFbRef<IProvider> prov(Master()->getDispatcher());
        TFbRef<IAttachment> att(prov->createDatabase(&St(), params.Database.c_str(), unsigned(dpb.size()), dpb.data()));
        auto conn = std::unique_ptr<TFbConnection>(new TFbConnection(att.Get(), params.Database, !params.IsEmbedded()));
        att.Forget();
        return conn;
    });
}

void TFbConnection::Close() {
    // Queued inserts are discarded, not written. Pooled statements are destroyed while the
    // attachment is still open, since each one frees its handle through it.
    fQueue = std::make_unique<TFbInsertQueue>();
    fStatements.clear();
    if (!fAtt) return;
    // fAtt is cleared before detaching, so Handle() fails from here on and a second Close returns
    // at once. If detach throws, the TFbRef releases the attachment.
    TFbRef<IAttachment> att(std::exchange(fAtt, nullptr));
    FbAttachmentClosed();   // a failed detach leaves nothing this connection can use either
    Guard([&] { att->detach(&St()); });
    att.Forget(); // detached and freed
}

void TFbConnection::DropDatabase() {
    // Follows the same order as Close, but drops the database file instead of detaching.
    fQueue = std::make_unique<TFbInsertQueue>();
    fStatements.clear();
    if (!fAtt) return;
    TFbRef<IAttachment> att(std::exchange(fAtt, nullptr));
    FbAttachmentClosed();
    Guard([&] { att->dropDatabase(&St()); });
    att.Forget();
}

void TFbConnection::CancelOperation() {
    IAttachment* att = fAtt;
    if (!att) return;
    try {
        // fb_cancel_raise makes the running statement fail with a cancel error. Without an
        // attachment, the call does nothing.
        att->cancelOperation(&St(), fb_cancel_raise);
    } catch (const FbException& e) {
        if (!IsError(e, isc_nothing_to_cancel)) RaiseFb(e);   // between statements: the caller's checks stop it
    }
}

IAttachment* TFbConnection::Handle() const {
    // Every use of the attachment goes through here, so a call after Close or DropDatabase raises
    // this message instead of touching a freed handle.
    if (!fAtt) throw Exception("Conexão com o banco de dados fechada");
    return fAtt;
}

TFbStatement& TFbConnection::Prepare(const std::string& sql) {
    // Statements are pooled per SQL text: the first idle one is reused, and a new one is prepared
    // only when all are busy. A returned statement lives until Close clears the pool.
    auto& pool = fStatements[sql];
    for (auto& st : pool)
        if (!st->Busy()) return *st;
    pool.push_back(std::make_unique<TFbStatement>(*this, sql));
    return *pool.back();
}

int TFbConnection::ColumnCharset(TFbTransaction& tra, std::string_view relation, std::string_view field) {
    // -1 means no known set: an empty relation or field name, an engine table, or a column the
    // catalogue does not list.
    if (relation.empty() || field.empty()) return -1;
    // The engine's own tables (catalogue, monitoring, security) hold no text of the system's
    // set: no lookup for them.
    for (std::string_view own : {"RDB$", "MON$", "SEC$"})
        if (relation.starts_with(own)) return -1;
    // The cache is kept per table, and a table missing from it is loaded whole in one query.
    std::string table(relation), column(field);
    auto known = fColumnCharsets.find(table);
    if (known != fColumnCharsets.end()) {
        auto it = known->second.find(column);
        if (it != known->second.end()) return it->second;
    }
    LoadColumnCharsets(tra, table);
    // A column still unknown is remembered as such: no query for it again.
    return fColumnCharsets[table].emplace(column, -1).first->second;
}

void TFbConnection::LoadColumnCharsets(TFbTransaction& tra, const std::string& relation) {
    // This prepare creates a statement whose Describe asks ColumnCharset about RDB$ columns. Those
    // return at the prefix check, so the lookup does not recurse.
    auto& st = Prepare("select r.RDB$FIELD_NAME, f.RDB$CHARACTER_SET_ID from RDB$RELATION_FIELDS r "
                       "join RDB$FIELDS f on f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE where r.RDB$RELATION_NAME = ?");
    st.SetString(0, relation);
    auto rs = st.Open(tra);
    std::unordered_map<std::string, int> columns;
    while (rs->Next()) columns.emplace(rs->AsString(0), rs->IsNull(1) ? -1 : int(rs->AsInt64(1)));
    // Replaces any earlier entry for the table as a whole.
    fColumnCharsets[relation] = std::move(columns);
}

void TFbConnection::FlushQueuedInserts() { fQueue->Flush(*this); }

void TFbConnection::ExecuteImmediate(TFbTransaction& tra, std::string_view sql) {
    // Queued inserts are written first, so this statement runs after them and sees them.
    FlushQueuedInserts();
    TFbStatementTimer timer;
    Guard([&] {
        Handle()->execute(&St(), tra.Handle(), unsigned(sql.size()), sql.data(), kDialect, nullptr, nullptr, nullptr,
                          nullptr);
    });
}

void TFbConnection::ExecuteImmediate(std::string_view sql) {
    // Runs in its own transaction; if the statement throws, the transaction's destructor rolls it
    // back.
    TFbTransaction tra(*this);
    ExecuteImmediate(tra, sql);
    tra.Commit();
}

// ---- transaction ----

namespace {
// Read committed with record versions, waiting on lock conflicts; access selects write or read.
std::vector<unsigned char> ReadCommittedTpb(unsigned char access) {
    return Guard([access] {
        return BuildXpb(IXpbBuilder::TPB, [access](IXpbBuilder* b) {
            b->insertTag(&St(), access);
            b->insertTag(&St(), isc_tpb_read_committed);
            b->insertTag(&St(), isc_tpb_rec_version);
            b->insertTag(&St(), isc_tpb_wait);
        });
    });
}
} // namespace

TFbTransaction::TFbTransaction(TFbConnection& conn, TMode mode) : fConn(conn) {
    // Both blocks are built once and shared by every transaction.
    static const std::vector<unsigned char> readWrite = ReadCommittedTpb(isc_tpb_write);
    static const std::vector<unsigned char> readOnly = ReadCommittedTpb(isc_tpb_read);
    const auto& tpb = mode == TMode::ReadOnly ? readOnly : readWrite;
    fTra = Guard([&] { return conn.Handle()->startTransaction(&St(), unsigned(tpb.size()), tpb.data()); });
}

TFbTransaction::~TFbTransaction() {
    // A transaction that was neither committed nor rolled back is rolled back here, with errors
    // swallowed.
    if (!fTra) return;
    try {
        Rollback();
    } catch (...) {
    }
}

ITransaction* TFbTransaction::Handle() const {
    if (!fTra) throw Exception("Transação não iniciada");
    return fTra;
}

void TFbTransaction::Commit() {
    // Pending inserts are written before the commit, so they become part of it. fTra stays set if
    // the commit throws, which leaves the destructor to roll back.
    fConn.FlushQueuedInserts();
    Guard([&] { Handle()->commit(&St()); });
    fTra = nullptr;
}

void TFbTransaction::Rollback() {
    // Inserts queued for this transaction are dropped, not written.
    fConn.fQueue->Drop(*this);
    TFbRef<ITransaction> t(Handle());
    // fTra is cleared before the call, so the destructor never rolls back a second time. On
    // failure the TFbRef releases the handle.
    fTra = nullptr;
    Guard([&] {
        try {
            t->rollback(&St());
        } catch (const FbException& e) {
            // A cancel that reached the attachment as the rollback began stops the rollback itself
            // (once); the transaction is still there and would keep its locks.
            if (!IsError(e, isc_cancelled)) throw;
            t->rollback(&St());
        }
    });
    t.Forget(); // rolled back and freed
}

// Goes through ExecuteImmediate, which writes queued inserts first, so those rows land before the
// savepoint.
void TFbTransaction::Savepoint(std::string_view name) { fConn.ExecuteImmediate(*this, "SAVEPOINT " + std::string(name)); }
void TFbTransaction::ReleaseSavepoint(std::string_view name) {
    fConn.ExecuteImmediate(*this, "RELEASE SAVEPOINT " + std::string(name));
}
void TFbTransaction::RollbackToSavepoint(std::string_view name) {
    fConn.ExecuteImmediate(*this, "ROLLBACK TO SAVEPOINT " + std::string(name));
}

// ---- statement ----

// The members hold what is made here: a failure part way frees the statement and its metadata.
TFbStatement::TFbStatement(TFbConnection& conn, std::string sql) : fConn(conn), fSql(std::move(sql)) {
    Guard([&] {
        // Preparing only reads the structure: a read-only transaction writes no state to disk.
        TFbTransaction tra(conn, TFbTransaction::TMode::ReadOnly);
        // The same transaction serves the prepare and Describe's catalogue lookups before it is
        // committed. If anything throws, its destructor rolls it back.
        fStmt.Reset(conn.Handle()->prepare(&St(), tra.Handle(), unsigned(fSql.size()), fSql.c_str(), kDialect,
                                           IStatement::PREPARE_PREFETCH_METADATA));
        Describe(tra);
        tra.Commit();
    });
}

TFbStatement::~TFbStatement() {
    // Metadata is released before the statement is freed. If free throws, fStmt keeps the handle
    // and its TFbRef releases it.
    fInMeta.Reset();
    fOutMeta.Reset();
    if (!fStmt) return;
    try {
        fStmt->free(&St());
        fStmt.Forget(); // freed
    } catch (...) {
        // the holder releases it
    }
}

void TFbStatement::Describe(TFbTransaction& tra) {
    fInsert = fStmt->getType(&St()) == isc_info_sql_stmt_insert;
    TFbRef<IMessageMetadata> in(fStmt->getInputMetadata(&St()));
    unsigned n = in->getCount(&St());
    // Every parameter starts unset, and fParamTextBlobSet stays -1 except for text-blob
    // parameters.
    fParams.assign(n, {});
    fParamTypes.resize(n);
    fParamTextBlobSet.assign(n, -1);
    for (unsigned i = 0; i < n; ++i) {
        fParamTypes[i] = in->getType(&St(), i);
        // The parameter's column is unknown: a text blob takes the system's set,
        // unless the engine says the column has none.
        if (fParamTypes[i] == SQL_BLOB && in->getSubType(&St(), i) == isc_blob_text)
            fParamTextBlobSet[i] = int(in->getCharSet(&St(), i) == kCsNone ? kCsNone : kCsTextBlob);
    }
    // The input metadata is only read here; InputMetadata builds its own message layout.
    in.Reset();

    // Text blob columns of the system's set are read as their stored bytes.
    fOutMeta.Reset(fStmt->getOutputMetadata(&St()));
    // Each column's offsets into the output message are kept, so fetched values are read straight
    // from fOutBuf.
    unsigned m = fOutMeta->getCount(&St());
    fColumns.resize(m);
    for (unsigned i = 0; i < m; ++i) {
        TColumn& c = fColumns[i];
        c.Name = fOutMeta->getAlias(&St(), i);
        c.Type = fOutMeta->getType(&St(), i);
        c.SubType = fOutMeta->getSubType(&St(), i);
        c.Scale = fOutMeta->getScale(&St(), i);
        c.Length = fOutMeta->getLength(&St(), i);
        c.Offset = fOutMeta->getOffset(&St(), i);
        c.NullOffset = fOutMeta->getNullOffset(&St(), i);
    }
    for (unsigned i = 0; i < m; ++i) {
        TColumn& c = fColumns[i];
        // RawText holds only when the catalogue gives the column the system's text-blob set; other
        // text blobs are returned as the engine sends them.
        if (c.Type != SQL_BLOB || c.SubType != isc_blob_text) continue;
        c.RawText = fConn.ColumnCharset(tra, fOutMeta->getRelation(&St(), i), fOutMeta->getField(&St(), i)) ==
                    int(kCsTextBlob);
        // An attachment without a set of its own hands the bytes over as they are.
        c.Utf8Coded = c.RawText && fOutMeta->getCharSet(&St(), i) == kCsUtf8;
    }
    // One zeroed buffer per statement receives every fetched row and every singleton result.
    fOutBuf.assign(fOutMeta->getMessageLength(&St()), 0);
    // Names are indexed upper-cased; when two columns share a name, emplace keeps the first.
    for (unsigned i = 0; i < m; ++i) fColumnIndex.emplace(UpperCase(fColumns[i].Name), i);
}

TFbStatement::TParam& TFbStatement::Param(unsigned i) {
    // Indexes are 0-based, while the error message counts from 1.
    if (i >= fParams.size())
        throw Exception("Parâmetro " + std::to_string(i + 1) + " inexistente na sentença: " + fSql);
    return fParams[i];
}

void TFbStatement::SetNull(unsigned i) { Param(i).Kind = TKind::Null; }
void TFbStatement::SetInt(unsigned i, int64_t v) { auto& p = Param(i); p.Kind = TKind::Int; p.I = v; }
void TFbStatement::SetDouble(unsigned i, double v) { auto& p = Param(i); p.Kind = TKind::Double; p.D = v; }
void TFbStatement::SetBoolean(unsigned i, bool v) { auto& p = Param(i); p.Kind = TKind::Bool; p.I = v; }
void TFbStatement::SetString(unsigned i, std::string_view s) {
    auto& p = Param(i);
    size_t chars = 0;
    // Counts characters as the bytes that are not UTF-8 continuation bytes, so "é" (C3 A9) counts
    // as one.
    for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
    if (chars > kMaxText)
        throw Exception("Texto de " + std::to_string(chars) + " caracteres no parâmetro " + std::to_string(i + 1) +
                        " excede o limite de " + std::to_string(kMaxText) + " caracteres de um texto");
    p.Chars = unsigned(chars);
    p.Kind = TKind::Text;
    p.S.assign(s);
}
void TFbStatement::SetBlob(unsigned i, std::string_view b) {
    auto& p = Param(i);
    p.Kind = TKind::Blob;
    p.S.assign(b);
}
void TFbStatement::SetBytes(unsigned i, std::string_view b, unsigned charset) {
    auto& p = Param(i);
    p.Kind = TKind::Bytes;
    p.S.assign(b);
    p.I = charset;
}
void TFbStatement::SetDate(unsigned i, double d) { auto& p = Param(i); p.Kind = TKind::Date; p.D = d; }
void TFbStatement::SetTime(unsigned i, double d) { auto& p = Param(i); p.Kind = TKind::Time; p.D = d; }
void TFbStatement::SetTimestamp(unsigned i, double d) { auto& p = Param(i); p.Kind = TKind::Timestamp; p.D = d; }
void TFbStatement::ClearParams() {
    // Only the kinds are reset. Capacities and the current input layout stay, so null values cause
    // no rebuild.
    for (auto& p : fParams) p.Kind = TKind::Null;
}

namespace {
// Clears scale and subtype, so a slot the statement described with a scale or subtype does not
// carry it over to the new type.
void SetKind(IMetadataBuilder* b, unsigned i, unsigned type, unsigned length) {
    b->setType(&St(), i, type);
    b->setLength(&St(), i, length);
    b->setScale(&St(), i, 0);
    b->setSubType(&St(), i, 0);
}
} // namespace

// The input message follows the kinds of the values given; the engine converts
// them to the parameters' own types. It is rebuilt only when a kind changes or
// a text outgrows its buffer.
IMessageMetadata* TFbStatement::InputMetadata(TFbTransaction&) {
    std::vector<TSlot> sig(fParams.size());
    for (size_t i = 0; i < fParams.size(); ++i) {
        TParam& p = fParams[i];
        // The engine lets a UTF-8 slot of n bytes hold n / 4 characters: the buffer is sized by
        // both. SetString keeps texts within kMaxText characters, so it never passes 4 * kMaxText.
        size_t need = p.Kind == TKind::Text ? std::max<size_t>(p.S.size(), 4 * size_t(p.Chars))
                      : p.Kind == TKind::Bytes ? p.S.size() : 0;
        // Capacity only grows, so a shorter text later keeps the slot and causes no rebuild.
        if (need > p.Capacity) {
            size_t cap = 32;
            while (cap < need) cap *= 2;
            p.Capacity = unsigned(std::min<size_t>(cap, 4 * size_t(kMaxText)));
        }
        // Nulls keep whatever layout the slot had: the value is not converted.
        if (p.Kind == TKind::Null) sig[i] = fInSignature.size() > i ? fInSignature[i] : TSlot{};
        else sig[i] = {p.Kind, p.Kind == TKind::Text || p.Kind == TKind::Bytes ? p.Capacity : 0u,
                       p.Kind == TKind::Bytes ? unsigned(p.I) : 0u};
    }
    // When the kinds, sizes and sets match the last build, the existing message is reused.
    if (fInMeta && sig == fInSignature) return fInMeta.Get();

    // The builder starts from the statement's own input metadata, so a slot the switch leaves
    // alone keeps its declared type.
    TFbRef<IMetadataBuilder> b;
    {
        TFbRef<IMessageMetadata> own(fStmt->getInputMetadata(&St()));
        b.Reset(own->getBuilder(&St()));
    }
    for (unsigned i = 0; i < fParams.size(); ++i) {
        switch (sig[i].Kind) {
        case TKind::Null: break;
        case TKind::Int: SetKind(b.Get(), i, SQL_INT64, 8); break;
        case TKind::Double: SetKind(b.Get(), i, SQL_DOUBLE, 8); break;
        // Booleans pass as a 2-byte integer, 0 or 1, for the engine to convert.
        case TKind::Bool: SetKind(b.Get(), i, SQL_SHORT, 2); break;
        case TKind::Text:
        case TKind::Bytes:
            SetKind(b.Get(), i, SQL_VARYING, sig[i].Length);
            b->setCharSet(&St(), i, sig[i].Kind == TKind::Text ? kCsUtf8 : sig[i].Charset);
            break;
        case TKind::Blob:
            // The bytes reach the column untouched: binary, or text of the column's own set.
            SetKind(b.Get(), i, SQL_BLOB, sizeof(ISC_QUAD));
            if (fParamTextBlobSet[i] >= 0) {
                b->setSubType(&St(), i, isc_blob_text);
                b->setCharSet(&St(), i, fParamTextBlobSet[i] == int(kCsTextBlob) ? kCsUtf8 : kCsNone);
            } else {
                b->setCharSet(&St(), i, kCsNone);
            }
            break;
        case TKind::Date: SetKind(b.Get(), i, SQL_TYPE_DATE, sizeof(ISC_DATE)); break;
        case TKind::Time: SetKind(b.Get(), i, SQL_TYPE_TIME, sizeof(ISC_TIME)); break;
        case TKind::Timestamp: SetKind(b.Get(), i, SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP)); break;
        }
    }
    // Every new object is made before any member changes, so a failure leaves the previous layout
    // in place.
    TFbRef<IMessageMetadata> meta(b->getMetadata(&St()));
    std::vector<unsigned char> buf(meta->getMessageLength(&St()), 0);
    fInMeta = std::move(meta);
    fInSignature = std::move(sig);
    fInBuf = std::move(buf);
    return fInMeta.Get();
}

void TFbStatement::FillInput(TFbTransaction& tra) {
    // Offsets come from the metadata just chosen, and fInBuf was sized for it.
    IMessageMetadata* meta = InputMetadata(tra);
    unsigned char* buf = fInBuf.data();
    for (unsigned i = 0; i < fParams.size(); ++i) {
        const TParam& p = fParams[i];
        auto* nul = reinterpret_cast<int16_t*>(buf + meta->getNullOffset(&St(), i));
        unsigned char* v = buf + meta->getOffset(&St(), i);
        *nul = p.Kind == TKind::Null ? -1 : 0;
        switch (p.Kind) {
        case TKind::Null: break;
        case TKind::Int: std::memcpy(v, &p.I, 8); break;
        case TKind::Double: std::memcpy(v, &p.D, 8); break;
        case TKind::Bool: { int16_t s = p.I ? 1 : 0; std::memcpy(v, &s, 2); break; }
        case TKind::Text:
        case TKind::Bytes: {
            // The slot's buffer was sized for this text (InputMetadata); checked again here.
            if (p.S.size() > fInSignature[i].Length)
                throw Exception("Texto maior que o espaço do parâmetro " + std::to_string(i + 1));
            // VARYING layout: a 2-byte length followed by the bytes.
            auto len = uint16_t(p.S.size());
            std::memcpy(v, &len, 2);
            std::memcpy(v + 2, p.S.data(), p.S.size());
            break;
        }
        case TKind::Blob: {
            std::string coded;
            // For a text blob of the system's set, the stored bytes are turned into UTF-8 first,
            // as the attachment's set expects; other blobs go over as they are.
            if (fParamTextBlobSet[i] == int(kCsTextBlob)) coded = Latin1ToUtf8(p.S);
            std::string_view bytes = fParamTextBlobSet[i] == int(kCsTextBlob) ? std::string_view(coded) : p.S;
            ISC_QUAD id{};
            // The blob is created in this transaction and written in 32768-byte segments; its id
            // is what the message slot carries.
            TFbRef<IBlob> blob(fConn.Handle()->createBlob(&St(), tra.Handle(), &id, 0, nullptr));
            for (size_t at = 0; at < bytes.size(); at += 32768) {
                size_t n = std::min<size_t>(32768, bytes.size() - at);
                blob->putSegment(&St(), unsigned(n), bytes.data() + at);
            }
            blob->close(&St());
            blob.Forget(); // closed and freed
            std::memcpy(v, &id, sizeof id);
            break;
        }
        case TKind::Date: {
            ISC_DATE d; ISC_TIME t;
            // A date keeps only the day part, and a time keeps only the fraction of the day.
            EncodeDays(p.D, d, t);
            std::memcpy(v, &d, sizeof d);
            break;
        }
        case TKind::Time: {
            ISC_DATE d; ISC_TIME t;
            EncodeDays(p.D, d, t);
            std::memcpy(v, &t, sizeof t);
            break;
        }
        case TKind::Timestamp: {
            ISC_TIMESTAMP ts;
            EncodeDays(p.D, ts.timestamp_date, ts.timestamp_time);
            std::memcpy(v, &ts, sizeof ts);
            break;
        }
        }
    }
}

void TFbStatement::Execute(TFbTransaction& tra) {
    // An insert queue applies only when fBatch is set. A statement the queue accepts is not run
    // now, and fQueued tells RowsAffected so.
    fQueued = fConn.fBatch && fConn.fQueue->Queue(*fConn.fBatch, *this, tra);
    if (fQueued) return;
    // A statement that is not queued runs after the pending inserts, which keeps their order.
    fConn.FlushQueuedInserts();
    Run(tra);
}

void TFbStatement::Run(TFbTransaction& tra) {
    TFbStatementTimer timer;
    Guard([&] {
        FillInput(tra);
        // An output message is passed only when the statement returns columns, so a singleton
        // result fills fOutBuf directly.
        fStmt->execute(&St(), tra.Handle(), fInMeta.Get(), fInBuf.data(), fColumns.empty() ? nullptr : fOutMeta.Get(),
                       fColumns.empty() ? nullptr : fOutBuf.data());
    });
}

uint64_t TFbStatement::RowsAffected() {
    // A queued insert is written first, so any error from it surfaces here.
    if (fQueued) {
        fConn.FlushQueuedInserts();
        return 1; // an insert of values stores one row
    }
    return Guard([&] { return uint64_t(fStmt->getAffectedRecords(&St())); });
}

std::unique_ptr<TFbResultSet> TFbStatement::Open(TFbTransaction& tra) {
    // One cursor per statement, since rows are fetched into the statement's single output buffer.
    if (fOpenCursor) throw Exception("Cursor já aberto na sentença: " + fSql);
    // Pending inserts are written first, so the query sees them.
    fConn.FlushQueuedInserts();
    TFbStatementTimer timer;
    return Guard([&] {
        FillInput(tra);
        TFbRef<IResultSet> rs(fStmt->openCursor(&St(), tra.Handle(), fInMeta.Get(), fInBuf.data(), fOutMeta.Get(), 0));
        auto r = std::unique_ptr<TFbResultSet>(new TFbResultSet(*this, tra, rs.Get()));
        rs.Forget(); // the cursor object owns it now
        // TFbResultSet::Close clears this mark again.
        fOpenCursor = r.get();
        return r;
    });
}

std::unique_ptr<TFbResultSet> TFbStatement::Query(TFbTransaction& tra, const std::string& sql) {
    // A one-off statement outside the pool: the result set owns it through fOwned, so it lives as
    // long as the cursor.
    auto st = std::make_unique<TFbStatement>(tra.Connection(), sql);
    auto rs = st->Open(tra);
    rs->fOwned = std::move(st);
    return rs;
}

// ---- result set ----

TFbResultSet::TFbResultSet(TFbStatement& stmt, TFbTransaction& tra, IResultSet* rs) : fStmt(stmt), fTra(tra), fRs(rs) {}

TFbResultSet::~TFbResultSet() {
    try {
        Close();
    } catch (...) {
    }
}

void TFbResultSet::Close() {
    if (!fRs) return;
    // The handle and the statement's cursor mark are cleared before closing. The statement can
    // then open again even if close fails, and a second Close returns at once.
    TFbRef<IResultSet> rs(std::exchange(fRs, nullptr));
    fStmt.fOpenCursor = nullptr;
    Guard([&] { rs->close(&St()); });
    rs.Forget(); // closed and freed
}

bool TFbResultSet::Next() {
    // Once end of data is reached, no further fetch is made. Each row overwrites the statement's
    // output buffer, so the previous row's values are gone.
    if (!fRs || fEof) return false;
    return Guard([&] {
        if (fRs->fetchNext(&St(), fStmt.fOutBuf.data()) == IStatus::RESULT_OK) return true;
        fEof = true;
        return false;
    });
}

unsigned TFbResultSet::ColumnCount() const { return unsigned(fStmt.fColumns.size()); }

const std::string& TFbResultSet::ColumnName(unsigned i) const { return fStmt.fColumns.at(i).Name; }

int TFbResultSet::FieldIndex(std::string_view name) const {
    // Column names from class metadata are mostly upper case already.
    bool upper = std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    auto it = upper ? fStmt.fColumnIndex.find(name) : fStmt.fColumnIndex.find(UpperCase(name));
    return it == fStmt.fColumnIndex.end() ? -1 : int(it->second);
}

TFbFieldType TFbResultSet::ColumnType(unsigned i) const {
    const auto& c = fStmt.fColumns.at(i);
    switch (c.Type) {
    case SQL_TEXT:
    case SQL_VARYING: return TFbFieldType::ftString;
    // A negative scale marks an exact numeric stored in an integer.
    case SQL_SHORT: return c.Scale < 0 ? TFbFieldType::ftNumeric : TFbFieldType::ftSmallint;
    case SQL_LONG: return c.Scale < 0 ? TFbFieldType::ftNumeric : TFbFieldType::ftInteger;
    case SQL_INT64: return c.Scale < 0 ? TFbFieldType::ftNumeric : TFbFieldType::ftBigint;
    case SQL_FLOAT: return TFbFieldType::ftFloat;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return TFbFieldType::ftDouble;
    case SQL_TYPE_DATE: return TFbFieldType::ftDate;
    case SQL_TYPE_TIME: return TFbFieldType::ftTime;
    case SQL_TIMESTAMP: return TFbFieldType::ftTimestamp;
    // Subtype 1 is a text blob.
    case SQL_BLOB: return c.SubType == 1 ? TFbFieldType::ftTextBlob : TFbFieldType::ftBlob;
    case SQL_BOOLEAN: return TFbFieldType::ftBoolean;
    default: return TFbFieldType::ftUnknown;
    }
}

const unsigned char* TFbResultSet::Field(unsigned i) const {
    return fStmt.fOutBuf.data() + fStmt.fColumns.at(i).Offset;
}

bool TFbResultSet::IsNull(unsigned i) const {
    const auto& c = fStmt.fColumns.at(i);
    int16_t n;
    // A nonzero indicator means null.
    std::memcpy(&n, fStmt.fOutBuf.data() + c.NullOffset, 2);
    return n != 0;
}

namespace {
template <class T>
T Load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
int64_t Pow10(int n) {
    int64_t r = 1;
    while (n-- > 0) r *= 10;
    return r;
}
} // namespace

int64_t TFbResultSet::AsInt64(unsigned i) const {
    // Null reads as 0. Scaled values are rounded: 12345 at scale -2 is 123.45, which gives 123.
    if (IsNull(i)) return 0;
    const auto& c = fStmt.fColumns[i];
    const unsigned char* p = Field(i);
    int64_t v;
    switch (c.Type) {
    case SQL_SHORT: v = Load<int16_t>(p); break;
    case SQL_LONG: v = Load<int32_t>(p); break;
    case SQL_INT64: v = Load<int64_t>(p); break;
    case SQL_BOOLEAN: return *p ? 1 : 0;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return std::llround(AsDouble(i));
    case SQL_TEXT:
    // Text is trimmed and parsed as a base-10 integer; empty text or trailing characters, as in
    // "4x", raise.
    case SQL_VARYING: {
        std::string s = Trim(AsString(i));
        char* end = nullptr;
        long long r = std::strtoll(s.c_str(), &end, 10);
        if (s.empty() || *end) throw Exception("\"" + s + "\" não é um valor inteiro válido");
        return r;
    }
    default: throw Exception("Campo " + c.Name + " não pode ser lido como inteiro");
    }
    if (c.Scale < 0) return std::llround(double(v) / double(Pow10(-c.Scale)));
    return v;
}

double TFbResultSet::AsDouble(unsigned i) const {
    if (IsNull(i)) return 0;
    const auto& c = fStmt.fColumns[i];
    const unsigned char* p = Field(i);
    switch (c.Type) {
    case SQL_FLOAT: return Load<float>(p);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return Load<double>(p);
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        int64_t v = c.Type == SQL_SHORT ? Load<int16_t>(p) : c.Type == SQL_LONG ? Load<int32_t>(p) : Load<int64_t>(p);
        // For example, 12345 at scale -2 gives 123.45.
        return c.Scale < 0 ? double(v) / double(Pow10(-c.Scale)) : double(v);
    }
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    // Dates read as day counts, through AsDateTime.
    case SQL_TIMESTAMP: return AsDateTime(i);
    case SQL_BOOLEAN: return *p ? 1 : 0;
    case SQL_TEXT:
    case SQL_VARYING: {
        std::string s = Trim(AsString(i));
        char* end = nullptr;
        double r = std::strtod(s.c_str(), &end);
        if (s.empty() || *end) throw Exception("\"" + s + "\" não é um valor numérico válido");
        return r;
    }
    default: throw Exception("Campo " + c.Name + " não pode ser lido como número");
    }
}

bool TFbResultSet::AsBoolean(unsigned i) const { return !IsNull(i) && AsInt64(i) != 0; }

double TFbResultSet::AsDateTime(unsigned i) const {
    if (IsNull(i)) return 0;
    const auto& c = fStmt.fColumns[i];
    const unsigned char* p = Field(i);
    switch (c.Type) {
    // A date has no time part, so 15019 gives 1.0.
    case SQL_TYPE_DATE: return DecodeDays(Load<ISC_DATE>(p), 0);
    // A time alone is a fraction of a day: 432000000 ticks give 0.5.
    case SQL_TYPE_TIME: return double(Load<ISC_TIME>(p)) / kTicksPerDay;
    case SQL_TIMESTAMP: {
        auto ts = Load<ISC_TIMESTAMP>(p);
        return DecodeDays(ts.timestamp_date, ts.timestamp_time);
    }
    // Other types read as a plain number through AsDouble, which handles the date types itself, so
    // the two do not call each other back and forth.
    default: return AsDouble(i);
    }
}

std::string TFbResultSet::AsBlob(unsigned i) const {
    if (IsNull(i)) return {};
    const auto& c = fStmt.fColumns[i];
    // Columns that are not blobs are read as text.
    if (c.Type != SQL_BLOB) return AsString(i);
    return Guard([&] {
        ISC_QUAD id = Load<ISC_QUAD>(Field(i));
        TFbRef<IBlob> blob(fTra.Connection().Handle()->openBlob(&St(), fTra.Handle(), &id, 0, nullptr));
        std::string out;
        char buf[32768];
        for (;;) {
            unsigned got = 0;
            // Partial and full segments are both appended; only RESULT_NO_DATA ends the loop.
            int rc = blob->getSegment(&St(), sizeof buf, buf, &got);
            if (rc == IStatus::RESULT_NO_DATA) break;
            out.append(buf, got);
        }
        blob->close(&St());
        blob.Forget(); // closed and freed
        // When the engine handed a system-set blob over as UTF-8, StoredBytes turns it back into
        // the bytes the column holds.
        return c.Utf8Coded ? StoredBytes(out) : out;
    });
}

std::string TFbResultSet::AsString(unsigned i) const {
    if (IsNull(i)) return {};
    const auto& c = fStmt.fColumns[i];
    const unsigned char* p = Field(i);
    switch (c.Type) {
    case SQL_TEXT: {
        // CHAR values come padded with blanks to their length. Trailing blanks are cut, and an
        // all-blank value becomes empty.
        std::string s(reinterpret_cast<const char*>(p), c.Length);
        size_t end = s.find_last_not_of(' ');
        s.resize(end == std::string::npos ? 0 : end + 1);
        return s;
    }
    case SQL_VARYING: return std::string(reinterpret_cast<const char*>(p + 2), Load<uint16_t>(p));
    case SQL_SHORT: return ScaledToString(Load<int16_t>(p), c.Scale);
    case SQL_LONG: return ScaledToString(Load<int32_t>(p), c.Scale);
    case SQL_INT64: return ScaledToString(Load<int64_t>(p), c.Scale);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        char buf[64];
        // 15 significant digits print 0.1 as "0.1" instead of exposing the binary rounding of a
        // double.
        std::snprintf(buf, sizeof buf, "%.15g", AsDouble(i));
        return buf;
    }
    case SQL_BOOLEAN: return *p ? "True" : "False";
    case SQL_BLOB: {
        std::string s = AsBlob(i);
        // Rows written before text blobs kept UTF-8 hold ISO-8859-1 bytes.
        if (c.RawText && !IsValidUtf8(s)) return Latin1ToUtf8(s);
        return s;
    }
    default: throw Exception("Campo " + c.Name + " não pode ser lido como texto");
    }
}

} // namespace kv::db

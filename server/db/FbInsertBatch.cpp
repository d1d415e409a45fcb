/*
 * Queues parameterised INSERTs made inside a batch on a remote connection and sends many of them
 * in one EXECUTE BLOCK, so a group of rows costs one round trip. A batch takes the connection's
 * single batch slot while it lives and can reserve generator values ahead with one query. The
 * queue copies each accepted statement's SQL and parameters. Flush splits them into blocks bounded
 * by row count, estimated message bytes and text length. Each block text is prepared once and
 * kept. A failed block is retried row by row through the connection's prepared statements.
 */
#include "db/FbInsertBatch.hpp"

#include <algorithm>

namespace kv::db {

namespace {

// An EXECUTE BLOCK's input message and text stay well within the engine's 64 KiB limits.
constexpr size_t kMaxBlockRows = 64;
constexpr size_t kMaxBlockBytes = 48 * 1024;
constexpr size_t kMaxBlockText = 48 * 1024;
// Blob values up to this size travel inside the block's message; longer ones are made as blobs.
constexpr size_t kMaxInlineBlob = 8192;
// At most this many distinct block texts stay prepared; one more empties the whole cache.
constexpr size_t kKeptBlocks = 16;

constexpr unsigned kCsNone = 0;
constexpr unsigned kCsOctets = 1;

// Rounds a length up to a power of two from 32 (100 gives 128, 32 stays 32), so rows of similar
// size produce the same declarations and a cached block text matches again.
size_t Capacity(size_t need) {
    size_t cap = 32;
    while (cap < need) cap *= 2;
    return cap;
}

} // namespace

// ---- batch ----

TFbInsertBatch::TFbInsertBatch(TFbTransaction& tra) : fTra(tra) {
    TFbConnection& conn = tra.Connection();
    // One batch at a time; on an embedded connection a statement costs no round trip.
    fActive = conn.fRemote && !conn.fBatch;
    if (fActive) conn.fBatch = this;
}

TFbInsertBatch::~TFbInsertBatch() {
    // Only the batch that took the slot clears it.
    if (fActive) fTra.Connection().fBatch = nullptr;
}

void TFbInsertBatch::Flush() { fTra.Connection().FlushQueuedInserts(); }

void TFbInsertBatch::Reserve(const std::string& generator, int64_t count) {
    // One gen_id call advances the generator by count and returns the last value: count 5 and
    // result 105 reserve 101..105, replacing any earlier range for that generator.
    if (!fActive || count <= 0) return;
    auto& st = fTra.Connection().Prepare("select gen_id(" + generator + ", cast(? as bigint)) from rdb$database");
    st.SetInt(0, count);
    auto rs = st.Open(fTra);
    // No row or a null result keeps whatever range was there.
    if (!rs->Next() || rs->IsNull(0)) return;
    int64_t last = rs->AsInt64(0);
    fReserved[generator] = {last - count + 1, last};
}

std::optional<int64_t> TFbInsertBatch::TakeReserved(const std::string& generator) {
    auto it = fReserved.find(generator);
    // After handing out 105 the range is empty (first 106 > second 105), so nullopt tells the
    // caller to draw values itself.
    if (it == fReserved.end() || it->second.first > it->second.second) return std::nullopt;
    return it->second.first++;
}

// ---- queue ----

bool TFbInsertQueue::Queue(TFbInsertBatch& batch, TFbStatement& st, TFbTransaction& tra) {
    // False sends the statement the normal way: while sending, for non-INSERTs, for statements
    // with output columns, or for a transaction other than the batch's.
    if (fSending || !st.fInsert || !st.fColumns.empty() || &tra != &batch.Transaction()) return false;
    // Rows of another transaction are sent first, so a block never mixes transactions.
    if (fTra && fTra != &tra) Flush(tra.Connection());
    fTra = &tra;
    // Parameters are copied, so the caller may set new values before the rows are sent.
    fRows.push_back({st.fSql, st.fParams, st.fParamTextBlobSet, batch.ErrorContext()});
    return true;
}

void TFbInsertQueue::Drop(const TFbTransaction& tra) {
    // Only discards rows that belong to the given transaction.
    if (fTra != &tra) return;
    fRows.clear();
    fTra = nullptr;
}

void TFbInsertQueue::Flush(TFbConnection& conn) {
    if (fSending || fRows.empty()) return;
    // Whatever happens, the rows are sent once: a failure drops the ones not sent yet.
    struct TSending {
        TFbInsertQueue& Q;
        explicit TSending(TFbInsertQueue& q) : Q(q) { Q.fSending = true; }
        ~TSending() {
            Q.fSending = false;
            Q.fRows.clear();
            Q.fTra = nullptr;
        }
    } sending(*this);
    using K = TFbStatement::TKind;
    size_t from = 0;
    while (from < fRows.size()) {
        size_t to = from, bytes = 0, text = 0;
        // Growth stops at 64 rows or the byte or text limits. The first row is always taken, so no
        // block is empty even when one row exceeds a limit.
        while (to < fRows.size() && to - from < kMaxBlockRows) {
            size_t rowBytes = 0;
            for (const auto& p : fRows[to].Params)
                rowBytes += 8 + (p.Kind == K::Text ? Capacity(std::max(p.S.size(), 4 * size_t(p.Chars)))
                                 : p.Kind == K::Blob && p.S.size() <= kMaxInlineBlob ? Capacity(p.S.size()) : 0);
            // The block's SQL repeats each row's text, plus room for one declaration per
            // parameter.
            size_t rowText = fRows[to].Sql.size() + 64 * fRows[to].Params.size();
            if (to > from && (bytes + rowBytes > kMaxBlockBytes || text + rowText > kMaxBlockText)) break;
            bytes += rowBytes;
            text += rowText;
            ++to;
        }
        SendBlock(conn, from, to);
        from = to;
    }
}

// One EXECUTE BLOCK for rows [from, to): each row's statement with its parameters named, its
// nulls written as NULL, and blobs passed as strings of the column's own set (no blob of its own
// to make, which would cost round trips). A single row runs as itself.
void TFbInsertQueue::SendBlock(TFbConnection& conn, size_t from, size_t to) {
    using K = TFbStatement::TKind;
    if (to - from == 1) {
        RunAlone(conn, fRows[from]);
        return;
    }
    std::string decl, body;
    std::vector<TBind> binds;
    for (size_t r = from; r < to; ++r) {
        const TRow& row = fRows[r];
        size_t i = 0;
        bool quoted = false;
        for (char c : row.Sql) {
            // A '?' inside a string literal stays text; a doubled quote toggles twice and leaves
            // the state unchanged.
            if (c == '\'') quoted = !quoted;
            if (c != '?' || quoted) {
                body += c;
                continue;
            }
            const auto& p = row.Params[i];
            int blobSet = row.TextBlobSet[i];
            ++i;
            // Nulls are inlined, so they take no parameter and no declaration.
            if (p.Kind == K::Null) {
                body += "NULL";
                continue;
            }
            std::string name = "P" + std::to_string(binds.size());
            body += ":" + name;
            std::string type;
            unsigned charset = 0;
            K kind = p.Kind;
            switch (p.Kind) {
            case K::Int: type = "BIGINT"; break;
            case K::Double: type = "DOUBLE PRECISION"; break;
            case K::Bool: type = "SMALLINT"; break;
            case K::Text:
                // The length is in characters, the rounded byte size over 4: 10 characters give 64
                // / 4 = VARCHAR(16).
                type = "VARCHAR(" + std::to_string(Capacity(std::max(p.S.size(), 4 * size_t(p.Chars))) / 4) +
                       ") CHARACTER SET UTF8";
                break;
            case K::Blob:
                // A small blob goes as a string: OCTETS for a binary column (blobSet < 0), NONE
                // for set 0, otherwise ISO8859_1.
                if (p.S.size() <= kMaxInlineBlob) {
                    kind = K::Bytes;
                    charset = blobSet < 0 ? kCsOctets : unsigned(blobSet);
                    type = "VARCHAR(" + std::to_string(Capacity(p.S.size())) + ") CHARACTER SET " +
                           (blobSet < 0 ? "OCTETS" : blobSet == int(kCsNone) ? "NONE" : "ISO8859_1");
                } else {
                    type = blobSet < 0 ? "BLOB SUB_TYPE BINARY"
                                       : blobSet == int(kCsNone) ? "BLOB SUB_TYPE TEXT CHARACTER SET NONE"
                                                                 : "BLOB SUB_TYPE TEXT CHARACTER SET ISO8859_1";
                }
                break;
            case K::Date: type = "DATE"; break;
            case K::Time: type = "TIME"; break;
            case K::Timestamp: type = "TIMESTAMP"; break;
            // Reached by Bytes values, which are passed as octets.
            default: type = "VARCHAR(32765) CHARACTER SET OCTETS"; break;
            }
            // Declarations come in bind order, so parameter Pn is input position n that Bind
            // fills.
            decl += (decl.empty() ? "" : ", ") + name + " " + type + " = ?";
            binds.push_back({kind, &p, charset});
        }
        body += ";\n";
    }
    std::string sql = "EXECUTE BLOCK (" + decl + ") AS BEGIN\n" + body + "END";
    try {
        auto it = fBlocks.find(sql);
        if (it == fBlocks.end()) {
            if (fBlocks.size() >= kKeptBlocks) fBlocks.clear();
            it = fBlocks.emplace(sql, std::make_unique<TFbStatement>(conn, sql)).first;
        }
        TFbStatement& block = *it->second;
        // Bind overwrites every position the block has, so values left from an earlier use of a
        // cached block never leak.
        Bind(block, binds);
        block.Run(*fTra);
    } catch (const EFbError&) {
        // The block changed nothing: its rows again one by one, so that the failing row raises
        // its own error after the rows before it are stored.
        for (size_t r = from; r < to; ++r) RunAlone(conn, fRows[r]);
    }
}

void TFbInsertQueue::Bind(TFbStatement& block, const std::vector<TBind>& binds) {
    using K = TFbStatement::TKind;
    for (unsigned b = 0; b < binds.size(); ++b) {
        const auto& p = *binds[b].P;
        switch (binds[b].Kind) {
        case K::Int: block.SetInt(b, p.I); break;
        case K::Double: block.SetDouble(b, p.D); break;
        case K::Bool: block.SetBoolean(b, p.I != 0); break;
        case K::Text: block.SetString(b, p.S); break;
        case K::Blob: block.SetBlob(b, p.S); break;
        case K::Bytes: block.SetBytes(b, p.S, binds[b].Charset); break;
        case K::Date: block.SetDate(b, p.D); break;
        case K::Time: block.SetTime(b, p.D); break;
        case K::Timestamp: block.SetTimestamp(b, p.D); break;
        case K::Null: block.SetNull(b); break;
        }
    }
}

void TFbInsertQueue::RunAlone(TFbConnection& conn, const TRow& row) {
    // Runs the row through the connection's prepared instance of its own SQL.
    TFbStatement& st = conn.Prepare(row.Sql);
    // The statement keeps the values its caller set last.
    struct TKeep {
        TFbStatement& St;
        std::vector<TFbStatement::TParam> Params;
        ~TKeep() { St.fParams = std::move(Params); }
    } keep{st, std::exchange(st.fParams, row.Params)};
    try {
        st.Run(*fTra);
    } catch (const EFbError& e) {
        // Rows carrying an explainer raise an error built from the engine's message and the
        // batch's error context.
        if (row.Explain) throw EFbQueuedRowError(row.Explain(e.what()));
        throw;
    }
}

} // namespace kv::db

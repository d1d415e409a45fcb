/*
 * Runs a script's statements one by one through an attachment that is opened when first needed and
 * dropped after every failure, and decides whether a failure only repeats what the database
 * already holds. execute joins the lines, splits them, skips COMMIT and hands each engine error to
 * OnScriptError, which logs it and asks SameShapeExists. That check reads the statement in a
 * normalised upper-case form and compares the object it would create with the live catalogue
 * through LiveColumns, LiveType and LiveConstraint. A script that can't be split, or a failure
 * that isn't a matching duplicate, ends the run with an exception.
 */
#include "dbstruct/DBScriptRunner.hpp"

#include <fstream>

#include "db/ConnConf.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

// Firebird's codes for "this row or object is there already" (iberror.h). DDL failures
// all start with "unsuccessful metadata update"; the kind follows.
constexpr intptr_t kNoDup = 335544349;             // attempt to store duplicate value
constexpr intptr_t kUniqueKeyViolation = 335544665;// a row, or a column of a table, already there
constexpr intptr_t kDupTable = 336068740;          // Table … already exists
constexpr intptr_t kDupIndex = 336068859;          // Index … already exists (also constraints)
constexpr intptr_t kDupGenerator = 336068862;      // Sequence … already exists

// Blanks collapsed, upper case outside quotes is enough for the statements judged here.
std::string Normal(std::string_view s) {
    std::string r;
    for (char c : s) {
        bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (blank) {
            // Each run of blanks becomes one space and leading blanks are dropped, so "create
            // table\n x" becomes "CREATE TABLE X"; Trim then removes a trailing space.
            if (!r.empty() && r.back() != ' ') r += ' ';
        } else {
            r += c;
        }
    }
    return UpperCase(Trim(r));
}

std::string Unquote(std::string s) {
    // Only a name wrapped in double quotes at both ends loses them; a lone quote is kept as it is.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// The first blank-separated word of S from APos, moving APos past it.
std::string Word(const std::string& S, size_t& APos) {
    while (APos < S.size() && S[APos] == ' ') ++APos;
    size_t start = APos;
    while (APos < S.size() && S[APos] != ' ' && S[APos] != '(' && S[APos] != ';') ++APos;
    return Unquote(S.substr(start, APos - start));
}

// A column's type as written in a definition, in the catalogue's words.
std::string DeclaredType(std::string t) {
    // Each clause cuts the text where it starts, so "VARCHAR (20) CHARACTER SET UTF8 NOT NULL"
    // keeps "VARCHAR (20)", which becomes "VARCHAR(20)" once the blank before the parenthesis
    // goes.
    for (const char* cut : {" CHARACTER SET", " DEFAULT", " NOT NULL", " COLLATE", " SEGMENT SIZE"}) {
        auto p = t.find(cut);
        if (p != std::string::npos) t.resize(p);
    }
    t = ReplaceAll(Trim(t), " (", "(");
    // Short forms are spelled the way LiveType spells the catalogue's types, so the two strings
    // can be compared directly.
    if (t == "BLOB") return "BLOB SUB_TYPE 0";
    if (t == "CHAR") return "CHAR(1)";
    if (t == "BLOB SUB_TYPE TEXT") return "BLOB SUB_TYPE 1";
    return t;
}

// The items of a parenthesised list, split at commas outside inner parentheses.
std::vector<std::string> ListItems(const std::string& S, size_t AOpen) {
    std::vector<std::string> r;
    int depth = 0;
    std::string cur;
    for (size_t i = AOpen + 1; i < S.size(); ++i) {
        char c = S[i];
        if (c == '(') ++depth;
        // A ')' at depth 0 closes the list; a nested one only lowers the depth and stays in the
        // item, so "(A NUMERIC(9,2), B)" yields "A NUMERIC(9,2)" and "B".
        if (c == ')' && depth-- == 0) break;
        if (c == ',' && depth == 0) {
            r.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last item has no comma after it; an empty list gives no items.
    if (!Trim(cur).empty()) r.push_back(Trim(cur));
    return r;
}

std::string LiveType(db::TFbConnection& AConn, const std::string& ATable, const std::string& AColumn) {
    db::TFbTransaction tra(AConn);
    auto& st = AConn.Prepare(
        "select f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, coalesce(f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH) "
        "from RDB$RELATION_FIELDS r join RDB$FIELDS f on f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE "
        "where r.RDB$RELATION_NAME = ? and r.RDB$FIELD_NAME = ?");
    st.SetString(0, ATable);
    st.SetString(1, AColumn);
    auto rs = st.Open(tra);
    // A table or column not in the catalogue answers an empty string, and a type code not listed
    // below answers "?", so neither equals any declared type.
    if (!rs->Next()) return {};
    // Character length comes before byte length so CHAR and VARCHAR show the size in characters.
    std::string len = std::to_string(rs->AsInt64(2));
    switch (rs->AsInt64(0)) {
    case 7: return "SMALLINT";
    case 8: return "INTEGER";
    case 16: return "BIGINT";
    case 10: return "FLOAT";
    case 27: return "DOUBLE PRECISION";
    case 12: return "DATE";
    case 13: return "TIME";
    case 35: return "TIMESTAMP";
    case 23: return "BOOLEAN";
    case 14: return "CHAR(" + len + ")";
    case 37: return "VARCHAR(" + len + ")";
    case 261: return "BLOB SUB_TYPE " + std::to_string(rs->AsInt64(1));
    default: return "?";
    }
}

std::vector<std::string> LiveColumns(db::TFbConnection& AConn, const std::string& ATable) {
    db::TFbTransaction tra(AConn);
    auto& st = AConn.Prepare("select RDB$FIELD_NAME from RDB$RELATION_FIELDS where RDB$RELATION_NAME = ?");
    st.SetString(0, ATable);
    std::vector<std::string> r;
    // Catalogue names are fixed-width, hence the right trim before they are compared.
    for (auto rs = st.Open(tra); rs->Next();) r.push_back(TrimRight(rs->AsString(0)));
    return r;
}

// The kind and the columns of a constraint of ATable, "" when it has none of that name.
std::string LiveConstraint(db::TFbConnection& AConn, const std::string& ATable, const std::string& AName) {
    db::TFbTransaction tra(AConn);
    auto& st = AConn.Prepare(
        "select rc.RDB$CONSTRAINT_TYPE, s.RDB$FIELD_NAME from RDB$RELATION_CONSTRAINTS rc "
        "join RDB$INDEX_SEGMENTS s on s.RDB$INDEX_NAME = rc.RDB$INDEX_NAME "
        "where rc.RDB$RELATION_NAME = ? and rc.RDB$CONSTRAINT_NAME = ? order by s.RDB$FIELD_POSITION");
    st.SetString(0, ATable);
    st.SetString(1, AName);
    std::string r;
    for (auto rs = st.Open(tra); rs->Next();)
        r += (r.empty() ? TrimRight(rs->AsString(0)) + " (" : ",") + TrimRight(rs->AsString(1));
    return r.empty() ? r : r + ")";
}

} // namespace

TSQLScriptRunner::TSQLScriptRunner(db::TFbConnectParams AParams) : fParams(std::move(AParams)) {}
TSQLScriptRunner::~TSQLScriptRunner() = default;

void TSQLScriptRunner::SetDataBaseFile(std::string AFile) {
    // Dropping the attachment makes the next Connection attach to the new file.
    fConn.reset();
    fParams.Database = std::move(AFile);
}

void TSQLScriptRunner::createDataBase() {
    fConn.reset();
    fConn = db::TFbConnection::Create(fParams);
}

db::TFbConnection& TSQLScriptRunner::Connection() {
    // Attaches on first use, again after a failed statement has reset the attachment, and again
    // when the link has dropped.
    if (!fConn || !fConn->Connected()) fConn = db::TFbConnection::Attach(fParams);
    return *fConn;
}

db::TFbConnectParams TSQLScriptRunner::newDataBase(const std::filesystem::path& AConnConf) {
    return db::TFbConnectParams::FromConnConf(TConnConf::LoadFromFile(AConnConf.string()));
}

void TSQLScriptRunner::parseError(const std::string& AError, const std::string& ASQLText, int ALine) {
    throw Exception("Erro ao executar script: " + AError + ". " + ASQLText + ". Linha" + std::to_string(ALine));
}

void TSQLScriptRunner::execute() {
    std::string text;
    // The lines are joined with newlines so a statement's line number from SplitScript indexes
    // fSQLScript directly.
    for (const auto& l : fSQLScript) text += l + "\n";
    std::vector<TScriptStatement> statements;
    try {
        statements = SplitScript(text);
    } catch (const EScriptParseError& e) {
        size_t line = size_t(e.Line());
        // A line number outside the script puts empty text in the message; parseError always
        // throws, so the run ends here.
        parseError(e.what(), line >= 1 && line <= fSQLScript.size() ? fSQLScript[line - 1] : std::string(), e.Line());
    }
    // The counters are reset only after the split succeeds, so a parse failure leaves the previous
    // run's counts.
    fExecuted = fIgnored = 0;
    for (const auto& s : statements) {
        std::string upper = Normal(s.Text);
        // Every statement commits on its own.
        if (upper == "COMMIT" || upper == "COMMIT WORK") continue;
        try {
            Connection().ExecuteImmediate(s.Text);
            ++fExecuted;
        } catch (const db::EFbError& e) {
            // A failed DDL can leave the attachment unable to write the table it touched.
            fConn.reset();
            // The reset above gives SameShapeExists a fresh attachment; OnScriptError throws for a
            // failure that can't be skipped, so fIgnored counts only skipped statements.
            OnScriptError(e, s.Text, s.Line);
            ++fIgnored;
        }
    }
}

bool TSQLScriptRunner::OnScriptError(const db::EFbError& AError, const std::string& ASQLText, int ALine) {
    bool ignore = SameShapeExists(AError, ASQLText);
    {
        // The stream closes at the end of this block, before any throw, so the log line is
        // written.
        std::ofstream log(ErrorLogFile, std::ios::app);
        log << "Erro: " << ReplaceAll(AError.what(), "\n", " ") << " - Linha: " << ALine
            << " - Ignorado: " << (ignore ? "True" : "False") << "\n";
    }
    // The new exception carries only the engine's text, not its codes.
    if (!ignore) throw Exception(AError.what());
    return ignore;
}

bool TSQLScriptRunner::SameShapeExists(const db::EFbError& AError, const std::string& ASQLText) {
    const std::string s = Normal(ASQLText);
    bool duplicate = false;
    for (intptr_t code : {kNoDup, kUniqueKeyViolation, kDupTable, kDupIndex, kDupGenerator})
        duplicate |= AError.HasCode(code);
    // Only the listed duplicate codes are judged; any other engine error is never skipped.
    if (!duplicate) return false;
    if (s.rfind("INSERT ", 0) == 0) return true;   // the row is there; it wins
    db::TFbConnection& conn = Connection();
    size_t pos = 0;
    std::string w1 = Word(s, pos), w2 = Word(s, pos);
    if (w1 == "CREATE" && (w2 == "SEQUENCE" || w2 == "GENERATOR")) return true;   // a sequence has no shape
    if (w1 == "CREATE" && w2 == "TABLE") {
        std::string table = Word(s, pos);
        size_t open = s.find('(', pos);
        if (open == std::string::npos) return false;
        // Every item, constraint clauses included, is counted as a column, and the count must
        // match the live table's.
        std::vector<std::string> items = ListItems(s, open);
        if (items.size() != LiveColumns(conn, table).size()) return false;
        for (const auto& item : items) {
            size_t p = 0;
            std::string column = Word(item, p);
            // Types are compared as DeclaredType and LiveType spell them, e.g. "NAME VARCHAR(40)
            // NOT NULL" against a live VARCHAR of 40 characters.
            if (LiveType(conn, table, column) != DeclaredType(item.substr(p))) return false;
        }
        return true;
    }
    if (w1 == "ALTER" && w2 == "TABLE") {
        std::string table = Word(s, pos);
        if (Word(s, pos) != "ADD") return false;
        // The position after ADD is kept so that a word other than CONSTRAINT can be read again as
        // the column name.
        size_t at = pos;
        std::string next = Word(s, pos);
        if (next == "CONSTRAINT") {
            std::string name = Word(s, pos);
            std::string kind = Trim(s.substr(pos, s.find('(', pos) - pos));
            size_t open = s.find('(', pos);
            if (open == std::string::npos) return false;
            std::string columns;
            // Only the kind and the columns of the first parenthesised list are compared; for a
            // foreign key the referenced table and columns are not read.
            for (const auto& c : ListItems(s, open)) columns += (columns.empty() ? "" : ",") + Unquote(c);
            return LiveConstraint(conn, table, name) == kind + " (" + columns + ")";
        }
        pos = at;
        std::string column = Word(s, pos);
        std::string rest = s.substr(pos);
        // An ALTER statement has no closing list to stop at, so its semicolon is removed before
        // the type is read.
        if (!rest.empty() && rest.back() == ';') rest.pop_back();
        return LiveType(conn, table, column) == DeclaredType(rest);
    }
    return false;
}

} // namespace kv

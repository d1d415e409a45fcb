/*
 * Splits a script into statements in one pass, one character at a time, tracking the line number,
 * any open quote and the current terminator. The lambdas append and finish share cur, startLine
 * and term: append records where visible text starts, and finish trims, stores and resets. Quoted
 * text and "--" comments are copied as they are, block comments are skipped with their newlines
 * still counted, and a match of the current terminator ends the statement. A statement that is a
 * SET TERM only replaces the terminator and is not output.
 */
#include "dbstruct/ScriptSplitter.hpp"

#include <cctype>

#include "services/KvStrings.hpp"

namespace kv {

std::vector<TScriptStatement> SplitScript(const std::string& AScript) {
    std::vector<TScriptStatement> out;
    std::string cur, term = ";";
    int line = 1, startLine = 0, quoteLine = 0;
    char quote = 0;
    auto append = [&](char c) {
        // A startLine of 0 means no visible character yet. Characters inside quotes skip append,
        // but the opening quote already set startLine.
        if (!startLine && !std::isspace(static_cast<unsigned char>(c))) startLine = line;
        cur += c;
    };
    auto finish = [&] {
        std::string stmt = Trim(cur);
        int at = startLine;
        cur.clear();
        startLine = 0;
        if (stmt.empty()) return;
        // "SET TERM <new> <old>" changes the terminator of the following statements.
        if (UpperCase(stmt.substr(0, 9)) == "SET TERM ") {
            std::string rest = Trim(stmt.substr(9));
            term = rest.substr(0, rest.find_first_of(" \t\r\n"));
            if (term.empty()) throw EScriptParseError("SET TERM sem terminador", at);
            return;
        }
        out.push_back({std::move(stmt), at});
    };
    const std::size_t n = AScript.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = AScript[i];
        if (quote) {
            cur += c;
            if (c == quote) quote = 0;   // a doubled quote reopens on the next character
        } else if (c == '\'' || c == '"') {
            quote = c;
            quoteLine = line;
            append(c);
        } else if (c == '/' && i + 1 < n && AScript[i + 1] == '*') {
            auto end = AScript.find("*/", i + 2);
            if (end == std::string::npos) throw EScriptParseError("Comentário não terminado", line);
            for (std::size_t k = i; k < end; ++k) line += AScript[k] == '\n';
            // i lands on the closing '/', and the loop's ++i steps past it; the comment's newlines
            // were counted just above.
            i = end + 1;
        } else if (c == '-' && i + 1 < n && AScript[i + 1] == '-') {
            // Kept for the engine (a body may hold one); nothing in it ends a statement.
            auto end = AScript.find('\n', i);
            if (end == std::string::npos) end = n;
            for (std::size_t k = i; k < end; ++k) append(AScript[k]);
            // The loop's ++i lands on the newline, which is then handled and counted as usual; at
            // the end of the script the loop simply stops.
            i = end - 1;
        } else if (AScript.compare(i, term.size(), term) == 0) {
            i += term.size() - 1;   // before finish(): "SET TERM" changes the terminator
            finish();
        } else {
            append(c);
        }
        if (c == '\n') ++line;
    }
    // Reports the line where the open quote began.
    if (quote) throw EScriptParseError("Texto entre aspas não terminado", quoteLine);
    // Keeps a last statement that has no terminator.
    finish();
    return out;
}

} // namespace kv

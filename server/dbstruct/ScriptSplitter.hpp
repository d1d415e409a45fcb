#pragma once
// Splitting a Firebird script into statements, as isql reads it: ';' ends a
// statement outside quotes and comments, and "SET TERM <new> <old>" changes the
// terminator (procedure and trigger bodies use ';' inside).
#include <string>
#include <vector>

#include "base/KvException.hpp"

namespace kv {

struct TScriptStatement {
    std::string Text; // trimmed, without its terminator; "--" comments kept
    int Line = 0;     // 1-based line of the script where the statement starts
};

// A quote or a block comment left open at the end of the script.
class EScriptParseError : public Exception {
public:
    EScriptParseError(const std::string& msg, int line) : Exception(msg), fLine(line) {}
    int Line() const { return fLine; }

private:
    int fLine;
};

// Block comments are dropped; a last statement without terminator is kept.
std::vector<TScriptStatement> SplitScript(const std::string& AScript);

} // namespace kv

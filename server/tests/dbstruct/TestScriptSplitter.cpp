/*
 * Checks that SplitScript cuts a script into statements, each with the line (counted from 1) where
 * its text begins. Terminators, leading blank lines, SET TERM lines and block comments are
 * dropped. Quoted text, doubled quotes and line comments stay inside the statement. An unclosed
 * quote or block comment throws EScriptParseError carrying the line where it opened.
 */
#include <gtest/gtest.h>

#include "dbstruct/ScriptSplitter.hpp"

using namespace kv;

namespace {

// Renders each statement as line:text| so a whole split compares as one string; no statements give
// an empty string.
std::string Show(const std::vector<TScriptStatement>& AList) {
    std::string r;
    for (const auto& s : AList) r += std::to_string(s.Line) + ":" + s.Text + "|";
    return r;
}

TEST(ScriptSplitter, StatementsCarryTheLineTheyStartOn) {
    struct Case { const char* script; const char* statements; };
    // In the line-comment case, the ; and ' after -- are ignored, so the statement ends only at
    // the ; on the next line, and the comment stays in the text.
    const Case cases[] = {
        {"", ""},
        {"create table A (X integer);\ncreate table B (Y integer);", "1:create table A (X integer)|2:create table B (Y integer)|"},
        {"\n\n  insert into A values ('a;b');", "3:insert into A values ('a;b')|"},
        {"insert into A values ('it''s;');", "1:insert into A values ('it''s;')|"},
        {"/* one;\ntwo */\nselect 1 from X;", "3:select 1 from X|"},
        {"select 1 from X -- a comment; with ' and ;\n;", "1:select 1 from X -- a comment; with ' and ;|"},
        {"insert into A\nvalues (1);", "1:insert into A\nvalues (1)|"},
        {"select 1 from X", "1:select 1 from X|"},
        {"SET TERM ^ ;\ncreate procedure P as\nbegin\n  x = 1;\nend^\nSET TERM ; ^\nselect 1 from Y;",
         "2:create procedure P as\nbegin\n  x = 1;\nend|7:select 1 from Y|"},
        // A terminator of two characters, set and given back ("^" stays free for "^=").
        {"SET TERM !! ;\ncreate procedure P as\nbegin\n  if (a ^= 1) then x = 1;\nend!!\nSET TERM ; !!\nselect 1 from Y;",
         "2:create procedure P as\nbegin\n  if (a ^= 1) then x = 1;\nend|7:select 1 from Y|"},
    };
    // The script is streamed as the failure message, so a failing case can be identified.
    for (const auto& c : cases) EXPECT_EQ(Show(SplitScript(c.script)), c.statements) << c.script;
}

TEST(ScriptSplitter, UnterminatedTextIsAParseErrorAtItsLine) {
    struct Case { const char* script; const char* message; int line; };
    const Case cases[] = {
        {"select 1 from X;\ninsert into A values ('abc);\n", "Texto entre aspas não terminado", 2},
        {"select 1 from X;\n\n/* never closed", "Comentário não terminado", 3},
        {"select \"A from X;", "Texto entre aspas não terminado", 1},
    };
    for (const auto& c : cases) {
        try {
            SplitScript(c.script);
            // Reached only when no exception was thrown.
            ADD_FAILURE() << c.script;
        } catch (const EScriptParseError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.script;
            EXPECT_EQ(e.Line(), c.line) << c.script;
        }
    }
}

} // namespace

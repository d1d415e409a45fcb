// kvtool eval / sheet: formulas and spreadsheet files.
#include <cstdio>

#include "KvToolCommands.hpp"
#include "expressions/AvaliadorExpressao.hpp"
#include "spreadsheet/ClassesPlanilha.hpp"

namespace {

int Eval(const std::vector<std::string>& args) {
    if (args.empty()) return kvtool::Fail("usage: kvtool eval 'FORMULA' [--var @NAME=VALUE ...]");
    kv::TAvaliadorExpressao avaliador;
    for (size_t i = 1; i < args.size(); ++i) {
        // After the formula, only "--var VALUE" pairs are accepted. A trailing --var with no value
        // counts as an unexpected argument.
        if (args[i] != "--var" || i + 1 >= args.size()) return kvtool::Fail("unexpected argument: " + args[i]);
        const std::string& var = args[++i];
        const size_t igual = var.find('=');
        // The name is everything before the first '=' and the value is the rest: "@x=a=b" sets @x
        // to "a=b", while "@x" alone or "x=1" fails.
        if (igual == std::string::npos || var.empty() || var[0] != '@')
            return kvtool::Fail("a variable is written @NAME=VALUE: " + var);
        avaliador.SetVariable(var.substr(0, igual), var.substr(igual + 1));
    }
    // Execute receives an empty second argument.
    const std::string resultado = avaliador.Execute(args[0], {});
    std::printf("{\"formula\":%s,\"result\":%s}\n", kvtool::JsonString(args[0]).c_str(), kvtool::JsonString(resultado).c_str());
    return 0;
}

int Sheet(const std::vector<std::string>& args) {
    if (args.size() != 1) return kvtool::Fail("usage: kvtool sheet FILE.xml");
    // The sheet is created 1 by 1 before LoadFromFile, and the row and column counts are read back
    // after loading.
    kv::TPlanilha planilha(1, 1);
    planilha.LoadFromFile(args[0]);
    planilha.Calcular();
    std::string saida = "[";
    for (int r = 0; r < planilha.NumLinhas(); ++r)
        for (int c = 0; c < planilha.NumColunas(); ++c) {
            const kv::TCelula* cel = planilha.Matriz(r, c);
            // Missing cells and cells with empty text are skipped.
            if (!cel || cel->Text().empty()) continue;
            if (saida.size() > 1) saida += ",";
            // CoordToCell takes the column first, then the row.
            saida += "\n  {\"name\":" + kvtool::JsonString(kv::TPlanilha::CoordToCell({c, r})) + ",\"text\":" + kvtool::JsonString(cel->Text()) +
                     ",\"formatted\":" + kvtool::JsonString(cel->getFormatedText()) + "}";
        }
    // With no cells the output is "[]". Otherwise each cell is on its own line and the closing
    // bracket goes on a new line.
    saida += saida.size() > 1 ? "\n]" : "]";
    std::puts(saida.c_str());
    return 0;
}

const kvtool::TCommandRegistrar evalCmd({"eval", "eval 'FORMULA' [--var @NAME=VALUE ...]  evaluate a formula", Eval});
const kvtool::TCommandRegistrar sheetCmd({"sheet", "sheet FILE.xml               load a spreadsheet, calculate, print its cells", Sheet});

} // namespace

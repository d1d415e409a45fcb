// Formulas come from users: the evaluator and a small sheet of formula cells
// must end with a value or a kv::Exception, never crash or hang.
#include <cstdint>
#include <string>

#include "base/KvException.hpp"
#include "expressions/AvaliadorExpressao.hpp"
#include "spreadsheet/ClassesPlanilha.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    try {
        kv::TAvaliadorExpressao avaliador;
        avaliador.SetVariable("@X", "2,5");
        avaliador.Execute(input, {});
    } catch (const kv::Exception&) {
    }
    // Lines become the cells of a 3 x 3 sheet, row by row; they may refer to each other.
    try {
        kv::TPlanilha planilha(3, 3);
        size_t start = 0;
        for (int cell = 0; cell < 9 && start <= input.size(); ++cell) {
            size_t end = input.find('\n', start);
            if (end == std::string::npos) end = input.size();
            planilha.AddCelula(cell / 3, cell % 3, input.substr(start, end - start));
            start = end + 1;
        }
        planilha.Calcular();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (const kv::TCelula* cel = planilha.Matriz(r, c)) (void)cel->getFormatedText();
    } catch (const kv::Exception&) {
    }
    return 0;
}

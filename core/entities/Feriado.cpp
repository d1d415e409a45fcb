// Holiday dates and their description.
#include <cstdio>

#include "entities/ClassesGeral.hpp"
#include "services/KvDateUtils.hpp"

namespace kv {

namespace {
const char* const kMeses[] = {"janeiro", "fevereiro", "março",    "abril",    "maio",     "junho",
                              "julho",   "agosto",    "setembro", "outubro",  "novembro", "dezembro"};
const char* const kDiasSemana[] = {"segunda",     "terça-feira", "quarta-feira", "quinta-feira",
                                   "sexta-feira", "sábado",      "domingo"};

template <size_t N>
const char* NameAt(const char* const (&names)[N], int oneBased) {
    // An index outside 1..N yields an empty name instead of reading past the array, so
    // GetOcorrencia still formats when Dia or Mes is out of range.
    return oneBased >= 1 && size_t(oneBased) <= N ? names[oneBased - 1] : "";
}

// 1 Monday .. 7 Sunday.
int IsoWeekday(double dt) { return (DayOfWeek(dt) + 5) % 7 + 1; }
} // namespace

std::optional<TDate> TFeriado::GetDataEfetiva(int Ano) const {
    if (TipoData == tdfMovel) {
        // The DiaSemanaPos-th weekday Dia of the month.
        if (Dia < 1 || Dia > 7 || DiaSemanaPos < 1) return std::nullopt;
        double first = EncodeDate(Ano, Mes, 1);
        // Counts forward from the first weekday of the month: if the 1st is a Wednesday (3) and
        // Dia is Monday (1) with DiaSemanaPos 2, day = 1 + (1 - 3 + 7) % 7 + 7 = 13.
        int day = 1 + (Dia - IsoWeekday(first) + 7) % 7 + 7 * (DiaSemanaPos - 1);
        // A fifth occurrence that this month lacks gives no date.
        if (day > DaysInMonth(Ano, Mes)) return std::nullopt;
        return TDate(first + day - 1);
    }
    double d = EncodeDate(Ano, Mes, Dia);
    int wd = IsoWeekday(d);
    // Under ttdSabDom a Saturday moves two days, to the Monday; under ttdDom a Sunday moves one
    // day, to the Monday.
    if (TransfDiaUtil == ttdSabDom && wd == 6) d += 2;
    else if (TransfDiaUtil == ttdDom && wd == 7) d += 1;
    return TDate(d);
}

std::string TFeriado::GetOcorrencia() const {
    char buf[128];
    // A movable holiday with DiaSemanaPos 2, Dia 1 and Mes 5 reads "2º segunda de maio"; a fixed
    // one with Dia 21 and Mes 4 reads "21 de abril". snprintf cuts longer text at the buffer size.
    if (TipoData == tdfMovel)
        std::snprintf(buf, sizeof buf, "%dº %s de %s", DiaSemanaPos, NameAt(kDiasSemana, Dia), NameAt(kMeses, Mes));
    else
        std::snprintf(buf, sizeof buf, "%d de %s", Dia, NameAt(kMeses, Mes));
    return buf;
}

} // namespace kv

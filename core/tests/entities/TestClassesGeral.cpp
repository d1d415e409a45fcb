/*
 * Tests holiday dates and the general entities. GetDataEfetiva turns a TFeriado into its date in a
 * given year: either a fixed day, moved off a weekend by its transfer rule, or the n-th weekday of
 * a month. GetOcorrencia describes the holiday in words. The TEstabelecimento tests check a new
 * establishment's defaults, whether destroying one frees its head office, and an XML round trip
 * into a blank object. The last test marshals every registered data object class to JSON twice
 * from its bare type and expects identical text.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "dataobjects/SerializerJson.hpp"
#include "entities/ClassesGeral.hpp"
#include "spreadsheet/PlanilhaReaderWriter.hpp"
#include "services/KvDateUtils.hpp"

using namespace kv;

namespace {
// Builds a holiday with position 1 and no transfer unless given; dia is the day of the month for
// fixed dates and the weekday for movable ones.
std::unique_ptr<TFeriado> Feriado(TTipoDataFeriado tipo, int dia, int mes, int pos = 1,
                                  TTipoTransfDiaUtil transf = ttdNenhum) {
    auto f = std::make_unique<TFeriado>();
    f->TipoData = tipo;
    f->Dia = dia;
    f->Mes = mes;
    f->DiaSemanaPos = pos;
    f->TransfDiaUtil = transf;
    return f;
}
} // namespace

TEST(Feriado, DataEfetiva) {
    struct Case {
        const char* what;
        TTipoDataFeriado tipo;
        int dia, mes, pos;
        TTipoTransfDiaUtil transf;
        int ano;
        std::optional<TDateParts> expected;
    };
    // Weekdays for movable dates run from 1 for Monday to 7 for Sunday. May 2020 starts on a
    // Friday, so its Sundays are 3 and 10 and the second is 10; May 2022 starts on a Sunday, so
    // the second is 8.
    const Case cases[] = {
        // 7/9/2024 is a Saturday, 7/9/2025 a Sunday.
        {"saturday moved to monday", tdfFixo, 7, 9, 1, ttdSabDom, 2024, TDateParts{2024, 9, 9}},
        {"saturday kept when only sundays move", tdfFixo, 7, 9, 1, ttdDom, 2024, TDateParts{2024, 9, 7}},
        {"sunday kept with the saturday rule", tdfFixo, 7, 9, 1, ttdSabDom, 2025, TDateParts{2025, 9, 7}},
        {"sunday moved to monday", tdfFixo, 7, 9, 1, ttdDom, 2025, TDateParts{2025, 9, 8}},
        {"weekday unchanged", tdfFixo, 25, 12, 1, ttdSabDom, 2024, TDateParts{2024, 12, 25}},
        // Movable: the n-th weekday of the month.
        {"second sunday of may", tdfMovel, 7, 5, 2, ttdNenhum, 2020, TDateParts{2020, 5, 10}},
        {"second sunday of may, month starting on sunday", tdfMovel, 7, 5, 2, ttdNenhum, 2022,
         TDateParts{2022, 5, 8}},
        {"first friday on the first day", tdfMovel, 5, 5, 1, ttdNenhum, 2020, TDateParts{2020, 5, 1}},
        {"fifth monday that exists", tdfMovel, 1, 6, 5, ttdNenhum, 2020, TDateParts{2020, 6, 29}},
        {"transfer never applies to movable", tdfMovel, 6, 8, 1, ttdSabDom, 2020, TDateParts{2020, 8, 1}},
        {"fifth monday that does not exist", tdfMovel, 1, 5, 5, ttdNenhum, 2020, std::nullopt},
        {"weekday out of range", tdfMovel, 8, 5, 1, ttdNenhum, 2020, std::nullopt},
        {"position out of range", tdfMovel, 1, 5, 0, ttdNenhum, 2020, std::nullopt},
    };
    // June 2020 has Mondays 1, 8, 15, 22 and 29, so a fifth exists; May 2020's Mondays stop at 25,
    // so there is none. ttdSabDom moves a Saturday two days to Monday and keeps a Sunday; ttdDom
    // moves only a Sunday.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = Feriado(c.tipo, c.dia, c.mes, c.pos, c.transf);
        auto d = f->GetDataEfetiva(c.ano);
        // Presence is checked first, and nullopt rows skip the date parts, so they test only that
        // no date is given.
        ASSERT_EQ(d.has_value(), c.expected.has_value());
        if (!d) continue;
        auto parts = DecodeDate(*d);
        EXPECT_EQ(parts.Year, c.expected->Year);
        EXPECT_EQ(parts.Month, c.expected->Month);
        EXPECT_EQ(parts.Day, c.expected->Day);
    }
}

TEST(Feriado, InvalidFixedDateRaises) {
    auto f = Feriado(tdfFixo, 30, 2);
    // 30 February raises an error instead of giving nullopt like a missing movable date.
    EXPECT_THROW(f->GetDataEfetiva(2024), Exception);
}

TEST(Feriado, Ocorrencia) {
    EXPECT_EQ(Feriado(tdfMovel, 7, 5, 2)->GetOcorrencia(), "2º domingo de maio");
    EXPECT_EQ(Feriado(tdfMovel, 1, 3, 1)->GetOcorrencia(), "1º segunda de março");
    EXPECT_EQ(Feriado(tdfFixo, 25, 12)->GetOcorrencia(), "25 de dezembro");
}

TEST(Feriado, Defaults) {
    TFeriado f;
    EXPECT_EQ(f.Mes, 1);
    EXPECT_EQ(f.Dia, 1);
    EXPECT_EQ(f.DiaSemanaPos, 1);
    EXPECT_EQ(f.Tipo, tfNacional);
    EXPECT_EQ(f.TipoData, tdfFixo);
    EXPECT_EQ(f.TransfDiaUtil, ttdNenhum);
    EXPECT_FALSE(f.Facultativo);
    EXPECT_EQ(f.Municipio, nullptr);
}

TEST(Estabelecimento, NewOneIsAnActiveHeadOfficeWithBookTerms) {
    TEstabelecimento e;
    EXPECT_TRUE(e.Ativa);
    // With no Matriz set, the establishment counts as the head office and frees its head office
    // when released.
    EXPECT_EQ(e.Indice, 0);
    EXPECT_TRUE(e.isMatriz());
    EXPECT_TRUE(e.GetFreeMatrizOnRelease());
    ASSERT_NE(e.Endereco, nullptr);
    ASSERT_NE(e.RegCom, nullptr);
    ASSERT_NE(e.Contabilistas, nullptr);
    EXPECT_TRUE(e.Responsaveis->Empty());
    // The book terms hold bracketed placeholders; rfind from 0 checks that the opening term starts
    // with its fixed sentence.
    EXPECT_EQ(e.TermoAbertura.rfind("Contém este livro, [TotalPages#] folhas", 0), 0u);
    EXPECT_NE(e.TermoAbertura.find("que servirá de [TituloLivro]"), std::string::npos);
    EXPECT_NE(e.TermoEncerramento.find("do Nº[PageIni] ao Nº[TotalPages#]"), std::string::npos);
    EXPECT_NE(e.TermoEncerramento.find("que serviu de [TituloLivro]"), std::string::npos);
    // The read-only flag follows the head office.
    const TRttiProperty* p = TEstabelecimento::StaticClass().GetProperty("isMatriz");
    e.Matriz = std::make_unique<TEstabelecimento>();
    EXPECT_FALSE(p->GetValue(&e).AsBoolean());
    EXPECT_FALSE(p->IsWritable());
}

TEST(Estabelecimento, BranchesMayShareTheirHeadOffice) {
    auto matriz = std::make_unique<TEstabelecimento>();
    {
        TEstabelecimento filial1, filial2;
        for (auto* f : {&filial1, &filial2}) {
            // With the flag cleared, destroying each branch leaves the head office it points to
            // alive; both branches end at the closing brace before matriz is used again.
            f->SetFreeMatrizOnRelease(false);
            f->Matriz.reset(matriz.get());
        }
    }
    // Both branches are gone; the head office is still ours.
    matriz->Nome = "ainda vivo";
    EXPECT_EQ(matriz->Nome, "ainda vivo");
}

TEST(Estabelecimento, BlankOneOwnsItsHeadOffice) {
    // Objects read from XML are created blank: they must free what they read.
    auto blank = NewBlank(TEstabelecimento::StaticClass());
    // A blank object keeps the default of freeing its head office.
    EXPECT_TRUE(static_cast<TEstabelecimento*>(blank.get())->GetFreeMatrizOnRelease());
}

TEST(Municipio, OwnsItsState) {
    TMunicipio m;
    ASSERT_NE(m.Estado, nullptr);
    // The table name comes from the class info, and GetClass finds a class by its qualified name.
    EXPECT_EQ(TBaseDataObject::GetTableName(&TMunicipio::StaticClass()), "G_MUNICIPIO");
    EXPECT_EQ(GetClass("ClassesGeral.TEstado"), &TEstado::StaticClass());
}

TEST(Estabelecimento, XmlRoundTripKeepsNestedObjectsAndLists) {
    TEstabelecimento e;
    e.Nome = "Padaria São João";
    e.Endereco->Logradouro = "Rua A";
    e.Endereco->Municipio = std::make_unique<TMunicipio>();
    e.Endereco->Municipio->Nome = "CAMPINAS";
    e.Endereco->Municipio->Estado->Sigla = "SP";
    auto c = std::make_unique<TContabilistaEstabelecimento>();
    c->Contabilista = std::make_unique<TContabilista>();
    c->Contabilista->Nome = "Ana";
    e.Contabilistas->Add(std::move(c));
    e.Matriz = std::make_unique<TEstabelecimento>();
    e.Matriz->Nome = "Matriz";

    // The text is loaded into a blank object, so every nested object and list is created during
    // reading.
    auto blank = NewBlank(TEstabelecimento::StaticClass());
    auto* r = static_cast<TEstabelecimento*>(blank.get());
    r->LoadFromXML(e.Serialize(true, smXML));
    EXPECT_EQ(r->Nome, "Padaria São João");
    ASSERT_NE(r->Endereco, nullptr);
    ASSERT_NE(r->Endereco->Municipio, nullptr);
    EXPECT_EQ(r->Endereco->Municipio->Estado->Sigla, "SP");
    ASSERT_EQ(r->Contabilistas->Count(), 1u);
    EXPECT_EQ((*r->Contabilistas)[0]->Contabilista->Nome, "Ana");
    ASSERT_NE(r->Matriz, nullptr);
    EXPECT_EQ(r->Matriz->Nome, "Matriz");
    // Reading a Matriz makes the copy a branch, and it still frees that head office when released.
    EXPECT_FALSE(r->isMatriz());
    EXPECT_TRUE(r->GetFreeMatrizOnRelease());
}

// A nested object the constructor makes has its owner as parent, as one read back has: an object
// read from its bare type writes the same text before and after another round trip.
TEST(Entities, ObjectsReadFromTheirTypeAloneRoundTripUnchanged) {
    // Only data object classes are checked; each starts from JSON holding just its qualified type,
    // so every other value comes from construction.
    for (const TClassInfo* c : RegisteredClasses()) {
        if (!c->IsDataObject()) continue;
        SCOPED_TRACE(c->ClassName());
        auto first = UnmarshalDataObject(boost::json::value{{"type", c->QualifiedClassName()}}, c);
        boost::json::value once, twice;
        MarshalDataObject(first.get(), once);
        // The second pass reads the first output and writes it again; any value or parent link
        // that changes across a round trip shows up as a difference.
        MarshalDataObject(UnmarshalDataObject(once, c).get(), twice);
        EXPECT_EQ(boost::json::serialize(once), boost::json::serialize(twice));
    }
}

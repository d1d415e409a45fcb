/*
 * Tests the conversions between property values and their text. ValueToStrF writes a TValue with a
 * given number of decimals under a TSerializerContext. StrToValueF reads text back for an RTTI
 * property and raises a conversion error naming the property's type. The date helpers, plain-text
 * folding and the time zone designator are also checked on their own. Most tests run a table of
 * cases through one loop and stream the input into the failure report, so a failing row names
 * itself. The time zone test changes the process TZ variable and restores it before it ends.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "SerializerFixtures.hpp"
#include "services/KvDateUtils.hpp"

using namespace kv;
using kv::test::ErrorOf;

namespace {
// Day number of 31 January 2013, shared by the date cases; 30 December 1899 is day 0 here, as the
// negative value checked further down shows.
const double kJan31 = EncodeDate(2013, 1, 31);
} // namespace

TEST(SerializerValues, ValueTexts) {
    TSerializerContext ctx = TSerializerContext::Default();
    // Each row gives the value, the decimals asked for and the exact text expected; an empty text
    // means the value cannot be written.
    struct Case { TValue value; int digits; const char* text; };
    const Case cases[] = {
        {TValue::FromOrdinal(TTypeKind::tkInteger, "Integer", -42), 2, "-42"},
        {TValue::FromOrdinal(TTypeKind::tkInt64, "Int64", 1234567890123LL), 2, "1234567890123"},
        {TValue::FromBoolean(true), 2, "1"},
        {TValue::FromBoolean(false), 2, "0"},
        {TValue::FromOrdinal(TTypeKind::tkEnumeration, "TTestColor", 2), 2, "2"},
        {TValue::FromOrdinal(TTypeKind::tkChar, "Char", 'x'), 2, "x"},
        {TValue::FromFloat("TDate", kJan31), 2, "2013-01-31"},
        {TValue::FromFloat("TDateTime", kJan31), 2, "2013-01-31"},
        {TValue::FromFloat("TDateTime", kJan31 + EncodeTime(14, 5, 9, 0)), 2, "2013-01-31T14:05:09"},
        {TValue::FromFloat("TTime", EncodeTime(8, 3, 0, 0)), 2, "08:03:00"},
        {TValue::FromCurrency(Currency::FromRaw(123456)), 2, "12.35"},
        {TValue::FromCurrency(Currency::FromRaw(-123456)), 4, "-12.3456"},
        {TValue::FromFloat("Double", 12.5), 3, "12.500"},
        {TValue::FromFloat("Double", 0.125), 2, "0.13"},
        {TValue::FromFloat("Double", 2.5), 255, "2.500000000000000000"}, // at most 18 decimals
        {TValue::FromString("  texto  "), 2, "texto"},
        {TValue::FromFloat("Double", std::nan("")), 2, ""},  // cannot be converted
        {TValue::FromFloat("TDate", 1e12), 2, ""},
        {TValue::FromFloat("TDateTime", 2958465.999999999), 2, ""}, // would carry into the year 10000
    };
    // The expected text is streamed after the check so that a failing row is named in the report.
    for (const auto& c : cases) EXPECT_EQ(ValueToStrF(ctx, c.value, c.digits), c.text) << c.text;

    // A UTC date-time gets the local time zone designator appended, so the expectation is built
    // with GetTZD and holds in whatever zone the tests run.
    EXPECT_EQ(ValueToStrF(ctx, TValue::FromFloat("TDateTimeUTC", kJan31 + EncodeTime(14, 5, 9, 0)), 2),
              "2013-01-31T14:05:09" + GetTZD());
    // With PlainText set, the context folds accented letters and also trims the outer spaces.
    ctx.PlainText = true;
    EXPECT_EQ(ValueToStrF(ctx, TValue::FromString(" Ação São Paulo "), 2), "Acao Sao Paulo");
    // Without a date separator the dots of dates are dropped.
    ctx.FormatSettings.DateSeparator = '\0';
    ctx.FormatSettings.ShortDateFormat = "dd.MM.yyyy";
    EXPECT_EQ(ValueToStrF(ctx, TValue::FromFloat("TDate", kJan31), 2), "31012013");
}

TEST(SerializerValues, ParsingAndItsErrors) {
    const TSerializerContext ctx = TSerializerContext::Default();
    const TClassInfo& owner = TTestOwner::StaticClass();
    const TClassInfo& named = TNamedProps::StaticClass();
    // GetProperty is dereferenced unchecked, so each property name used below must exist on the
    // class given.
    auto parse = [&](const TClassInfo& cls, const char* prop, std::string_view text) {
        return StrToValueF(*cls.GetProperty(prop), text, ctx);
    };
    EXPECT_EQ(parse(owner, "Ref", "12.7").AsOrdinal(), 12); // truncated toward zero
    EXPECT_EQ(parse(owner, "Ref", "-3.9").AsOrdinal(), -3);
    // 9007199254740993 is 2^53 + 1, which no double holds exactly, so this passes only if Int64
    // text is read as an integer and not through a float.
    EXPECT_EQ(parse(owner, "Grande", "9007199254740993").AsOrdinal(), 9007199254740993LL);
    EXPECT_EQ(parse(owner, "Cor", "2").AsOrdinal(), 2);
    EXPECT_DOUBLE_EQ(parse(owner, "Nascimento", "2013-01-31").AsFloat(), kJan31);
    EXPECT_EQ(parse(owner, "Nascimento", "2013-02-30").AsFloat(), 0); // an invalid date is 0
    EXPECT_DOUBLE_EQ(parse(owner, "Alterado", "2013-01-31T14:05:09").AsFloat(), kJan31 + EncodeTime(14, 5, 9, 0));
    // A date-time property also accepts a date alone and reads it as midnight.
    EXPECT_DOUBLE_EQ(parse(owner, "Alterado", "2013-01-31").AsFloat(), kJan31);
    EXPECT_DOUBLE_EQ(parse(owner, "Hora", "08:03:00").AsFloat(), EncodeTime(8, 3, 0, 0));
    EXPECT_EQ(parse(owner, "Saldo", "12.3456").AsCurrency().Raw, 123456);
    // A Char property keeps only the first character of longer text.
    EXPECT_EQ(parse(named, "Letra", "xyz").AsOrdinal(), 'x');
    // Reading does not trim strings, unlike writing, which dropped the spaces around texto.
    EXPECT_EQ(parse(owner, "Nome", "  kept  ").AsString(), "  kept  ");

    // Each bad row names the type that appears in the message, which is the property's type name
    // and not the property's own name.
    struct Bad { const TClassInfo* cls; const char* prop; const char* text; const char* type; };
    // The rows cover words, empty text, 3000000000 for the key, 40000 for a SmallInt, a fraction
    // for Int64, a negative enumeration, True where the writer gives 1 or 0, a day-first date,
    // hour 25, a comma as decimal separator and nan.
    const Bad bad[] = {
        {&owner, "Ref", "doze", "TForeignKey"},
        {&owner, "Ref", "", "TForeignKey"},
        {&owner, "Ref", "3000000000", "TForeignKey"},
        {&named, "Nivel", "40000", "SmallInt"},
        {&owner, "Grande", "1.5", "Int64"},
        {&owner, "Cor", "-1", "TTestColor"},
        {&owner, "Ativo", "True", "Boolean"},
        {&owner, "Alterado", "31/01/2013", "TDateTime"},
        {&owner, "Hora", "25:00:00", "TTime"},
        {&owner, "Saldo", "1,5", "Currency"},
        {&TTestItem::StaticClass(), "Valor", "nan", "Double"},
    };
    // The whole message is compared, so both the quoted input and the type name must match.
    for (const auto& b : bad)
        EXPECT_EQ(ErrorOf([&] { parse(*b.cls, b.prop, b.text); }),
                  std::string("Erro na conversão do valor \"") + b.text + "\" para a propriedade \"" + b.type + "\"")
            << b.prop << " " << b.text;
}

TEST(SerializerValues, DateTimeTextsReadBackUnchanged) {
    const TSerializerContext ctx = TSerializerContext::Default();
    // Alterado is a TDateTime property, so its texts carry a time part except at midnight.
    const TRttiProperty& alterado = *TTestOwner::StaticClass().GetProperty("Alterado");
    // Before 30/12/1899 the day number is negative and the time counts away from zero.
    for (const char* text : {"2013-01-31T14:05:09", "2013-01-31", "1899-12-30T00:00:01", "1899-12-29T06:00:00",
                             "1006-01-31T14:05:09", "0001-01-01T23:59:59", "9999-12-31T23:59:59"})
        EXPECT_EQ(ValueToStrF(ctx, StrToValueF(alterado, text, ctx), 2), text);
    // 29 December 1899 is day -1 and 06:00 is a quarter day counted away from zero, so the value
    // is -1 - 0.25 = -1.25.
    EXPECT_DOUBLE_EQ(StrToValueF(alterado, "1899-12-29T06:00:00", ctx).AsFloat(), -1.25);
}

TEST(SerializerValues, PlainTextFolding) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"Ação São Paulo", "Acao Sao Paulo"},
        {"ÁÀÃÂÄ áàãâä ÉÈÊË éèëê ÍÌÏÎ íìïî", "AAAAA aaaaa EEEE eeee IIII iiii"},
        {"ÓÒÖÕÔ óòöõô ÚÙÜÛ úùüû Çç Ññ", "OOOOO ooooo UUUU uuuu Cc Nn"},
        {"§1 nº 2ª", "par1 no. 2a."},
        {"Fran&#xE7;a", "Franca"},
        {"&#x\xC3\x89" "7;", "c"}, // the entity completed by a folded letter
        {"d'água", "d`agua"},
        {" \t espaços \r\n", "espacos"},
        {"日本 ß ø", "日本 ß ø"}, // other letters stay
    };
    // DoPlainText takes no context; it folds accents, expands the section and ordinal signs,
    // decodes character entities, turns the apostrophe into a backquote and trims whitespace.
    for (const auto& c : cases) EXPECT_EQ(DoPlainText(c.in), c.out) << c.in;
}

TEST(SerializerValues, DateFunctions) {
    // The dotted, dashed and slashed forms are all read day first.
    for (const char* text : {"31.01.2013", "31-01-2013", "31/01/2013"}) EXPECT_EQ(KvStrToDate(text), kJan31) << text;
    EXPECT_EQ(ErrorOf([] { KvStrToDate("31.13.2013"); }), "'31.13.2013' não é uma data válida");
    EXPECT_EQ(KvDateToStr(kJan31), "31.01.2013");
    EXPECT_EQ(ErrorOf([] { KvDateToStr(std::nan("")); }), "Não foi possível converter a data para string");

    const double dt = kJan31 + EncodeTime(14, 5, 9, 0);
    // The offset is only appended and never applied to the time: -3 and 0 both keep 14:05:09, and
    // zero is written with a minus sign.
    EXPECT_EQ(DateTimeToUTCStr(-3, dt), "2013-01-31T14:05:09-03:00");
    EXPECT_EQ(DateTimeToUTCStr(0, dt), "2013-01-31T14:05:09-00:00");
    EXPECT_EQ(DateTimeToUTCStr(2, kJan31), "2013-01-31T00:00:00+02:00");
    // Reading drops the offset the same way, so +05:00 still yields the 14:05:09 that was written.
    EXPECT_DOUBLE_EQ(UTCStrToDateTime("2013-01-31T14:05:09+05:00"), dt);
    EXPECT_EQ(ErrorOf([] { UTCStrToDateTime("ontem"); }),
              "Erro na conversão do valor \"ontem\" para a propriedade \"TDateTimeUTC\"");
}

TEST(SerializerValues, TimeZoneDesignator) {
    // TZ is saved first because every case overwrites it for the whole process; a null result
    // means it was unset and must be unset again.
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    struct Case { const char* tz; const char* standard; const char* summer; };
    const Case cases[] = {
        {"<-03>3", "-03:00", "-03:00"},
        {"UTC0", "00:00", "00:00"},
        {"<+0530>-5:30", "05:30", "05:30"},
        // Central Europe: +01:00, in summer +02:00.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "01:00", "02:00"},
        // New York: -05:00, in summer -04:00.
        {"EST5EDT,M3.2.0,M11.1.0", "-05:00", "-04:00"},
    };
    // Each TZ uses POSIX syntax, where the sign is reversed: CET-1 is one hour east of UTC and
    // EST5 is five hours west.
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        // tzset makes the C library reread TZ; without it GetTZD could still see the previous
        // zone.
        tzset();
        // Whether summer time is on depends on the current date, so IsHorarioVerao picks the
        // expected text; the fixed-offset zones give one answer either way.
        EXPECT_EQ(GetTZD(), IsHorarioVerao() ? c.summer : c.standard) << c.tz;
    }
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    // Calling tzset again makes the tests that follow read the restored zone.
    tzset();
}

/*
 * Tests the JSON serializer. It pins the exact layout of an object tree and checks round trips
 * that must keep every field, including a subclass held in a base-typed pointer, blobs, large
 * integers and exact doubles. It checks the error texts for broken or mistyped input and reads
 * files in UTF-8 or Windows-1252. It also checks date-time and Currency values in both XML and
 * JSON. InZone switches the process time zone around a callback so instants are checked under
 * several offsets, and Ms compares day fractions at millisecond resolution.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "SerializerFixtures.hpp"
#include "dataobjects/PackageRecords.hpp"
#include "dataobjects/SerializerJson.hpp"
#include "dataobjects/SerializerValues.hpp"
#include "services/KvDateUtils.hpp"

using namespace kv;
using kv::test::ErrorOf;

// Each object is written with a type, an id and its fields. Ids count from 1 in writing order, so
// the item is 2, and its FParent is written as a ref to 1 instead of repeating the package. The
// package keeps its Codigo 4, while the item's unset Codigo is -1 and its zero Date appears as
// 0E0.
TEST(SerializerJson, Layout) {
    TKvPackage p;
    p.SetCodigo(4);
    p.Name = "Nucleo";
    auto item = std::make_unique<TKvPackageItem>();
    item->Name = "a.so";
    item->Environment = PeBoth;
    item->SetParent(&p);
    p.Items->Add(std::move(item));
    // Resetting SubPackages shows how an absent list is written: as null, not as an empty array.
    p.SubPackages.reset();
    EXPECT_EQ(p.Serialize(true, smJSON),
              R"({"type":"ClassesIstrel.TKvPackage","id":1,"fields":{"name":"Nucleo","Version":"","Descricao":"",)"
              R"("Folder":"",)"
              R"("ResourceItem":"","Items":[{"type":"ClassesIstrel.TKvPackageItem","id":2,"fields":{"name":"a.so",)"
              R"("DestinationFolder":"","MajorVersion":0,"MinorVersion":0,"Environment":2,"ModuleClassName":"",)"
              R"("Date":0E0,"Size":0,"SHA1":"","SHA256":"","Codigo":-1,"FParent":{"type":"ClassesIstrel.TKvPackage","ref":1}}}],)"
              R"("SubPackages":null,"Codigo":4,"FParent":null}})");
    // A null object serializes to the JSON literal null.
    EXPECT_EQ(DataObjectToJSON(nullptr), "null");
}

TEST(SerializerJson, RoundTripKeepsEveryField) {
    TTestOwner o;
    o.SetCodigo(9);
    // Leading and trailing spaces, quotes and a control byte must all survive escaping.
    o.Nome = "  espaços e \"aspas\" \x01 ";
    o.Ref = -1;
    o.Alterado = EncodeDate(2013, 1, 31) + EncodeTime(14, 5, 9, 321);
    o.Saldo = Currency::FromRaw(-1234567890123LL);
    o.Ativo = true;
    o.Cor = tcGreen;
    // This value lies beyond 2^53 in magnitude, so reading it through a double would change it. It
    // must come back exactly.
    o.Grande = -9007199254740993LL;
    // Entrega is declared as TTestAddress but holds the subclass TSpecialAddress. The type written
    // in the JSON lets the reader rebuild the subclass.
    o.Entrega = std::make_unique<TSpecialAddress>();
    static_cast<TSpecialAddress*>(o.Entrega.get())->Cidade = "Natal";
    o.Entrega->SetParent(&o);
    // Doubles whose fast reading would be one unit in the last place off are read exactly.
    const double valores[] = {0.1, 6.666666666666667e60, 5e-324, 1.7976931348623157e308};
    for (double valor : valores) {
        auto item = std::make_unique<TTestItem>();
        item->Valor = valor;
        item->SetParent(&o);
        o.Itens->Add(std::move(item));
    }
    // Foto holds four raw bytes, one of them zero, and Notas holds a single byte that is not valid
    // UTF-8 by itself. Both must come back byte for byte.
    o.Foto = std::make_unique<TMemoryStream>(std::string("\0\xFF\x10z", 4));
    o.Notas = "Latin-1 byte \xE7 kept";

    // The template argument makes the reader check the type named in the text against TTestOwner.
    auto back = DataObjectFromJSON<TTestOwner>(o.Serialize(true, smJSON));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetCodigo(), 9);
    EXPECT_EQ(back->Nome, o.Nome);
    EXPECT_EQ(back->Ref, -1);
    EXPECT_EQ(back->Alterado, o.Alterado);
    EXPECT_EQ(back->Saldo, o.Saldo);
    EXPECT_EQ(back->Cor, tcGreen);
    EXPECT_EQ(back->Grande, o.Grande);
    // Endereco was never set, so it comes back as null rather than as an empty object.
    EXPECT_EQ(back->Endereco, nullptr);
    auto* entrega = dynamic_cast<TSpecialAddress*>(back->Entrega.get());
    ASSERT_NE(entrega, nullptr);
    EXPECT_EQ(entrega->Cidade, "Natal");
    EXPECT_EQ(entrega->GetParent(), back.get());
    ASSERT_EQ(back->Itens->Count(), std::size(valores));
    for (size_t i = 0; i < std::size(valores); ++i) EXPECT_EQ((*back->Itens)[i]->Valor, valores[i]);
    // Parent links of list items and nested objects are rebuilt to point at the new owner.
    EXPECT_EQ((*back->Itens)[2]->GetParent(), back.get());
    EXPECT_EQ(back->Foto->Data, o.Foto->Data);
    EXPECT_EQ(back->Notas, o.Notas);
    // Re-serializing covers every field not asserted one by one above.
    EXPECT_EQ(back->Serialize(true, smJSON), o.Serialize(true, smJSON));

    // Filling an existing object of the same class.
    TTestOwner target;
    // LoadFromJSON fills an object that already exists. Its class must match the type in the text,
    // as the TUser case in BadInputGivesClearErrors shows.
    target.LoadFromJSON(o.Serialize(true, smJSON));
    EXPECT_EQ(target.Serialize(true, smJSON), o.Serialize(true, smJSON));
}

TEST(SerializerJson, BadInputGivesClearErrors) {
    const TClassInfo* owner = &TTestOwner::StaticClass();
    // Builds a minimal object text from the given type and a fields body.
    auto obj = [](const char* type, const char* fields) {
        return std::string(R"({"type":")") + type + R"(","id":1,"fields":{)" + fields + "}}";
    };
    struct Case { std::string json; const TClassInfo* expected; std::string error; };
    // The position is the byte offset where parsing stopped. The first text is 8 bytes long and
    // stops at 8. In the extra-data case the first object takes 33 bytes, a space follows, and the
    // second value starts at offset 34. A null expected class skips the class match but still
    // refuses a class that is not a data object. Numbers are shown in the reader's own format,
    // such as 1.5E0 and Infinity. The last case expects no error at all.
    const Case cases[] = {
        {R"({"type":)", owner, "JSON inválido: incomplete JSON (posição 8)"},
        {"[1,2", owner, "JSON inválido: incomplete JSON (posição 4)"},
        {R"({"type":"TestClasses.TTestOwner"} {})", owner, "JSON inválido: extra data (posição 34)"},
        {"42", owner, "JSON inválido: objeto esperado em texto"},
        {R"({"id":1})", owner, "JSON inválido: falta o nome da classe (\"type\") em texto"},
        {obj("TestClasses.TNada", ""), owner, "TestClasses.TNada - Classe não encontrada"},
        {obj("System.Classes.TMemoryStream", ""), nullptr,
         "JSON inválido: a classe System.Classes.TMemoryStream não é um objeto de dados"},
        {obj("ClassesIstrel.TUser", ""), owner,
         "Tipo inválido: ClassesIstrel.TUser onde se espera TestClasses.TTestOwner (texto)"},
        {obj("TestClasses.TTestOwner", R"("Entrega":{"type":"TestClasses.TTestItem","fields":{}})"), owner,
         "Tipo inválido: TestClasses.TTestItem onde se espera TestClasses.TTestAddress (TTestOwner.Entrega)"},
        {obj("TestClasses.TTestOwner", R"("Itens":[{"type":"TestClasses.TTestAddress"}])"), owner,
         "Tipo inválido: TestClasses.TTestAddress onde se espera TestClasses.TTestItem (TTestOwner.Itens)"},
        {obj("TestClasses.TTestOwner", R"("Itens":{"a":1})"), owner,
         "JSON inválido: lista esperada em TTestOwner.Itens"},
        {obj("TestClasses.TTestOwner", R"("Nome":12)"), owner,
         "Erro na conversão do valor 12 para a propriedade TTestOwner.Nome (string)"},
        {obj("TestClasses.TTestOwner", R"("Ref":3000000000)"), owner,
         "Erro na conversão do valor 3000000000 para a propriedade TTestOwner.Ref (TForeignKey)"},
        {obj("TestClasses.TTestOwner", R"("Ref":1.5)"), owner,
         "Erro na conversão do valor 1.5E0 para a propriedade TTestOwner.Ref (TForeignKey)"},
        {obj("TestClasses.TTestOwner", R"("Nascimento":1E999)"), owner,
         "Erro na conversão do valor Infinity para a propriedade TTestOwner.Nascimento (TDate)"},
        {obj("TestClasses.TTestOwner", R"("Ativo":"sim")"), owner,
         "Erro na conversão do valor \"sim\" para a propriedade TTestOwner.Ativo (Boolean)"},
        {obj("TestClasses.TTestOwner", R"("Foto":"***")"), owner,
         "Erro na conversão do valor \"***\" para a propriedade TTestOwner.Foto (TMemoryStream)"},
        {obj("TestClasses.TTestOwner", R"("Entrega":{"type":"TestClasses.TTestAddress","ref":1})"), owner,
         "JSON inválido: referência a um objeto já lido em TTestOwner.Entrega"},
        {obj("TestClasses.TTestOwner", R"("FParent":{"type":"TestClasses.TTestOwner","ref":1})"), owner,
         "JSON inválido: referência 1 desconhecida em TTestOwner.FParent"},
        {obj("TestClasses.TTestOwner", R"("fields":[])"), owner, ""}, // unknown members are ignored
    };
    // An empty expected message means the read must not throw.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf([&] { DataObjectFromJSON(c.json, c.expected); }), c.error) << c.json;

    // Nesting deeper than any real text is refused.
    std::string deep;
    // Builds 120 nested packages, each opening an object and a SubPackages array. Only the message
    // prefix is compared, since the text after it may vary.
    for (int i = 0; i < 120; ++i) deep += R"({"type":"ClassesIstrel.TKvPackage","fields":{"SubPackages":[)";
    for (int i = 0; i < 120; ++i) deep += "]}}";
    EXPECT_EQ(ErrorOf([&] { DataObjectFromJSON(deep, nullptr); }).substr(0, 24), "JSON inválido: too deep");

    // Loading into an existing TUser refuses a text of another class. Unlike the earlier cases,
    // the message has no location in parentheses.
    TUser u;
    EXPECT_EQ(ErrorOf([&] { u.LoadFromJSON(obj("TestClasses.TTestOwner", "")); }),
              "Tipo inválido: TestClasses.TTestOwner onde se espera ClassesIstrel.TUser");
}

TEST(SerializerJson, CreateFromJSONData) {
    TUser u;
    u.UserName = "ana";
    // Expecting TBaseDataObject accepts any data object, and the type in the text decides that a
    // TUser is built.
    auto o = TBaseDataObject::CreateFromJSONData(&TBaseDataObject::StaticClass(), u.Serialize(true, smJSON));
    ASSERT_NE(dynamic_cast<TUser*>(o.get()), nullptr);
    EXPECT_EQ(static_cast<TUser*>(o.get())->UserName, "ana");
    // Valid JSON that is not an object gives nullptr, while broken JSON or a wrong class throws.
    for (const char* notObject : {"null", "[]", "\"TUser\"", "1"})
        EXPECT_EQ(TBaseDataObject::CreateFromJSONData(&TUser::StaticClass(), notObject), nullptr) << notObject;
    EXPECT_THROW(TBaseDataObject::CreateFromJSONData(&TUser::StaticClass(), "{"), Exception);
    EXPECT_THROW(TBaseDataObject::CreateFromJSONData(&TKvPackage::StaticClass(), u.Serialize(true, smJSON)), Exception);
}

// Files of other programs: UTF-8 with or without a mark, or Windows-1252.
TEST(SerializerJson, CreateFromFileReadsWindows1252Too) {
    // Only the login changes between cases, and all three byte forms must read back as the same
    // UTF-8 name.
    auto file = [](const std::string& login) {
        return R"({"type":"ClassesIstrel.TUser","id":1,"fields":{"UserName":")" + login + R"("}})";
    };
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        {"UTF-8", file("Jo\xC3\xA3o \xE2\x82\xAC")},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + file("Jo\xC3\xA3o \xE2\x82\xAC")},
        {"Windows-1252", file("Jo\xE3o \x80")},
    };
    auto path = std::filesystem::temp_directory_path() / ("kv_json_file_" + std::to_string(::getpid()) + ".json");
    for (const auto& c : cases) {
        // The temporary ofstream is flushed and closed at the end of this statement, before
        // CreateFromFile opens the file.
        std::ofstream(path, std::ios::binary) << c.bytes;
        auto o = TBaseDataObject::CreateFromFile(&TUser::StaticClass(), path.string(), smJSON);
        ASSERT_NE(o, nullptr) << c.name;
        EXPECT_EQ(static_cast<TUser*>(o.get())->UserName, "Jo\xC3\xA3o \xE2\x82\xAC") << c.name;
    }
    std::filesystem::remove(path);
}

namespace {
// Runs f with the process's time zone set to tz, then puts the old one back.
template <class F>
void InZone(const char* tz, F&& f) {
    // setenv may invalidate the pointer getenv returned, so the old value is copied into a string
    // first.
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", tz, 1);
    // tzset makes the C library reread TZ, so local-time conversions inside f use the new zone.
    tzset();
    f();
    // Puts the previous value back, or removes TZ if it was unset, then calls tzset again so later
    // tests see the original zone.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// Rounds a day count to whole milliseconds. For example, 0.5 days gives 43200000, so values that
// differ by less than half a millisecond compare equal.
int64_t Ms(double days) { return std::llround(days * 86400000.0); }
} // namespace

TEST(SerializerInstants, DateTimesSurviveBothFormsToTheMillisecond) {
    // The cases cover midnight, the last millisecond of a day, an early year, a time subtracted
    // from midnight that lands just before that day, and the last second of the largest year.
    const double cases[] = {
        EncodeDate(2024, 3, 1),                            // midnight
        EncodeDate(2024, 3, 1) + EncodeTime(12, 0, 4, 0),
        EncodeDate(2024, 3, 1) + EncodeTime(23, 59, 59, 999),
        EncodeDate(1600, 1, 1),
        EncodeDate(1600, 1, 1) - EncodeTime(6, 30, 0, 500),
        EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0),
    };
    // The zones are UTC, one three hours behind and one five and a half hours ahead, in POSIX TZ
    // syntax, where the sign of the offset is inverted.
    for (const char* tz : {"UTC0", "<-03>3", "<+0530>-5:30"}) {
        InZone(tz, [&] {
            for (double dt : cases) {
                // Carimbo's error text names TDateTimeUTC, while Momento and Hora use other types.
                // All three must come back to the same millisecond in both XML and JSON.
                TInstantes o;
                o.Momento = dt;
                o.Carimbo = dt;
                o.Hora = TimeOf(dt);
                for (TSerialMode mode : {smXML, smJSON}) {
                    std::string text = o.Serialize(true, mode);
                    TInstantes back;
                    if (mode == smXML) back.LoadFromXML(text);
                    else back.LoadFromJSON(text);
                    EXPECT_EQ(Ms(back.Momento), Ms(dt)) << tz << " " << text;
                    EXPECT_EQ(Ms(back.Carimbo), Ms(dt)) << tz << " " << text;
                    EXPECT_EQ(Ms(back.Hora), Ms(TimeOf(dt))) << tz << " " << text;
                }
            }
        });
    }
}

TEST(SerializerInstants, ZonedTextsOfEveryFormRead) {
    // StrToValueF converts one text to the property's value using the default context, with no
    // object involved.
    const TSerializerContext ctx = TSerializerContext::Default();
    const TRttiProperty& carimbo = *TInstantes::StaticClass().GetProperty("Carimbo");
    const double day = EncodeDate(2024, 3, 1);
    struct Case { const char* text; double value; };
    // In every case the expected value is the clock time as written, whatever the zone suffix. For
    // example, 12:00:04.250Z and 12:00:04.25005:30 both give noon plus 4.25 seconds.
    const Case cases[] = {
        {"2024-03-01T00:00:00-03:00", day},
        {"2024-03-01T12:00:04.250Z", day + EncodeTime(12, 0, 4, 250)},
        {"2024-03-01T12:00:0401:00", day + EncodeTime(12, 0, 4, 0)}, // a positive zone has no sign
        {"2024-03-01T12:00:04.25005:30", day + EncodeTime(12, 0, 4, 250)},
        // Midnight as written before: the date alone, then the zone.
        {"2024-03-01-03:00", day},
        {"2024-03-0100:00", day},
        {"2024-03-01", day},
    };
    for (const auto& c : cases) EXPECT_EQ(Ms(StrToValueF(carimbo, c.text, ctx).AsFloat()), Ms(c.value)) << c.text;
    // A word, a date with a bare hour and month 13 are all refused, and the message names the type
    // TDateTimeUTC.
    for (const char* bad : {"ontem", "2024-03-01T12", "2024-13-01T00:00:00"})
        EXPECT_EQ(ErrorOf([&] { StrToValueF(carimbo, bad, ctx); }),
                  std::string("Erro na conversão do valor \"") + bad + "\" para a propriedade \"TDateTimeUTC\"");
}

TEST(SerializerInstants, MoneySurvivesJsonExactly) {
    // INT64_MAX and INT64_MIN lie far beyond 2^53, so a double would lose digits. Every raw value
    // must come back bit for bit.
    const int64_t raws[] = {0, 1, -1, 12345678901234567, INT64_MAX, -INT64_MAX, INT64_MIN};
    for (int64_t raw : raws) {
        TInstantes o;
        o.Preco = Currency::FromRaw(raw);
        auto back = DataObjectFromJSON<TInstantes>(o.Serialize(true, smJSON));
        EXPECT_EQ(back->Preco.Raw, raw);
    }
    auto obj = [](const char* preco) {
        return std::string(R"({"type":"TestClasses.TInstantes","id":1,"fields":{"Preco":)") + preco + "}}";
    };
    // The number form written before is still read; what Currency cannot hold is refused.
    EXPECT_EQ(DataObjectFromJSON<TInstantes>(obj("1234.5678"))->Preco.Raw, 12345678);
    EXPECT_EQ(DataObjectFromJSON<TInstantes>(obj("\"-0.0001\""))->Preco.Raw, -1);
    struct Bad { const char* preco; const char* shown; };
    // 1E15 and 9.3E14 exceed the raw range once scaled. A comma decimal is not accepted.
    // 922337203685477.5808 is one raw unit above INT64_MAX. A boolean is not money. In each case
    // the error quotes the value as written.
    const Bad bad[] = {{"1E15", "1E15"}, {"9.3E14", "9.3E14"}, {"\"1,5\"", "\"1,5\""},
                       {"\"922337203685477.5808\"", "\"922337203685477.5808\""}, {"true", "true"}};
    for (const auto& b : bad)
        EXPECT_EQ(ErrorOf([&] { DataObjectFromJSON<TInstantes>(obj(b.preco)); }),
                  std::string("Erro na conversão do valor ") + b.shown + " para a propriedade TInstantes.Preco (Currency)")
            << b.preco;
}

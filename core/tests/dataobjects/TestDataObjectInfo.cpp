/*
 * Google tests for TDataObjectInfo and the free metadata functions. They cover property order and
 * key names, table lookups, SQL literals from ValueToStr and PropValueToStr, cloning and
 * comparison, property paths, and the element class of lists. The fixture classes come from
 * TestFixtureClasses.hpp, plus TOtherAddress declared here, and every expected error message is
 * matched word for word.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include "TestFixtureClasses.hpp"
#include "services/KvDateUtils.hpp"

#include <limits>

namespace kv {
// A descendant held by a property declared with its parent class.
class TOtherAddress : public TTestAddress {
    KV_CLASS_DECL(TOtherAddress, TTestAddress)
public:
    TOtherAddress() = default;
};
// TOtherAddress registers no properties. It exists so that a nested object can differ in class
// from TTestAddress while still fitting the same property.
KV_CLASS(TOtherAddress, "TestDataObjectInfo", ())
} // namespace kv

using namespace kv;
using kv::test::ErrorOf;

namespace {
// Collects the names in list order, so that comparing the vectors also checks property order.
std::vector<std::string> Names(const TPropertyList& l) {
    std::vector<std::string> r;
    for (auto* p : l) r.push_back(p->Name());
    return r;
}
} // namespace

// GetProperty finds a property by its column name regardless of case ("login" finds UserName,
// whose column is LOGIN). FindProperty matches the exact property name, so "userName" finds
// nothing while "Inativo" is found.
TEST(DataObjectInfo, UserMetadata) {
    TDataObjectInfo info(&TUser::StaticClass());
    EXPECT_EQ(Names(info.Properties()), (std::vector<std::string>{"Codigo", "UserName", "Nivel", "UserPassword", "Inativo"}));
    EXPECT_TRUE(info.Agregations().empty());
    EXPECT_EQ(info.KeyName(), "ID");
    EXPECT_EQ(info.TableName(), "USUARIOS");
    EXPECT_EQ(info.GetProperty("login")->Name(), "UserName");
    EXPECT_EQ(info.FindProperty("userName"), nullptr);

    const TClassInfo* u = &TUser::StaticClass();
    EXPECT_EQ(TBaseDataObject::GetTableName(u), "USUARIOS");
    EXPECT_EQ(TBaseDataObject::GetIdName(u), "ID");
    EXPECT_EQ(TBaseDataObject::GetFieldName(u, "UserName"), "LOGIN");
    EXPECT_EQ(TBaseDataObject::GetProperty(u, "login")->Name(), "UserName");
    // Inativo's annotation has an empty value: the column is the property's name, found by no column name.
    EXPECT_EQ(TBaseDataObject::GetProperty(u, "Inativo"), nullptr);
    EXPECT_EQ(GetAttribName(info.FindProperty("Inativo")), "Inativo");
}

// Many registered classes are never stored: asking for their table is an error, HasTable is
// the question.
TEST(DataObjectInfo, ClassesWithoutATable) {
    struct TCase {
        TDataObjectClass Class;
        bool HasTable;
        const char* Error;
    } cases[] = {
        {&TUser::StaticClass(), true, ""},
        {&TUserObject::StaticClass(), false,
         "Falta Atributo para o nome da tabela da classe ClassesIstrel.TUserObject"},
        {&TKvHelp::StaticClass(), false, "Falta Atributo para o nome da tabela da classe ClassesIstrel.TKvHelp"},
        {nullptr, false, "Método getTableName. Erro: Tipo inválido"},
    };
    // SCOPED_TRACE labels each case with its expected message. An empty Error means the call must
    // not throw.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Error);
        EXPECT_EQ(TBaseDataObject::HasTable(c.Class), c.HasTable);
        EXPECT_EQ(ErrorOf([&] { TBaseDataObject::GetTableName(c.Class); }), c.Error);
    }
    // Passing true asks for the name qualified by the table, as "OWNER_NOME" shows below, so a
    // class without a table fails with the table error.
    EXPECT_EQ(ErrorOf([] { GetAttribName(TKvHelp::StaticClass().GetProperty("HelpData"), true); }),
              "Falta Atributo para o nome da tabela da classe ClassesIstrel.TKvHelp");
}

TEST(DataObjectInfo, KeyWithoutAnnotationIsNamedCodigo) {
    TDataObjectInfo info(&TKvHelp::StaticClass());
    EXPECT_EQ(info.KeyName(), "Codigo");
    EXPECT_EQ(Names(info.Properties()), (std::vector<std::string>{"Codigo", "HelpData"}));
}

TEST(DataObjectInfo, RedeclaredPropertiesFollowTheOrderRules) {
    TDataObjectInfo info(&TTestDerived::StaticClass());
    // The most derived Codigo is the key. The ancestor's declaration of a
    // redeclared property wins: the derived one is dropped and the ancestor's
    // is appended where the walk meets it, after the derived class's own.
    EXPECT_EQ(info.KeyName(), "DERIVED_ID");
    // Positions 0 to 3 together with the count of "Nome" show that the redeclared property appears
    // once, in the ancestor's place and with the ancestor's annotation.
    auto all = Names(info.AllProperties());
    EXPECT_EQ(all.front(), "Codigo");
    EXPECT_EQ(all[1], "Extra");
    EXPECT_EQ(all[2], "Nome");
    EXPECT_EQ(all[3], "Ref");
    EXPECT_EQ(GetAttribName(info.AllProperties()[2]), "NOME");
    EXPECT_EQ(info.AllProperties()[2]->Parent(), &TTestOwner::StaticClass());
    EXPECT_EQ(Names(info.Agregations()), (std::vector<std::string>{"Itens"}));
    EXPECT_EQ(std::count(all.begin(), all.end(), "Nome"), 1);
}

// A null class, a class outside TBaseDataObject, a null class given to ExtractInfo, an unknown
// class name and an unannotated property each raise their own message.
TEST(DataObjectInfo, SetClassErrors) {
    TDataObjectInfo info;
    EXPECT_EQ(ErrorOf([&] { info.SetClass(nullptr); }), "TDataObjectInfo.SetClass: Valor nulo");
    EXPECT_EQ(ErrorOf([&] { info.SetClass(&TMemoryStream::StaticClass()); }),
              "A classe \"TMemoryStream\" deve ser descendente de TBaseDataObject");
    EXPECT_EQ(ErrorOf([&] { info.ExtractInfo(nullptr); }), "Propriedade DataClass está nula");
    EXPECT_EQ(ErrorOf([] { TDataObjectInfo::GetDataClass("X.TNada"); }), "X.TNada - Classe não encontrada");
    EXPECT_EQ(ErrorOf([] { GetAttribName(TKvMessage::StaticClass().GetProperty("Body")); }),
              "Falta Atributo para a propriedade: Body da classe : TKvMessage");
}

TEST(DataObjectInfo, ValueToStrLiterals) {
    struct Case { TValue value; const char* literal; };
    // A TForeignKey of -1 becomes the lowercase literal null, while a TPrimaryKey of -1 stays -1.
    // Booleans become -1 and 0. A TDate is written day first with dots and a TDateTime year first.
    // Doubles come out with six decimals, and -0.12345 is expected as -0.123500. Currency raw -15
    // is -0.0015 at four decimal places.
    const Case cases[] = {
        {TValue::FromOrdinal(TTypeKind::tkInteger, "TForeignKey", -1), "null"},
        {TValue::FromOrdinal(TTypeKind::tkInteger, "TForeignKey", 7), "7"},
        {TValue::FromOrdinal(TTypeKind::tkInteger, "TPrimaryKey", -1), "-1"},
        {TValue::FromString(""), "NULL"},
        {TValue::FromString("O'Brien"), "'O''Brien'"},
        {TValue::FromBoolean(true), "-1"},
        {TValue::FromBoolean(false), "0"},
        {TValue::FromOrdinal(TTypeKind::tkEnumeration, "TTestColor", 2), "2"},
        {TValue::FromFloat("TDate", EncodeDate(2013, 1, 31)), "'31.01.2013'"},
        {TValue::FromFloat("TDateTime", EncodeDate(2013, 1, 31) + EncodeTime(14, 5, 9, 0)), "'2013.01.31 14:05:09'"},
        {TValue::FromFloat("TTime", EncodeTime(8, 3, 0, 0)), "'08:03:00'"},
        {TValue::FromFloat("Double", 12.5), "12.500000"},
        {TValue::FromFloat("Double", -0.12345), "-0.123500"},
        {TValue::FromCurrency(Currency::FromRaw(-15)), "-0.001500"},
        {TValue::FromCurrency(Currency::FromRaw(INT64_MIN)), "-922337203685477.580800"},
        {TValue(), "NULL"},
        // Characters are quoted like text; character 0 is no character.
        {TValue::FromOrdinal(TTypeKind::tkChar, "Char", '\''), "''''"},
        {TValue::FromOrdinal(TTypeKind::tkChar, "Char", 'S'), "'S'"},
        {TValue::FromOrdinal(TTypeKind::tkChar, "Char", 0), "NULL"},
        // Milliseconds are kept; a date-time with zone is its day number.
        {TValue::FromFloat("TDateTime", EncodeDate(2024, 3, 1) + EncodeTime(23, 59, 59, 999)), "'2024.03.01 23:59:59.999'"},
        {TValue::FromFloat("TTime", EncodeTime(12, 0, 4, 250)), "'12:00:04.250'"},
        {TValue::FromFloat("TDate", EncodeDate(1600, 1, 1)), "'01.01.1600'"},
        {TValue::FromFloat("TDateTimeUTC", 45352.5), "45352.5"},
    };
    // The literal is streamed into the failure message so that a failing case can be told apart.
    for (const auto& c : cases) EXPECT_EQ(TDataObjectInfo::ValueToStr(c.value), c.literal) << c.literal;

    // Values no column can hold are refused with the conversion error, never written as another value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Refused { TValue value; const char* message; };
    // The refused values include large doubles, NaN and out-of-range day numbers. Each message
    // shows the value in its %g form together with the type name.
    const Refused refused[] = {
        {TValue::FromFloat("Double", 1e15), "Erro na conversão do valor \"1e+15\" para a propriedade \"Double\""},
        {TValue::FromFloat("Double", 9.3e14), "Erro na conversão do valor \"9.3e+14\" para a propriedade \"Double\""},
        {TValue::FromFloat("Double", nan), "Erro na conversão do valor \"nan\" para a propriedade \"Double\""},
        {TValue::FromFloat("TDate", -700000), "Erro na conversão do valor \"-7e+05\" para a propriedade \"TDate\""},
        {TValue::FromFloat("TDateTime", nan), "Erro na conversão do valor \"nan\" para a propriedade \"TDateTime\""},
        {TValue::FromFloat("TDateTimeUTC", 3e6), "Erro na conversão do valor \"3e+06\" para a propriedade \"TDateTimeUTC\""},
    };
    for (const auto& r : refused) EXPECT_EQ(ErrorOf([&] { TDataObjectInfo::ValueToStr(r.value); }), r.message);

    TTestItem item;
    item.SetCodigo(5);
    // A data object is written as its key, here 5. A stream that is not a data object becomes
    // NULL.
    EXPECT_EQ(TDataObjectInfo::ValueToStr(TValue::FromObject(&item)), "5");
    TMemoryStream ms;
    EXPECT_EQ(TDataObjectInfo::ValueToStr(TValue::FromObject(&ms)), "NULL");
}

TEST(DataObjectInfo, PropValueToStrCutsByCharacters) {
    TTestItem item;
    item.SetCodigo(3);
    item.Valor = 1.5;
    // The cut counts characters, not bytes. Each "é" takes two bytes in UTF-8, so cutting at 20
    // bytes would keep only 10 of them.
    TDataObjectInfo info(&TTestItem::StaticClass());
    // 30 accented characters (60 bytes) in a column of 20 characters.
    item.Nome = "";
    for (int i = 0; i < 30; ++i) item.Nome += "é";
    std::string expected = "'";
    for (int i = 0; i < 20; ++i) expected += "é";
    expected += "'";
    EXPECT_EQ(TDataObjectInfo::PropValueToStr(&item, info.Properties(), false), "3," + expected + ",1.500000");
    // With true and the prefix "P", each value comes as an assignment to its column with the
    // prefix added, such as P_ID = 3.
    EXPECT_EQ(TDataObjectInfo::PropValueToStr(&item, info.Properties(), true, "P"),
              "P_ID = 3,P_NOME = " + expected + ",P_VALOR = 1.500000");

    // A quote in a text that is cut is lost; a short text keeps its doubled quote.
    item.Nome = "O'Brien and a name longer than twenty";
    // The quote is removed before the cut, so the result keeps exactly 20 characters: "OBrien and
    // a name lo".
    EXPECT_EQ(TDataObjectInfo::PropValueToStr(&item, {info.FindProperty("Nome")}, false), "'OBrien and a name lo'");
    item.Nome = "O'Brien";
    EXPECT_EQ(TDataObjectInfo::PropValueToStr(&item, {info.FindProperty("Nome")}, false), "'O''Brien'");
    item.Nome = "";
    EXPECT_EQ(TDataObjectInfo::PropValueToStr(&item, {info.FindProperty("Nome")}, false), "NULL");
}

TEST(DataObjectInfo, PropValueToStrSkipsListsMergedAndBlobs) {
    TTestOwner o;
    o.Nome = "x";
    TDataObjectInfo info(&TTestOwner::StaticClass());
    // Lists, merged objects and blobs are left out. An absent object still writes its column as
    // NULL, and the reference writes REF_ID = 0.
    std::string s = TDataObjectInfo::PropValueToStr(&o, info.AllProperties(), true);
    EXPECT_EQ(s.find("ENDERECO"), std::string::npos);
    EXPECT_EQ(s.find("FOTO"), std::string::npos);
    EXPECT_EQ(s.find("NOTAS"), std::string::npos);
    EXPECT_EQ(s.find("ITENS"), std::string::npos);
    EXPECT_NE(s.find("ENTREGA = NULL"), std::string::npos);
    EXPECT_NE(s.find("REF_ID = 0"), std::string::npos);
}

TEST(DataObjectInfo, CloneAndCompare) {
    TTestOwner o;
    o.SetCodigo(10);
    o.Nome = "Dono";
    o.Endereco = std::make_unique<TTestAddress>();
    o.Endereco->SetCodigo(4);
    o.Endereco->Rua = "Rua A";
    o.Foto = std::make_unique<TMemoryStream>(std::string("\x01\x02", 2));
    for (int i = 0; i < 2; ++i) {
        auto item = std::make_unique<TTestItem>();
        item->SetCodigo(100 + i);
        o.Itens->Add(std::move(item));
    }
    // Both modes are checked. Reset sets the item keys to -1, while the merged Endereco gets -1 in
    // both modes. The items are new objects whose parent is the clone.
    for (bool reset : {true, false}) {
        auto clone = TDataObjectInfo::CloneObject(&o, reset);
        auto* c = static_cast<TTestOwner*>(clone.get());
        EXPECT_EQ(c->GetCodigo(), 10);
        EXPECT_EQ(c->Nome, "Dono");
        ASSERT_EQ(c->Itens->Count(), 2u);
        EXPECT_NE((*c->Itens)[0], (*o.Itens)[0]);
        EXPECT_EQ((*c->Itens)[0]->GetParent(), c);
        EXPECT_EQ((*c->Itens)[1]->GetCodigo(), reset ? -1 : 101);
        EXPECT_EQ(c->Endereco->GetCodigo(), -1); // merged
        EXPECT_EQ(c->Endereco->GetParent(), c);
        EXPECT_EQ(c->Foto->Data, o.Foto->Data);
        // IsEqual is false here because the two lists are distinct objects, even though their
        // contents match.
        EXPECT_FALSE(TDataObjectInfo::IsEqual(&o, c)); // distinct lists
    }
    TTestItem a, b;
    a.Nome = b.Nome = "n";
    a.SetCodigo(1);
    b.SetCodigo(2);
    // Keys are not compared, so two items that differ only in Codigo count as equal.
    EXPECT_TRUE(TDataObjectInfo::IsEqual(&a, &b)); // keys are not compared
    b.Valor = 2;
    EXPECT_FALSE(TDataObjectInfo::IsEqual(&a, &b));
    auto clone = TDataObjectInfo::CloneObject(&a, false);
    EXPECT_TRUE(TDataObjectInfo::IsEqual(&a, clone.get()));
    TTestAddress addr;
    EXPECT_EQ(ErrorOf([&] { TDataObjectInfo::IsEqual(&a, &addr); }), "Erro: Os objetos são de classes diferentes");
    // Also where nested objects differ in class.
    TTestOwner o1, o2;
    o1.Entrega = std::make_unique<TTestAddress>();
    o2.Entrega = std::make_unique<TOtherAddress>();
    EXPECT_EQ(ErrorOf([&] { TDataObjectInfo::IsEqual(&o1, &o2); }), "Erro: Os objetos são de classes diferentes");
}

TEST(DataObjectInfo, PathsAndLists) {
    TTestOwner o;
    o.Endereco = std::make_unique<TTestAddress>();
    // GetInstanceFor returns the object that holds the last segment of the path. Property names
    // are matched regardless of case. It returns null when an object along the path is absent, and
    // raises an error for an unknown property.
    EXPECT_EQ(TDataObjectInfo::GetInstanceFor(&o, "Endereco.Rua"), o.Endereco.get());
    EXPECT_EQ(TDataObjectInfo::GetInstanceFor(&o, "nome"), &o);
    EXPECT_EQ(TDataObjectInfo::GetInstanceFor(&o, "Entrega.Rua"), nullptr); // absent object
    EXPECT_EQ(ErrorOf([&] { TDataObjectInfo::GetInstanceFor(&o, "Endereco.Numero"); }),
              "TTestAddress: Propriedade não encontrada: Numero");
    EXPECT_EQ(TDataObjectInfo::GetPropertyFor(&TTestOwner::StaticClass(), "Endereco.Rua"),
              TTestAddress::StaticClass().GetProperty("Rua"));
    EXPECT_EQ(TDataObjectInfo::GetPropertyFor(&TTestOwner::StaticClass(), "Endereco.X"), nullptr);

    // With true, the name includes its "TestClasses." prefix. A null list gives an empty name.
    EXPECT_EQ(TDataObjectInfo::ExtractClassNameOfList(o.Itens.get(), true), "TestClasses.TTestItem");
    EXPECT_EQ(TDataObjectInfo::ExtractClassNameOfList(o.Itens.get(), false), "TTestItem");
    EXPECT_EQ(TDataObjectInfo::ExtractClassNameOfList(nullptr, false), "");
    EXPECT_EQ(TDataObjectInfo::GetClassOfList(o.Itens.get()), &TTestItem::StaticClass());
    EXPECT_EQ(TDataObjectInfo::GetClassOfPropertyList(TTestOwner::StaticClass().GetProperty("Itens")),
              &TTestItem::StaticClass());
    EXPECT_EQ(TDataObjectInfo::GetClassOfPropertyList(TTestOwner::StaticClass().GetProperty("Nome")), nullptr);
}

TEST(DataObjectInfo, FreeFunctions) {
    const TClassInfo& c = TTestOwner::StaticClass();
    EXPECT_TRUE(IsAgregation(c.GetProperty("Itens")));
    EXPECT_FALSE(IsComposition(c.GetProperty("Itens")));
    EXPECT_TRUE(IsComposition(c.GetProperty("Endereco")));
    EXPECT_FALSE(IsComposition(c.GetProperty("Foto")));
    EXPECT_TRUE(IsRequired(c.GetProperty("Nome")));
    EXPECT_EQ(GetAttribSkill(TKvMessage::StaticClass().GetProperty("Body")), PsNormal);
    EXPECT_EQ(GetAttribName(c.GetProperty("Nome"), true), "OWNER_NOME");
    // GetHostClass reports the class that declares Ref, which is TTestOwner, even when the
    // property is reached through TTestDerived.
    EXPECT_EQ(GetHostClass(TTestDerived::StaticClass().GetProperty("Ref")), &c);
    // PrimaryValidate rejects null and any object that is not a data object. Given a class, it
    // also rejects objects that are not of that class; TBaseDataObject accepts every data object.
    EXPECT_EQ(ErrorOf([] { PrimaryValidate(nullptr); }), "Objeto nulo");
    TMemoryStream ms;
    EXPECT_EQ(ErrorOf([&] { PrimaryValidate(&ms); }), "Tipo inválido");
    TTestItem item;
    EXPECT_EQ(ErrorOf([&] { PrimaryValidate(&item, &TUser::StaticClass()); }), "Tipo inválido");
    EXPECT_NO_THROW(PrimaryValidate(&item, &TBaseDataObject::StaticClass()));
}

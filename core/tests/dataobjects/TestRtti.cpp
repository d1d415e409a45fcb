/*
 * Tests the reflection layer behind the data objects. It covers looking classes up by
 * unit-qualified name, the order and type names of properties, normal versus blank construction,
 * reading and writing fields through property objects, typed lists that refuse other classes, and
 * the range rules of Currency conversion. The fixture classes from TestFixtureClasses supply every
 * property kind, and each test builds its own objects.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "KvTestSupport.hpp"

#include "TestFixtureClasses.hpp"

using namespace kv;

TEST(Rtti, RegistryAndNames) {
    // Registered names are written as Unit.ClassName. GetClass returns nullptr for an unknown name
    // instead of throwing.
    const TClassInfo* cls = FindRegisteredClass("ClassesIstrel.TUser");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls, &TUser::StaticClass());
    EXPECT_EQ(cls->ClassName(), "TUser");
    EXPECT_EQ(cls->UnitName(), "ClassesIstrel");
    EXPECT_EQ(cls->ClassParent(), &TBaseDataObject::StaticClass());
    EXPECT_TRUE(cls->IsDataObject());
    EXPECT_EQ(GetClass("ClassesIstrel.TNada"), nullptr);
    // TMemoryStream has class info but is not a data object, which JSON reading also relies on
    // when it refuses such a class.
    EXPECT_FALSE(TMemoryStream::StaticClass().IsDataObject());
}

TEST(Rtti, PropertiesInReflectionOrder) {
    std::vector<std::string> names;
    // GetProperties lists a class's own properties first and then each ancestor's. A redeclared
    // name therefore appears once per declaring class: TTestDerived's Codigo, Extra and Nome, then
    // TTestOwner's Codigo, with TBaseDataObject's Codigo last.
    for (auto* p : TTestDerived::StaticClass().GetProperties()) names.push_back(p->Name());
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "Codigo");
    EXPECT_EQ(names[1], "Extra");
    EXPECT_EQ(names[2], "Nome");
    EXPECT_EQ(names[3], "Codigo");
    EXPECT_EQ(names.back(), "Codigo"); // TBaseDataObject's own
    // Parent() gives the declaring class, so index 2 is TTestDerived's own Nome, not the inherited
    // one.
    EXPECT_EQ(TTestDerived::StaticClass().GetProperties()[2]->Parent(), &TTestDerived::StaticClass());
}

TEST(Rtti, TypeKindsAndNames) {
    // Key types report as integers, dates and Currency as floats, and bool as an enumeration named
    // Boolean. A list's type name includes the unit-qualified item class.
    struct Case { const char* prop; TTypeKind kind; const char* type; };
    const Case cases[] = {
        {"Codigo", TTypeKind::tkInteger, "TPrimaryKey"}, {"Ref", TTypeKind::tkInteger, "TForeignKey"},
        {"Nome", TTypeKind::tkString, "string"},         {"Nascimento", TTypeKind::tkFloat, "TDate"},
        {"Alterado", TTypeKind::tkFloat, "TDateTime"},   {"Hora", TTypeKind::tkFloat, "TTime"},
        {"Saldo", TTypeKind::tkFloat, "Currency"},       {"Ativo", TTypeKind::tkEnumeration, "Boolean"},
        {"Cor", TTypeKind::tkEnumeration, "TTestColor"}, {"Grande", TTypeKind::tkInt64, "Int64"},
        {"Endereco", TTypeKind::tkClass, "TTestAddress"},
        {"Itens", TTypeKind::tkClass, "TList<TestClasses.TTestItem>"},
        {"Foto", TTypeKind::tkClass, "TMemoryStream"},
    };
    for (const auto& c : cases) {
        const TRttiProperty* p = TTestOwner::StaticClass().GetProperty(c.prop);
        // An ASSERT inside the loop ends the whole test at the first missing property, and the
        // streamed name shows which property it was.
        ASSERT_NE(p, nullptr) << c.prop;
        EXPECT_EQ(p->Kind(), c.kind) << c.prop;
        EXPECT_EQ(p->TypeName(), c.type) << c.prop;
    }
}

TEST(Rtti, NormalAndBlankCreation) {
    // NewDataObject runs the normal constructor, so Codigo starts at -1 and the child list already
    // exists.
    auto normal = NewDataObject(TTestOwner::StaticClass());
    auto* o = static_cast<TTestOwner*>(normal.get());
    EXPECT_EQ(o->GetCodigo(), -1);
    ASSERT_NE(o->Itens, nullptr);

    // A blank object has Codigo 0 and null owned pointers, including the Itens list that the
    // constructor would have made.
    auto blank = NewBlank(TTestOwner::StaticClass());
    auto* b = static_cast<TTestOwner*>(blank.get());
    EXPECT_EQ(b->GetCodigo(), 0);
    EXPECT_EQ(b->Itens, nullptr);
    EXPECT_EQ(b->Endereco, nullptr);

    // A blank logger's DataHora is 0, while a constructed one holds a value above 40000.
    // Constructor defaults are therefore not applied to blanks.
    auto logger = NewBlank(TVelmoraLogger::StaticClass());
    EXPECT_EQ(static_cast<TVelmoraLogger*>(logger.get())->DataHora, 0.0);
    EXPECT_GT(TVelmoraLogger().DataHora, 40000.0);
    EXPECT_EQ(TUserObject().UserId, -1);
}

TEST(Rtti, GetAndSetThroughProperties) {
    TTestOwner o;
    const TClassInfo& cls = TTestOwner::StaticClass();
    // Each TValue carries its kind. The enumeration value also carries its type name and ordinal
    // 2, which is tcBlue.
    cls.GetProperty("Nome")->SetValue(&o, TValue::FromString("Ana"));
    cls.GetProperty("Codigo")->SetValue(&o, TValue::FromInteger(42));
    // The raw value 123456 means 12.3456, because the raw value is scaled by 10000, as GetFloat
    // confirms below.
    cls.GetProperty("Saldo")->SetValue(&o, TValue::FromCurrency(Currency::FromRaw(123456)));
    cls.GetProperty("Cor")->SetValue(&o, TValue::FromOrdinal(TTypeKind::tkEnumeration, "TTestColor", 2));
    cls.GetProperty("Endereco")->SetObject(&o, std::make_unique<TTestAddress>());
    EXPECT_EQ(o.Nome, "Ana");
    EXPECT_EQ(o.GetCodigo(), 42);
    EXPECT_EQ(o.Saldo.Raw, 123456);
    EXPECT_EQ(o.Cor, tcBlue);
    EXPECT_NE(o.Endereco, nullptr);
    EXPECT_EQ(cls.GetProperty("Codigo")->GetOrdinal(&o), 42);
    EXPECT_DOUBLE_EQ(cls.GetProperty("Saldo")->GetFloat(&o), 12.3456);
    // An object of another class is refused and the old value stays.
    EXPECT_THROW(cls.GetProperty("Endereco")->SetObject(&o, std::make_unique<TTestItem>()), Exception);
    EXPECT_NE(o.Endereco, nullptr);
    // Reading a string property as an ordinal throws instead of converting.
    EXPECT_THROW(cls.GetProperty("Nome")->GetOrdinal(&o), Exception);
}

// Add is typed to TTestItem at compile time. AddObject checks the class at run time against
// ItemClass, which is why the TTestAddress is refused.
TEST(Rtti, ListsOwnAndCheckTheirItems) {
    TList<TTestItem> list;
    list.Add(std::make_unique<TTestItem>());
    list.AddObject(std::make_unique<TTestItem>());
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_THROW(list.AddObject(std::make_unique<TTestAddress>()), Exception);
    EXPECT_EQ(list.ItemClass(), &TTestItem::StaticClass());
    // A list's class name embeds the unit-qualified name of its item class.
    EXPECT_EQ(list.ClassName(), "TList<TestClasses.TTestItem>");
}

// TryFromDouble scales by 10000 and rounds, and returns nothing when the value is not finite or
// the raw result would not fit in int64.
TEST(CurrencyConversion, RefusesWhatItCannotHold) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double value; std::optional<int64_t> raw; };
    // Worked cases: 1234.5678 becomes raw 12345678. -0.00005 becomes -0.5 and is rounded away from
    // zero to -1. 9.3e14 becomes 9.3e18, above the int64 maximum of about 9.22e18, so it is
    // refused.
    const Case cases[] = {
        {0, 0},
        {0.0001, 1},
        {-0.0001, -1},
        {-0.00005, -1}, // halves away from zero
        {1234.5678, 12345678},
        {922337203685477.5807, std::nullopt}, // the nearest double is beyond the maximum
        {-922337203685477.5808, INT64_MIN},
        {9.3e14, std::nullopt},
        {1e15, std::nullopt},
        {-1e15, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = Currency::TryFromDouble(c.value);
        EXPECT_EQ(got ? std::optional<int64_t>(got->Raw) : std::nullopt, c.raw) << c.value;
    }
    // FromDouble's message shows the value as printed and uses Currency as the property name.
    // AsCurrency on a TValue uses the value's own type name, Double, instead.
    EXPECT_EQ(kv::test::ErrorOf([] { Currency::FromDouble(1e15); }),
              "Erro na conversão do valor \"1e+15\" para a propriedade \"Currency\"");
    EXPECT_EQ(kv::test::ErrorOf([&] { TValue::FromFloat("Double", inf).AsCurrency(); }),
              "Erro na conversão do valor \"inf\" para a propriedade \"Double\"");
}

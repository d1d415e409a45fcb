/*
 * Tests writing data objects to XML and reading them back. Serialize gives the text, while
 * LoadFromXML, LoadFromFile and LoadFromStream fill an existing object. NewBlank makes an object
 * whose nested parts are created only while reading. The fixture builder fills every kind of
 * property, so one round trip checks each conversion, nesting, descendant class and list at once.
 * Other tests pin how names are matched, which values are left out, how lists are replaced and the
 * exact message each bad input raises.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include "SerializerFixtures.hpp"
#include "dataobjects/PackageRecords.hpp"
#include "services/KvDateUtils.hpp"

using namespace kv;
using kv::test::ErrorOf;

namespace {
// Every Serialize result starts with this declaration, so the whole-text expectations prepend it.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Builds an owner with every property kind set: Nome needs escaping, Alterado at midnight drops
// its time part, Entrega holds a descendant so its class is named, and three items fill the list.
std::unique_ptr<TTestOwner> FullOwner() {
    auto o = std::make_unique<TTestOwner>();
    o->SetCodigo(7);
    o->Nome = "Dono & <filho>";
    o->Ref = 3;
    o->Nascimento = EncodeDate(2013, 1, 31);
    o->Alterado = EncodeDate(2013, 1, 31); // midnight
    o->Hora = EncodeTime(14, 5, 9, 0);
    o->Saldo = Currency::FromRaw(-123456);
    o->Ativo = true;
    o->Cor = tcBlue;
    o->Grande = 1234567890123LL;
    o->Endereco = std::make_unique<TTestAddress>();
    o->Endereco->Rua = "Rua A";
    auto special = std::make_unique<TSpecialAddress>();
    special->Cidade = "Recife";
    o->Entrega = std::move(special);
    for (int i = 0; i < 3; ++i) {
        auto item = std::make_unique<TTestItem>();
        item->SetCodigo(100 + i);
        item->Nome = "item " + std::to_string(i);
        item->Valor = i + 0.25;
        o->Itens->Add(std::move(item));
    }
    // Notas has an accent and a line break; the round trip checks that it comes back whole,
    // although it never appears as plain text.
    o->Notas = "Observação\nde duas linhas";
    return o;
}
} // namespace

TEST(SerializerXml, NewUserWritesOnlyItsValues) {
    TUser u;
    u.UserName = "ana";
    // With true, the -1 identifier of a new user is left out; with false it is written, and the
    // boolean Inativo appears either way.
    EXPECT_EQ(u.Serialize(true, smXML), kDecl + "<TUser><LOGIN>ana</LOGIN><Inativo>0</Inativo></TUser>");
    EXPECT_EQ(u.Serialize(false, smXML), kDecl + "<TUser><ID>-1</ID><LOGIN>ana</LOGIN><Inativo>0</Inativo></TUser>");
}

TEST(SerializerXml, RoundTripOfEveryKind) {
    auto o = FullOwner();
    std::string xml = o->Serialize(false, smXML);
    // Midnight has no time part; the nested descendant names its class; the
    // list items are siblings named after their class; the blob is radix-64.
    EXPECT_NE(xml.find("<ALTERADO>2013-01-31</ALTERADO><HORA>14:05:09</HORA><SALDO>-12.3456</SALDO>"), std::string::npos);
    EXPECT_NE(xml.find("<ENTREGA _ClassName=\"TestClasses.TSpecialAddress\"><Cidade>Recife</Cidade>"), std::string::npos);
    EXPECT_NE(xml.find("</ENDERECO><ENTREGA"), std::string::npos);
    // Item values carry 18 decimals, so 2.25 is written as 2.250000000000000000.
    EXPECT_NE(xml.find("</TTestItem><TTestItem><ID>102</ID><NOME>item 2</NOME><VALOR>2.250000000000000000</VALOR>"),
              std::string::npos);
    EXPECT_EQ(xml.find("Observação"), std::string::npos);

    TTestOwner back;
    back.LoadFromXML(xml);
    // Writing the loaded copy gives the same text byte for byte, which checks every property read
    // back without comparing each one.
    EXPECT_EQ(back.Serialize(false, smXML), xml);
    EXPECT_EQ(back.Notas, o->Notas);
    EXPECT_EQ(back.Nome, o->Nome);
    EXPECT_EQ(back.Alterado, o->Alterado);
    EXPECT_EQ(back.Hora, o->Hora);
    ASSERT_NE(dynamic_cast<TSpecialAddress*>(back.Entrega.get()), nullptr);
    // Objects created while reading get the loading object as parent, both the single nested one
    // and each list item.
    EXPECT_EQ(back.Entrega->GetParent(), &back);
    ASSERT_EQ(back.Itens->Count(), 3u);
    EXPECT_EQ((*back.Itens)[2]->GetParent(), &back);
    EXPECT_EQ((*back.Itens)[2]->GetCodigo(), 102);
}

TEST(SerializerXml, ZerosAreLeftOutAndKeepTheOldValue) {
    TTestOwner o;
    o.Nome = "x";
    std::string xml = o.Serialize(true, smXML);
    // With true, the unset date, time, number and currency are left out, while the boolean and the
    // enumeration are written even at zero.
    EXPECT_EQ(xml, kDecl + "<TTestOwner><NOME>x</NOME><ATIVO>0</ATIVO><COR>0</COR></TTestOwner>");
    TTestOwner target;
    target.Nascimento = EncodeDate(2000, 1, 1);
    target.Grande = 5;
    // Loading does not reset what the text leaves out, so the values set just before it stay.
    target.LoadFromXML(xml);
    EXPECT_EQ(target.Nascimento, EncodeDate(2000, 1, 1));
    EXPECT_EQ(target.Grande, 5);
    // A required property is written even when empty.
    TTestOwner empty;
    EXPECT_NE(empty.Serialize(true, smXML).find("<NOME></NOME>"), std::string::npos);
}

TEST(SerializerXml, AttributeOrElementLookup) {
    TNamedProps o;
    o.Sigla = "SP";
    o.Nivel = 3;
    // TNamedProps writes its simple values as attributes of the root element and closes that
    // element empty.
    EXPECT_EQ(o.Serialize(true, smXML), kDecl + "<TNamedProps SIGLA=\"SP\" NIVEL=\"3\"/>");
    struct Case { const char* xml; const char* sigla; };
    // An attribute wins over an element of the same name; names match as written or in lower case,
    // so the mixed-case Sigla is not found and old stays.
    const Case cases[] = {
        {"<X SIGLA='a'><SIGLA>b</SIGLA></X>", "a"},
        {"<X sigla='c'/>", "c"},
        {"<X><SIGLA>d</SIGLA></X>", "d"},
        {"<X><sigla>e</sigla></X>", "e"},
        {"<X Sigla='f'/>", "old"},
    };
    for (const auto& c : cases) {
        TNamedProps t;
        t.Sigla = "old";
        t.LoadFromXML(c.xml);
        EXPECT_EQ(t.Sigla, c.sigla) << c.xml;
    }
}

TEST(SerializerXml, ListsRefilledAndInterrupted) {
    auto source = FullOwner();
    TTestOwner target;
    // Five items already in the list show that loading replaces its contents rather than appending
    // to them.
    for (int i = 0; i < 5; ++i) target.Itens->Add(std::make_unique<TTestItem>());
    target.LoadFromXML(source->Serialize(false, smXML));
    ASSERT_EQ(target.Itens->Count(), 3u); // the old items are gone
    EXPECT_EQ((*target.Itens)[0]->Nome, "item 0");

    // Only the first run of item elements is read; no item element keeps the list.
    target.LoadFromXML("<TTestOwner><TTestItem><NOME>a</NOME></TTestItem><TTestItem/><Outro/><TTestItem/></TTestOwner>");
    ASSERT_EQ(target.Itens->Count(), 2u);
    EXPECT_EQ((*target.Itens)[0]->Nome, "a");
    target.LoadFromXML("<TTestOwner/>");
    EXPECT_EQ(target.Itens->Count(), 2u);
    // A blank object gets its list made.
    auto blank = NewBlank(TTestOwner::StaticClass());
    blank->LoadFromXML("<TTestOwner><TTestItem/></TTestOwner>");
    EXPECT_EQ(static_cast<TTestOwner*>(blank.get())->Itens->Count(), 1u);
}

TEST(SerializerXml, NamesEndingInUnderscore) {
    TNamedProps o;
    o.Type_ = "tipo";
    o.Foo_ = "foo";
    o.Letra = 'L';
    o.Obs = "a ]]> b <c>";
    std::string xml = o.Serialize(true, smXML);
    // The trailing underscore is dropped from element names, and Obs goes into a CDATA section
    // split around its ]]> so the section cannot end early.
    EXPECT_NE(xml.find("<Type>tipo</Type><Foo>foo</Foo><Letra>L</Letra><Obs><![CDATA[a ]]"), std::string::npos);
    TNamedProps back;
    back.LoadFromXML(xml);
    EXPECT_EQ(back.Type_, "tipo"); // a reserved word: read without the '_'
    EXPECT_EQ(back.Foo_, "");      // not one: read only from Foo_ or foo_
    EXPECT_EQ(back.Obs, o.Obs);
    EXPECT_EQ(back.Letra, 'L');
    // The underscore form is still read, as written or in lower case.
    back.LoadFromXML("<X><Foo_>a</Foo_></X>");
    EXPECT_EQ(back.Foo_, "a");
    back.LoadFromXML("<X><foo_>b</foo_><type_>t</type_></X>");
    EXPECT_EQ(back.Foo_, "b");
    EXPECT_EQ(back.Type_, "t");
}

TEST(SerializerXml, PlainTextContext) {
    TTestItem item;
    item.Nome = "Ação São Paulo";
    pugi::xml_document doc;
    TDefaultSerializer s(&item);
    // Written directly through TDefaultSerializer into a pugixml node, the name comes out folded,
    // while the file test below keeps São through SaveToFile.
    s.Serialize("TTestItem", doc.append_child("TTestItem"), true);
    EXPECT_STREQ(doc.child("TTestItem").child_value("NOME"), "Acao Sao Paulo");
    // Reading folds as well.
    TSerializerContext ctx = TSerializerContext::Default();
    ctx.PlainText = true;
    // Reading with a PlainText context folds the text before it is stored.
    EXPECT_EQ(StrToValueF(*TTestItem::StaticClass().GetProperty("Nome"), "Ação", ctx).AsString(), "Acao");
}

TEST(SerializerXml, SerializerHookAndNamespace) {
    TFilteredOwner o;
    o.Segredo = "dono";
    auto item = std::make_unique<TFilteredItem>();
    item->Segredo = "s";
    item->Publico = "p";
    o.Itens->Add(std::move(item));
    // The owner uses the default serializer; the item its own, which hides Segredo and forces Zero.
    EXPECT_EQ(o.Serialize(true, smXML), kDecl + "<TFilteredOwner><Segredo>dono</Segredo><TFilteredItem>"
                                                 "<Publico>p</Publico><Zero>0</Zero></TFilteredItem></TFilteredOwner>");
    TNamespaced n;
    n.Nome = "n";
    EXPECT_EQ(n.Serialize(true, smXML), kDecl + "<TNamespaced xmlns=\"urn:kv:teste\"><Nome>n</Nome></TNamespaced>");
    // Constructing the serializer with no object raises at once.
    EXPECT_EQ(ErrorOf([] { TDefaultSerializer s(nullptr); }), "Objeto não pode ser nulo");
}

TEST(SerializerXml, BadInputGivesClearErrors) {
    struct Case { const char* xml; const char* error; };
    const Case cases[] = {
        {"<TTestOwner><NOME>x</NOME>", "XML inválido: Start-end tags mismatch (posição 25)"},
        {"", "XML inválido: No document element found (posição 0)"},
        {"<TTestOwner><REF_ID>abc</REF_ID></TTestOwner>",
         "Erro na conversão do valor \"abc\" para a propriedade \"TForeignKey\""},
        {"<TTestOwner><ENTREGA _ClassName='TestClasses.TTestItem'/></TTestOwner>",
         "Classe TestClasses.TTestItem não é compatível com a propriedade TTestOwner.Entrega"},
        {"<TTestOwner><ENTREGA _ClassName='System.Classes.TMemoryStream'/></TTestOwner>",
         "Classe System.Classes.TMemoryStream não é compatível com a propriedade TTestOwner.Entrega"},
    };
    // Each case loads into a fresh owner, so no state carries between rows; a registered class
    // that is not a descendant of the property's class is refused by name.
    for (const auto& c : cases) {
        TTestOwner o;
        EXPECT_EQ(ErrorOf([&] { o.LoadFromXML(c.xml); }), c.error) << c.xml;
    }
    // An unknown class leaves the property alone; values read before an error stay.
    TTestOwner o;
    // Modulo.TNada is not a known class, so the element is skipped and Entrega stays null instead
    // of raising.
    o.LoadFromXML("<TTestOwner><ENTREGA _ClassName='Modulo.TNada'><RUA>x</RUA></ENTREGA></TTestOwner>");
    EXPECT_EQ(o.Entrega, nullptr);
    // HORA fails after NOME and NASC were stored; nothing is undone, so Nome keeps novo.
    EXPECT_THROW(o.LoadFromXML("<TTestOwner><NOME>novo</NOME><NASC>2013-01-31</NASC><HORA>x</HORA></TTestOwner>"),
                 Exception);
    EXPECT_EQ(o.Nome, "novo");
    // Nesting deeper than any real document is refused, not followed.
    std::string open, close;
    // 150 levels of TKvPackage go past the limit of 100 that the message names.
    for (int i = 0; i < 150; ++i) open += "<TKvPackage>", close += "</TKvPackage>";
    TKvPackage package;
    EXPECT_EQ(ErrorOf([&] { package.LoadFromXML(open + close); }), "XML com objetos aninhados além de 100 níveis");
}

TEST(SerializerXml, FilesAndStreams) {
    // The process id keeps concurrent runs from sharing one file.
    auto file = (std::filesystem::temp_directory_path() / ("kv_named_" + std::to_string(getpid()) + ".xml")).string();
    TNamedProps o;
    o.Obs = "a ]]> b\nlinha";
    o.Type_ = "São";
    o.SaveToFile(file, true, smXML);
    TNamedProps back;
    back.LoadFromFile(file);
    EXPECT_EQ(back.Obs, o.Obs);
    EXPECT_EQ(back.Type_, o.Type_);
    // Saving again replaces the file whole, whatever the form.
    o.SaveToFile(file, true, smJSON);
    // The file size equals the JSON text, so nothing of the earlier XML remains in it.
    EXPECT_EQ(std::filesystem::file_size(file), o.Serialize(true, smJSON).size());
    std::remove(file.c_str());
    const std::string missing = file + ".d/x.xml";
    // The message starts with the path, and rfind from 0 compares only that prefix.
    EXPECT_EQ(ErrorOf([&] { o.SaveToFile(missing, true, smXML); }).rfind("Não foi possível criar o arquivo " + missing, 0), 0u);
    // A failed save does not create the missing directory.
    EXPECT_FALSE(std::filesystem::exists(file + ".d"));
    // After the remove, loading reports the file error from pugixml together with the path.
    EXPECT_EQ(ErrorOf([&] { back.LoadFromFile(file); }),
              "XML inválido em " + file + ": File was not found (posição 0)");

    // A stream's encoding comes from its declaration.
    std::istringstream latin1("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><X><Type>S\xE3o</Type></X>");
    back.LoadFromStream(latin1);
    EXPECT_EQ(back.Type_, "São");
}

/*
 * Tests the installation records built by Installation(): the system info, its packages and
 * package items, one database and its establishment. It covers their exact XML layout, file round
 * trips in XML and JSON, and finding and removing packages by name. The helpers set each new
 * package's or item's parent before handing ownership to the owning list, so the tests can check
 * that parent links survive reading. Each test builds its own tree, so no test depends on
 * another's state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dataobjects/ClassesIstrel.hpp"
#include "dataobjects/PackageRecords.hpp"
#include "services/KvDateUtils.hpp"

using namespace kv;

namespace {
// The parent is set before the list takes ownership, and the pointer the list returns lets the
// caller keep setting fields. FindAndRemove shows that RemovePackage leaves alone a package whose
// parent was cleared.
TKvPackage* AddPackage(TList<TKvPackage>& list, TBaseDataObject* parent, const std::string& name) {
    auto p = std::make_unique<TKvPackage>();
    p->Name = name;
    p->SetParent(parent);
    return list.Add(std::move(p));
}

// Uses the same pattern for an item, whose parent is the package itself.
TKvPackageItem* AddItem(TKvPackage& p, const std::string& name, int major, int minor) {
    auto i = std::make_unique<TKvPackageItem>();
    i->Name = name;
    i->MajorVersion = major;
    i->MinorVersion = minor;
    i->SetParent(&p);
    return p.Items->Add(std::move(i));
}

// An installation with two packages (one with a sub-package) and one database.
std::unique_ptr<TIstrelSystemInfo> Installation() {
    // Codigo values 1 to 8 are distinct across the tree, so each Codigo in the expected XML points
    // to exactly one object.
    auto info = std::make_unique<TIstrelSystemInfo>();
    info->SetCodigo(1);
    info->Identification = "Loja Central";
    TKvPackage* nucleo = AddPackage(*info->Packages, info.get(), "Nucleo");
    nucleo->SetCodigo(2);
    nucleo->Descricao = "Núcleo";
    nucleo->ResourceItem = "KvBase.so;KvExtra.so";
    TKvPackageItem* item = AddItem(*nucleo, "KvBase.so", 2, 5);
    item->SetCodigo(3);
    item->DestinationFolder = "{sys}";
    item->Environment = PeServer;
    item->ModuleClassName = "TBaseModule";
    // Adding a date and a time gives one TDateTime, which SystemInfoLayout expects as ISO text
    // with whole seconds.
    item->Date = EncodeDate(2013, 1, 31) + EncodeTime(14, 5, 9, 0);
    item->Size = 1024;
    item->SHA1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    // This item keeps the default versions. The layout test shows its zero versions left out,
    // while Environment and Size are still written as 0.
    AddItem(*nucleo, "KvCore.so", 0, 0)->SetCodigo(4);
    // It goes into Nucleo's SubPackages, not the installation's Packages, so FindPackage does not
    // reach it.
    TKvPackage* sub = AddPackage(*nucleo->SubPackages, nucleo, "Relatorios");
    sub->SetCodigo(5);
    sub->Folder = "rel/";
    AddPackage(*info->Packages, info.get(), "Vendas")->SetCodigo(6);

    // The database and its establishment are added through their lists without SetParent.
    auto db = std::make_unique<TSystemDataBase>();
    db->SetCodigo(7);
    db->FileName = "/srv/dados/loja.fdb";
    db->Alias = "Loja";
    db->Indice = 1;
    auto est = std::make_unique<TSystemEstabelecimento>();
    est->SetCodigo(8);
    // The ampersand checks XML escaping, which must produce &amp; in the layout test.
    est->Nome = "Loja & Cia";
    est->CNPJ = "12345678000195";
    est->Matriz = 8;
    est->Ativa = true;
    db->Estabelecimentos->Add(std::move(est));
    info->DataBases->Add(std::move(db));
    return info;
}
} // namespace

// Pins the XML byte for byte. Most scalars are attributes and empty strings are left out.
// Identification and child objects are nested elements, and Codigo comes last as its own element.
// The one exception is the establishment, which carries Codigo as an attribute. The database shows
// Ativo="1" without setting it, because of the constructor default checked at the end of
// FindAndRemove.
TEST(PackageRecords, SystemInfoLayout) {
    EXPECT_EQ(Installation()->Serialize(false, smXML),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
              "<TIstrelSystemInfo><Identification>Loja Central</Identification>"
              "<TKvPackage Name=\"Nucleo\" Descricao=\"Núcleo\" ResourceItem=\"KvBase.so;KvExtra.so\">"
              "<TKvPackageItem Name=\"KvBase.so\" DestinationFolder=\"{sys}\" MajorVersion=\"2\" MinorVersion=\"5\" "
              "Environment=\"1\" ModuleClassName=\"TBaseModule\" Date=\"2013-01-31T14:05:09\" Size=\"1024\" "
              "SHA1=\"da39a3ee5e6b4b0d3255bfef95601890afd80709\"><Codigo>3</Codigo></TKvPackageItem>"
              "<TKvPackageItem Name=\"KvCore.so\" Environment=\"0\" Size=\"0\"><Codigo>4</Codigo></TKvPackageItem>"
              "<TKvPackage Name=\"Relatorios\" Folder=\"rel/\"><Codigo>5</Codigo></TKvPackage>"
              "<Codigo>2</Codigo></TKvPackage>"
              "<TKvPackage Name=\"Vendas\"><Codigo>6</Codigo></TKvPackage>"
              "<TSystemDataBase FileName=\"/srv/dados/loja.fdb\" Alias=\"Loja\" Ativo=\"1\" Indice=\"1\">"
              "<TSystemEstabelecimento Codigo=\"8\" Nome=\"Loja &amp; Cia\" CNPJ=\"12345678000195\" Matriz=\"8\" "
              "Ativa=\"1\"/><Codigo>7</Codigo></TSystemDataBase>"
              "<Codigo>1</Codigo></TIstrelSystemInfo>");
}

TEST(PackageRecords, SystemInfoFileRoundTrip) {
    auto info = Installation();
    // The process id in the directory name keeps parallel runs from sharing the file.
    auto dir = std::filesystem::temp_directory_path() / ("kv_sysinfo_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "SystemInfo.xml").string();
    info->SaveToFile(file, false, smXML);

    // CreateFromFile is told which class to expect, and the dynamic_cast confirms the object built
    // really is a TIstrelSystemInfo.
    auto loaded = TBaseDataObject::CreateFromFile(&TIstrelSystemInfo::StaticClass(), file, smXML);
    auto* back = dynamic_cast<TIstrelSystemInfo*>(loaded.get());
    ASSERT_NE(back, nullptr);
    // Comparing the re-serialized text checks every written field at once. The assertions that
    // follow check things the text cannot show, such as parent pointers and list counts.
    EXPECT_EQ(back->Serialize(false, smXML), info->Serialize(false, smXML));
    ASSERT_EQ(back->Packages->Count(), 2u);
    TKvPackage* nucleo = (*back->Packages)[0];
    // Reading rebuilds parent links so they point at the new installation, not the original one.
    EXPECT_EQ(nucleo->GetParent(), back);
    ASSERT_EQ(nucleo->Items->Count(), 2u);
    EXPECT_EQ((*nucleo->Items)[1]->Name, "KvCore.so");
    // Versions 0 and 0 are not written and read back as 0 and 0.
    EXPECT_EQ((*nucleo->Items)[1]->MajorVersion, 0);
    // SameVersion compares the item read back with the matching item of the source tree.
    EXPECT_TRUE((*nucleo->Items)[1]->SameVersion(*(*info->Packages)[0]->Items->operator[](1)));
    EXPECT_EQ((*nucleo->SubPackages)[0]->Folder, "rel/");
    EXPECT_EQ((*back->DataBases)[0]->Estabelecimentos->operator[](0)->Nome, "Loja & Cia");

    // The same file read through a stream and through the installation's own object.
    std::ifstream in(file, std::ios::binary);
    TIstrelSystemInfo fromStream;
    // LoadFromStream fills an object that already exists, and is given no serialization mode here.
    fromStream.LoadFromStream(in);
    EXPECT_EQ(fromStream.Serialize(false, smXML), info->Serialize(false, smXML));

    // The JSON file form.
    std::string jsonFile = (dir / "SystemInfo.json").string();
    info->SaveToFile(jsonFile, false, smJSON);
    auto fromJson = TBaseDataObject::CreateFromFile(&TIstrelSystemInfo::StaticClass(), jsonFile, smJSON);
    EXPECT_EQ(fromJson->Serialize(false, smXML), info->Serialize(false, smXML));
    // A JSON file naming TIstrelSystemInfo is refused when TKvPackage is expected. A missing file
    // also throws rather than returning null.
    EXPECT_THROW(TBaseDataObject::CreateFromFile(&TKvPackage::StaticClass(), jsonFile, smJSON), Exception);
    EXPECT_THROW(TBaseDataObject::CreateFromFile(&TKvPackage::StaticClass(), (dir / "none.xml").string(), smXML),
                 Exception);
    std::filesystem::remove_all(dir);
}

// The mixed-case arguments show that package and database lookups ignore case. A miss gives
// nullptr from the Find methods and -1 from GetIndex.
TEST(PackageRecords, FindAndRemove) {
    auto info = Installation();
    EXPECT_EQ(info->FindPackage("nucleo"), (*info->Packages)[0]);
    EXPECT_EQ(info->FindPackage("Relatorios"), nullptr); // sub-packages are not searched
    EXPECT_EQ(info->GetIndex("VENDAS"), 1);
    EXPECT_EQ(info->GetIndex("Compras"), -1);
    EXPECT_EQ(info->FindDataBase("/SRV/dados/loja.fdb"), (*info->DataBases)[0]);
    EXPECT_EQ(info->FindDataBase("outra.fdb"), nullptr);

    // Removing a name that is not present changes nothing.
    info->RemovePackage("Compras");
    EXPECT_EQ(info->Packages->Count(), 2u);
    // After Nucleo is removed, Vendas moves to index 0.
    info->RemovePackage("NUCLEO");
    ASSERT_EQ(info->Packages->Count(), 1u);
    EXPECT_EQ((*info->Packages)[0]->Name, "Vendas");
    // A package added without its parent stays.
    (*info->Packages)[0]->SetParent(nullptr);
    // The test expects RemovePackage to keep a package whose parent is no longer this
    // installation.
    info->RemovePackage("Vendas");
    EXPECT_EQ(info->Packages->Count(), 1u);

    // A blank installation (read from a file without packages) has no lists.
    auto blank = NewBlank(TIstrelSystemInfo::StaticClass());
    // The blank object's lists are null, and each lookup and removal must treat that as empty
    // rather than dereference it.
    auto* b = static_cast<TIstrelSystemInfo*>(blank.get());
    EXPECT_EQ(b->FindPackage("Nucleo"), nullptr);
    EXPECT_EQ(b->GetIndex("Nucleo"), -1);
    EXPECT_NO_THROW(b->RemovePackage("Nucleo"));
    // A normally constructed TSystemDataBase starts with Ativo true, which explains the Ativo="1"
    // in the layout test.
    EXPECT_TRUE(TSystemDataBase().Ativo);
}

/*
 * Declares the reflected properties of the installation record's classes and implements the
 * installation's lookups. In each KV_CLASS, scalar properties carry attribute annotations, while
 * the nested lists and Identification carry none. The constructors create the lists, so a new
 * object starts with empty lists. FindPackage, FindDataBase and GetIndex scan only the top-level
 * lists, comparing names without case. RemovePackage finds the package through FindPackage and
 * removes it through its parent.
 */
#include "dataobjects/PackageRecords.hpp"

#include "services/KvStrings.hpp"

namespace kv {

namespace {
// Attribute annotation with the flag left false; Size passes true to be written always.
Annotation Attr(std::string name = {}) { return Annotation(std::move(name), false, PsAttribute); }
} // namespace

// Properties are declared in the order of the elements and attributes of SystemInfo.xml.
KV_CLASS(TKvPackageItem, "ClassesIstrel", (),
    Prop("name", &TKvPackageItem::Name, Attr("Name")),
    Prop("DestinationFolder", &TKvPackageItem::DestinationFolder, Attr()),
    Prop("MajorVersion", &TKvPackageItem::MajorVersion, Attr()),
    Prop("MinorVersion", &TKvPackageItem::MinorVersion, Attr()),
    Prop("Environment", &TKvPackageItem::Environment, Attr()),
    Prop("ModuleClassName", &TKvPackageItem::ModuleClassName, Attr()),
    Prop("Date", &TKvPackageItem::Date, Attr()),
    // Always written: an empty file says so rather than leaving its size out.
    Prop("Size", &TKvPackageItem::Size, Annotation("", true, PsAttribute)),
    Prop("SHA1", &TKvPackageItem::SHA1, Attr()),
    Prop("SHA256", &TKvPackageItem::SHA256, Attr()))

TKvPackage::TKvPackage()
    : Items(std::make_unique<TList<TKvPackageItem>>()), SubPackages(std::make_unique<TList<TKvPackage>>()) {}

// SubPackages holds further TKvPackage records, so a package tree nests to any depth in the same
// form.
KV_CLASS(TKvPackage, "ClassesIstrel", (),
    Prop("name", &TKvPackage::Name, Attr("Name")),
    Prop("Version", &TKvPackage::Version, Attr()),
    Prop("Descricao", &TKvPackage::Descricao, Attr()),
    Prop("Folder", &TKvPackage::Folder, Attr()),
    Prop("ResourceItem", &TKvPackage::ResourceItem, Attr()),
    Prop("Items", &TKvPackage::Items),
    Prop("SubPackages", &TKvPackage::SubPackages))

KV_CLASS(TSystemEstabelecimento, "ClassesIstrel", (),
    CodigoProp(Attr()),
    Prop("Nome", &TSystemEstabelecimento::Nome, Attr()),
    Prop("NomeFantasia", &TSystemEstabelecimento::NomeFantasia, Attr()),
    Prop("CNPJ", &TSystemEstabelecimento::CNPJ, Attr()),
    Prop("CPF", &TSystemEstabelecimento::CPF, Attr()),
    Prop("Matriz", &TSystemEstabelecimento::Matriz, Attr()),
    Prop("Ativa", &TSystemEstabelecimento::Ativa, Attr()),
    Prop("NumeracaoInterna", &TSystemEstabelecimento::NumeracaoInterna, Attr()),
    Prop("Indice", &TSystemEstabelecimento::Indice, Attr()))

TSystemDataBase::TSystemDataBase()
    : Ativo(true), Estabelecimentos(std::make_unique<TList<TSystemEstabelecimento>>()) {}

// The list of establishments is created by the constructor, and Ativo starts true there.
KV_CLASS(TSystemDataBase, "ClassesIstrel", (),
    Prop("FileName", &TSystemDataBase::FileName, Attr()),
    Prop("Alias", &TSystemDataBase::Alias, Attr()),
    Prop("Observacao", &TSystemDataBase::Observacao, Attr()),
    Prop("Ativo", &TSystemDataBase::Ativo, Attr()),
    Prop("Indice", &TSystemDataBase::Indice, Attr()),
    Prop("Estabelecimentos", &TSystemDataBase::Estabelecimentos))

TIstrelSystemInfo::TIstrelSystemInfo()
    : Packages(std::make_unique<TList<TKvPackage>>()), DataBases(std::make_unique<TList<TSystemDataBase>>()) {}

// Identification has no attribute annotation, unlike the scalar properties of the other classes.
KV_CLASS(TIstrelSystemInfo, "ClassesIstrel", (),
    Prop("Identification", &TIstrelSystemInfo::Identification),
    Prop("Packages", &TIstrelSystemInfo::Packages),
    Prop("DataBases", &TIstrelSystemInfo::DataBases))

TKvPackage* TIstrelSystemInfo::FindPackage(std::string_view PackageName) const {
    // The null check covers blank instances, whose lists are absent until filled.
    if (Packages)
        for (const auto& p : *Packages)
            if (SameText(p->Name, PackageName)) return p.get();
    return nullptr;
}

// Databases are matched by FileName, not Alias.
TSystemDataBase* TIstrelSystemInfo::FindDataBase(std::string_view DataBaseName) const {
    if (DataBases)
        for (const auto& d : *DataBases)
            if (SameText(d->FileName, DataBaseName)) return d.get();
    return nullptr;
}

// This gives the position in Packages with the same matching as FindPackage. With "Nucleo" and
// "Vendas" listed, "vendas" gives 1 and an unknown name gives -1.
int TIstrelSystemInfo::GetIndex(std::string_view name) const {
    if (Packages)
        for (size_t i = 0; i < Packages->Count(); ++i)
            if (SameText((*Packages)[i]->Name, name)) return int(i);
    return -1;
}

void TIstrelSystemInfo::RemovePackage(std::string_view APackageName) {
    TKvPackage* p = FindPackage(APackageName);
    if (!p) return;
    // The package is removed only when its parent is an installation with a Packages list;
    // otherwise it is left in place.
    auto* owner = dynamic_cast<TIstrelSystemInfo*>(p->GetParent());
    if (owner && owner->Packages) owner->Packages->Remove(p);
}

} // namespace kv

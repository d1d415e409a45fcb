#pragma once
// The installation record: the installation lists its packages (each with its
// files and sub-packages) and its databases (each with its establishments).
// Kept in SystemInfo.xml, in the PACKAGES blob of SYSTEM_INFO and, per
// package, on the update server; all in the XML form of data objects.
#include "dataobjects/BaseDataObject.hpp"

namespace kv {

// On which side of the system a package file is needed: server files stay in the server's
// installation, client files are served to the workstations, shared files are both.
enum TPackageEnviroment : uint8_t { PeClient, PeServer, PeBoth };
KV_ENUM(TPackageEnviroment)

// One file of a package.
class TKvPackageItem : public TBaseDataObject {
    KV_CLASS_DECL(TKvPackageItem, TBaseDataObject)
public:
    TKvPackageItem() = default;
    std::string Name; // file name with extension (property "name")
    int32_t MinorVersion{};
    int32_t MajorVersion{};
    // Relative to the package folder, or the macro "{sys}" or "{fb}".
    std::string DestinationFolder;
    TPackageEnviroment Environment{};
    std::string ModuleClassName;
    TDateTime Date{};
    int32_t Size{};
    std::string SHA1; // hexadecimal digest of the file
    // Hexadecimal SHA-256 of the file, covered by the description's signature.
    std::string SHA256;

    bool SameVersion(const TKvPackageItem& AOther) const {
        return MajorVersion == AOther.MajorVersion && MinorVersion == AOther.MinorVersion;
    }
};

class TKvPackage : public TBaseDataObject {
    KV_CLASS_DECL(TKvPackage, TBaseDataObject)
public:
    TKvPackage();
    std::unique_ptr<TList<TKvPackageItem>> Items;
    std::string Name; // "Nucleo", "Vendas" (property "name")
    // The publisher's release, dotted numbers ("2.1"); covered by the description's signature.
    std::string Version;
    std::string Descricao;
    // Below the installation folder, with its own trailing separator; empty: the installation folder.
    std::string Folder;
    std::unique_ptr<TList<TKvPackage>> SubPackages;
    // ";"-separated module files, relative to the package folder, that export a database structure.
    std::string ResourceItem;
};

class TSystemEstabelecimento : public TBaseDataObject {
    KV_CLASS_DECL(TSystemEstabelecimento, TBaseDataObject)
public:
    TSystemEstabelecimento() = default;
    int32_t Matriz{}; // key of the head-office establishment
    std::string CNPJ;
    std::string Nome;
    std::string NomeFantasia;
    bool Ativa{};
    int32_t NumeracaoInterna{};
    std::string CPF;
    int32_t Indice{};
};

class TSystemDataBase : public TBaseDataObject {
    KV_CLASS_DECL(TSystemDataBase, TBaseDataObject)
public:
    TSystemDataBase();
    bool Ativo{}; // in use; true on creation
    int32_t Indice{};
    std::unique_ptr<TList<TSystemEstabelecimento>> Estabelecimentos;
    std::string FileName; // database path
    std::string Observacao;
    std::string Alias; // display name
};

// The installation.
class TIstrelSystemInfo : public TBaseDataObject {
    KV_CLASS_DECL(TIstrelSystemInfo, TBaseDataObject)
public:
    TIstrelSystemInfo();
    std::unique_ptr<TList<TKvPackage>> Packages;
    std::string Identification;
    std::unique_ptr<TList<TSystemDataBase>> DataBases;

    // Top-level packages and databases only, names compared ignoring case.
    TKvPackage* FindPackage(std::string_view PackageName) const;
    TSystemDataBase* FindDataBase(std::string_view DataBaseName) const;
    int GetIndex(std::string_view name) const;
    // Removes the package from the Packages of the installation that owns it;
    // a package without such a parent stays.
    void RemovePackage(std::string_view APackageName);
};

} // namespace kv

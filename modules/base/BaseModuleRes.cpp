// The base module "Nucleo": the structure export of the platform's core
// entities, its stored procedures and seed data.
#include "AdminSeed.hpp"
#include "dbstruct/ServerClasses.hpp"
#include "entities/ClassesGeral.hpp"

// This package's own info is the handle in which the procedure resources are looked up.
extern "C" const kv::TModulePackageInfo KvModulePackageInfo;

namespace {

using namespace kv;

const char* const kModuleName = "Nucleo";
const char* const kProcedures[] = {"SPLIT_STRING", "GET_DIGIT_ONLY", "MASCARACPFCNPJ"};

// The order of this list becomes the order of the tables in the exported structure.
std::vector<TDataObjectClass> ModuleClasses() {
    return {&TUser::StaticClass(),
            &TUserGeral::StaticClass(),
            &TEstabUser::StaticClass(),
            &TEstabelecimento::StaticClass(),
            &TMunicipio::StaticClass(),
            &TEstado::StaticClass(),
            &TContabilista::StaticClass(),
            &TContabilistaEstabelecimento::StaticClass(),
            &TVelmoraLogger::StaticClass(),
            &TResponsavelEstabelecimento::StaticClass(),
            &TFeriado::StaticClass()};
}

// The seed user comes from the installation settings; without them the
// table is created empty.
void SeedAdministrator(TModuleStruct& module) {
    // Only TUser tables that carry a seed script are changed. ReadAdminSeed runs for each of them
    // and may throw, which ends GetModuleStruct by exception.
    for (auto& t : *module.NormalTables) {
        if (t->SourceClass != "TUser" || t->DataScript.empty()) continue;
        auto seed = ReadAdminSeed();
        t->DataScript = seed ? FillUserSeed(t->DataScript, *seed) : std::string();
    }
}

} // namespace

// The caller owns the returned structure. If a procedure resource is missing, the throw happens
// before release(), so the unique_ptr frees the partly built module.
extern "C" __attribute__((visibility("default"))) kv::TModuleStruct* GetModuleStruct() {
    TModuleHandle self = &KvModulePackageInfo;
    auto module = TDataObjectInfoDB::GenerateDataBaseStruct(self, kModuleName, ModuleClasses());
    module->name = kModuleName;
    module->SetName(kModuleName);
    SeedAdministrator(*module);
    for (const char* name : kProcedures) {
        const TModuleResource* res = FindModuleResource(self, name);
        if (!res) throw Exception(std::string("Recurso não encontrado: ") + name);
        auto sp = std::make_unique<TStoredProcedure>();
        sp->SetName(name);
        // The resource text is stored with CR LF line ends.
        sp->Statement = ToCrLfLines(ResourceText(*res));
        module->Procedures->Add(std::move(sp));
    }
    return module.release();
}

extern "C" __attribute__((visibility("default"))) const char* getDBSXML() {
    // Built on the first call only and kept for the life of the process. Later changes to the
    // admin settings do not reach this XML, and the returned pointer stays valid.
    static const std::string xml = [] {
        std::unique_ptr<TModuleStruct> module(GetModuleStruct());
        return module->Serialize(true, smXML);
    }();
    return xml.c_str();
}

// kvtool module-struct PLUGIN [--xml|--ddl]: the database structure a module
// plug-in declares, as module-structure XML or as its creation script.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

#include "KvToolCommands.hpp"
#include "dbstruct/ServerClasses.hpp"

namespace {

using TGetModuleStruct = kv::TModuleStruct* (*)();
using TGetDBSXML = std::string (*)();

int ModuleStruct(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--xml" && args[1] != "--ddl"))
        return kvtool::Fail("usage: kvtool module-struct PLUGIN [--xml|--ddl]");
    // A bare file name means a file here, not a search of the library path.
    std::string path = args[0].find('/') == std::string::npos ? "./" + args[0] : args[0];
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return kvtool::Fail(std::string("não foi possível carregar o módulo: ") + dlerror());
    std::unique_ptr<void, int (*)(void*)> guard(handle, dlclose);
    // A module exports its structure, its XML or both; either form comes from either export.
    auto getStruct = reinterpret_cast<TGetModuleStruct>(dlsym(handle, "GetModuleStruct"));
    auto getXml = reinterpret_cast<TGetDBSXML>(dlsym(handle, "getDBSXML"));
    if (!getStruct && !getXml)
        return kvtool::Fail("Métodos GetModuleStruct e getDBSXML não exportados no módulo " + path);
    bool ddl = args.size() == 2 && args[1] == "--ddl";
    std::string text;
    if (!ddl && getXml) {
        text = getXml();
    } else {
        std::unique_ptr<kv::TModuleStruct> module;
        if (getStruct) {
            module.reset(getStruct());
        } else {
            module = std::make_unique<kv::TModuleStruct>();
            module->LoadFromXML(getXml());
        }
        text = ddl ? kv::TDataObjectInfoDB::GenerateScriptDataBase(*module) + "\r\n" +
                         kv::TDataObjectInfoDB::GenerateStoredProcedureScript(*module) + "\r\n"
                   : module->Serialize(true, kv::smXML);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

const kvtool::TCommandRegistrar kRegistrar({"module-struct",
                                            "module-struct PLUGIN [--xml|--ddl]  structure XML or creation script of a module plug-in",
                                            &ModuleStruct});

} // namespace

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
    std::string text;
    if (args.size() == 2 && args[1] == "--ddl") {
        auto get = reinterpret_cast<TGetModuleStruct>(dlsym(handle, "GetModuleStruct"));
        if (!get) return kvtool::Fail("Método GetModuleStruct não exportado no módulo " + path);
        std::unique_ptr<kv::TModuleStruct> module(get());
        text = kv::TDataObjectInfoDB::GenerateScriptDataBase(*module) + "\r\n" +
               kv::TDataObjectInfoDB::GenerateStoredProcedureScript(*module) + "\r\n";
    } else {
        auto get = reinterpret_cast<TGetDBSXML>(dlsym(handle, "getDBSXML"));
        if (!get) return kvtool::Fail("Método getDBSXML não exportado no módulo " + path);
        text = get();
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

const kvtool::TCommandRegistrar kRegistrar({"module-struct",
                                            "module-struct PLUGIN [--xml|--ddl]  structure XML or creation script of a module plug-in",
                                            &ModuleStruct});

} // namespace

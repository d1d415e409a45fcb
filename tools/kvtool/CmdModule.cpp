// kvtool module-struct PLUGIN [--xml|--ddl]: the database structure a module
// plug-in declares, as module-structure XML or as its creation script.
#include <cstdio>
#include <memory>
#include <string>

#include "KvToolCommands.hpp"
#include "dbstruct/ServerClasses.hpp"
#include "plugin/PluginLoader.hpp"

namespace {

int ModuleStruct(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--xml" && args[1] != "--ddl"))
        return kvtool::Fail("usage: kvtool module-struct PLUGIN [--xml|--ddl]");
    const std::string& path = args[0];
    kv::TPlugin plugin = kv::LoadPlugin(path);
    std::string text;
    if (args.size() == 2 && args[1] == "--ddl") {
        auto get = plugin.Find<kv::TGetModuleStruct>(kv::GetModuleStructSymbol);
        if (!get) return kvtool::Fail("Método GetModuleStruct não exportado no módulo " + path);
        std::unique_ptr<kv::TModuleStruct> module(get());
        text = kv::TDataObjectInfoDB::GenerateScriptDataBase(*module) + "\r\n" +
               kv::TDataObjectInfoDB::GenerateStoredProcedureScript(*module) + "\r\n";
    } else {
        auto get = plugin.Find<kv::TGetDBSXML>(kv::GetDBSXMLSymbol);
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

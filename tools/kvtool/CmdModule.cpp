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
    // Accepts PLUGIN alone or followed by exactly one of --xml or --ddl. With no flag the output
    // is XML, the same as with --xml.
    if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--xml" && args[1] != "--ddl"))
        return kvtool::Fail("usage: kvtool module-struct PLUGIN [--xml|--ddl]");
    const std::string& path = args[0];
    kv::TPlugin plugin = kv::LoadPlugin(path);
    // A module exports its structure, its XML or both; either form comes from either export.
    auto getStruct = plugin.Find<kv::TGetModuleStruct>(kv::GetModuleStructSymbol);
    auto getXml = plugin.Find<kv::TGetDBSXML>(kv::GetDBSXMLSymbol);
    // The module is rejected only when neither symbol resolves, because either export alone is
    // enough to produce both output forms.
    if (!getStruct && !getXml)
        return kvtool::Fail("Métodos GetModuleStruct e getDBSXML não exportados no módulo " + path);
    bool ddl = args.size() == 2 && args[1] == "--ddl";
    std::string text;
    // When XML is wanted and the plug-in exports it, the plug-in's own text is printed as it is,
    // without building a structure.
    if (!ddl && getXml) {
        text = getXml();
    } else {
        std::unique_ptr<kv::TModuleStruct> module;
        if (getStruct) {
            // reset takes ownership of the pointer the plug-in returns, so it is deleted when
            // module leaves scope.
            module.reset(getStruct());
        } else {
            module = std::make_unique<kv::TModuleStruct>();
            // When only the XML export exists, the structure is rebuilt by parsing that XML, which
            // is what lets --ddl work for such modules.
            module->LoadFromXML(getXml());
        }
        // The DDL is the database script followed by the stored-procedure script, each ending in
        // CRLF.
        text = ddl ? kv::TDataObjectInfoDB::GenerateScriptDataBase(*module) + "\r\n" +
                         kv::TDataObjectInfoDB::GenerateStoredProcedureScript(*module) + "\r\n"
                   : module->Serialize(true, kv::smXML);
    }
    // fwrite writes the exact bytes of the text and adds no newline of its own.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

const kvtool::TCommandRegistrar kRegistrar({"module-struct",
                                            "module-struct PLUGIN [--xml|--ddl]  structure XML or creation script of a module plug-in",
                                            &ModuleStruct});

} // namespace

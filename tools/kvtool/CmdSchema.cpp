// kvtool schema [--dir INSTALLATION] [--class NAME]: the JSON Schema of the data-object classes
// as rpc.discover gives them under components/schemas, without a server, from the module
// plug-ins of an installation (its "modules" folder).
#include <boost/json.hpp>

#include <cstdio>
#include <filesystem>

#include "KvToolCommands.hpp"
#include "remote/ObjectSchema.hpp"
#include "dataobjects/Rtti.hpp"
#include "plugin/PluginLoader.hpp"

namespace {

namespace json = boost::json;

// A qualified name, or a class name that one registered data-object class has.
const kv::TClassInfo* FindClass(const std::string& AName) {
    if (const kv::TClassInfo* c = kv::FindRegisteredClass(AName); c && c->IsDataObject()) return c;
    const kv::TClassInfo* found = nullptr;
    for (const kv::TClassInfo* c : kv::RegisteredClasses()) {
        if (!c->IsDataObject() || c->ClassName() != AName) continue;
        if (found) throw kv::Exception("Classe ambígua: " + AName + " (use o nome com a unidade)");
        found = c;
    }
    if (!found) throw kv::Exception(AName + " - Classe não encontrada");
    return found;
}

int Schema(const std::vector<std::string>& args) {
    std::filesystem::path dir = ".";
    std::string cls;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--dir" && i + 1 < args.size()) dir = args[++i];
        else if (args[i] == "--class" && i + 1 < args.size()) cls = args[++i];
        else return kvtool::Fail("usage: kvtool schema [--dir INSTALLATION] [--class NAME]");
    }
    for (const auto& p : kv::ListPlugins(dir / "modules")) kv::LoadPlugin(p);
    json::value out = cls.empty() ? json::value(kv::DataObjectSchemas()) : json::value(kv::DataObjectSchema(*FindClass(cls)));
    std::puts(json::serialize(out).c_str());
    return 0;
}

const kvtool::TCommandRegistrar kRegistrar(
    {"schema", "schema [--dir INSTALLATION] [--class NAME]  JSON Schema of the data-object classes (all, or one)",
     &Schema});

} // namespace

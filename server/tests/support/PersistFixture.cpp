/*
 * Registers persistence metadata for three test records and builds their tables on a test
 * database. Each KV_CLASS maps a record to a table keyed by ID, with per-property annotations; the
 * item table's idFilial points at TFilialTeste through ClassRef. CreateTestTables first runs the
 * script generated from the base module's structure, which comes from its plug-in, and then the
 * script for these records. Every script is split into single statements, and each runs
 * immediately on the given connection.
 */
#include "support/PersistFixture.hpp"

#include <cstdlib>
#include <filesystem>

#include "dbstruct/ScriptSplitter.hpp"
#include "dbstruct/ServerClasses.hpp"
#include "plugin/PluginLoader.hpp"

namespace kv::test {

// Both owned members start allocated, so the merged address and the child list already exist
// before any property is read or written.
TFilialTeste::TFilialTeste()
    : Endereco(std::make_unique<TEndereco>()), Itens(std::make_unique<TList<TFilialItemTeste>>()) {}

KV_CLASS(TFilialTeste, "PersistFixture", (Annotation("T_FILIAL")),
    CodigoProp(Annotation("ID")),
    Prop("Nome", &TFilialTeste::Nome, Annotation("", 60, true)),
    Prop("Endereco", &TFilialTeste::Endereco, Annotation("", false, PsMerged)),
    Prop("Observacao", &TFilialTeste::Observacao, Annotation("", false, PsTextBlob)),
    Prop("Valor", &TFilialTeste::Valor, Annotation("")),
    Prop("Abertura", &TFilialTeste::Abertura, Annotation("")),
    Prop("Itens", &TFilialTeste::Itens, Annotation("")))

KV_CLASS(TFilialItemTeste, "PersistFixture", (Annotation("T_FILIAL_ITEM")),
    CodigoProp(Annotation("ID")),
    Prop("idFilial", &TFilialItemTeste::idFilial, Annotation("", ClassRef<TFilialTeste>())),
    Prop("Descricao", &TFilialItemTeste::Descricao, Annotation("", 60)),
    Prop("Quantidade", &TFilialItemTeste::Quantidade, Annotation("")))

KV_CLASS(TValoresTeste, "PersistFixture", (Annotation("T_VALORES")),
    CodigoProp(Annotation("ID")),
    Prop("Preco", &TValoresTeste::Preco, Annotation("")),
    Prop("Quantia", &TValoresTeste::Quantia, Annotation("")),
    Prop("Dia", &TValoresTeste::Dia, Annotation("")),
    Prop("Momento", &TValoresTeste::Momento, Annotation("")),
    Prop("Hora", &TValoresTeste::Hora, Annotation("")),
    Prop("Carimbo", &TValoresTeste::Carimbo, Annotation("")))

namespace {

// KV_BIN_DIR overrides the location; otherwise it is the folder of the running executable, read
// through the Linux /proc/self/exe link.
std::filesystem::path BinDir() {
    if (const char* d = std::getenv("KV_BIN_DIR")) return d;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// The base module's structure, from its plug-in as the launcher loads it.
std::unique_ptr<TModuleStruct> BaseModuleStruct() {
    // As a function-local static, the plug-in is loaded on the first call and kept for the rest of
    // the process; later calls reuse it.
    static const TPlugin plugin = LoadPlugin(BinDir() / "libBaseModuleRes.so");
    auto get = plugin.Find<TGetModuleStruct>(GetModuleStructSymbol);
    if (!get) throw Exception("GetModuleStruct ausente no módulo base");
    // The caller takes ownership of the structure the plug-in's function returns.
    return std::unique_ptr<TModuleStruct>(get());
}

void RunScript(db::TFbConnection& conn, const std::string& script) {
    for (const auto& s : SplitScript(script)) conn.ExecuteImmediate(s.Text);
}

} // namespace

void CreateTestTables(db::TFbConnection& conn) {
    RunScript(conn, TDataObjectInfoDB::GenerateScriptDataBase(*BaseModuleStruct()));
    // Builds the structure of the module named "Teste" from just these three classes, with no
    // parent passed.
    auto own = TDataObjectInfoDB::GenerateDataBaseStruct(
        nullptr, "Teste",
        {&TFilialTeste::StaticClass(), &TFilialItemTeste::StaticClass(), &TValoresTeste::StaticClass()});
    RunScript(conn, TDataObjectInfoDB::GenerateScriptDataBase(*own));
}

} // namespace kv::test

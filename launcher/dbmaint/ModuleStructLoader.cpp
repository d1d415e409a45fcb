/*
 * Loads the declared structures of the installed modules into a TModuleStructMetaData. The file
 * list is Files when that is set, and otherwise it is built from the package descriptions in the
 * system info. Each file is opened as a plug-in and asked for its structure, either directly or as
 * XML. Structures are added in file order, which becomes the merge order of BuildMaps, and
 * dependencies are loaded only after the maps are built.
 */
#include "dbmaint/ModuleStructLoader.hpp"

#include "dataobjects/PackageRecords.hpp"
#include "plugin/PluginApi.hpp"
#include "plugin/PluginLoader.hpp"
#include "services/ConfinedPath.hpp"

namespace kv {

namespace fs = std::filesystem;

TModuleStructMetaDataLoader::TModuleStructMetaDataLoader()
    : TCustomDataBaseAction("TModuleStructMetaDataLoader"),
      fModuleStructMetaData(std::make_unique<TModuleStructMetaData>()) {
    ScriptFileName.clear();
    LoggerFileName.clear();
}

TModuleStructMetaDataLoader::~TModuleStructMetaDataLoader() = default;

std::unique_ptr<TModuleStructMetaData> TModuleStructMetaDataLoader::GetModuleStructMetaData(
    const TOnProgressProc& AOnProgressProc, TSQLConnection* ASourceConnection, const TIstrelSystemInfo& ASystemInfo) {
    TModuleStructMetaDataLoader l;
    l.OnProgressProc = AOnProgressProc;
    l.SourceConnection = ASourceConnection;
    l.SystemInfo = &ASystemInfo;
    l.Execute();
    return l.TakeModuleStructMetaData();
}

std::unique_ptr<TModuleStructMetaData> TModuleStructMetaDataLoader::LoadFiles(const std::vector<fs::path>& AFiles) {
    TModuleStructMetaDataLoader l;
    l.Files = AFiles;
    l.Execute();
    return l.TakeModuleStructMetaData();
}

namespace {
// The module-structure XML under the name older plug-ins export it by as well.
constexpr const char* kOldGetDBSXMLSymbol = "GetDBSXML";
} // namespace

// Prefers the exported structure object, then falls back to XML under the current symbol and after
// that under the older one. The plug-in's pointer is taken into a unique_ptr, so this side deletes
// it.
std::unique_ptr<TModuleStruct> TModuleStructMetaDataLoader::LoadModuleStruct(const fs::path& AFile) {
    TPlugin plugin = LoadPlugin(AFile);
    if (auto get = plugin.Find<TGetModuleStruct>(GetModuleStructSymbol)) return std::unique_ptr<TModuleStruct>(get());
    auto xml = plugin.Find<TGetDBSXML>(GetDBSXMLSymbol);
    if (!xml) xml = plugin.Find<TGetDBSXML>(kOldGetDBSXMLSymbol);
    if (!xml) throw Exception("Método getDBSXML não exportado no módulo " + AFile.string());
    auto s = std::make_unique<TModuleStruct>();
    s->LoadFromXML(xml());
    return s;
}

// Keeps every plug-in that exports any of the three symbols LoadModuleStruct accepts.
std::vector<fs::path> TModuleStructMetaDataLoader::StructurePlugins(const fs::path& AFolder) {
    std::vector<fs::path> files;
    for (const auto& f : ListPlugins(AFolder))
        if (ExportsSymbol(f, GetModuleStructSymbol) || ExportsSymbol(f, GetDBSXMLSymbol) ||
            ExportsSymbol(f, kOldGetDBSXMLSymbol))
            files.push_back(f);
    return files;
}

// ResourceItem is a ';'-separated list, and empty pieces such as one after a trailing ';' are
// skipped. Example: Folder "mods" with "a.so;b.so" gives base/mods/a.so and base/mods/b.so.
// Without a BaseFolder, base is the running executable's folder, read from /proc/self/exe.
std::vector<fs::path> TModuleStructMetaDataLoader::PackageFiles() const {
    std::vector<fs::path> files;
    if (!SystemInfo || !SystemInfo->Packages) return files;
    fs::path base = BaseFolder.empty() ? fs::read_symlink("/proc/self/exe").parent_path() : BaseFolder;
    for (const auto& pkg : *SystemInfo->Packages) {
        if (pkg->ResourceItem.empty()) continue;
        // Module files named by a package description stay inside the installation.
        fs::path folder = ConfinedPath(pkg->Folder, "Caminho de módulo");
        size_t start = 0;
        // The <= lets the last piece after the final ';' be read, and start moves past the size
        // only once that piece is taken.
        while (start <= pkg->ResourceItem.size()) {
            size_t end = pkg->ResourceItem.find(';', start);
            if (end == std::string::npos) end = pkg->ResourceItem.size();
            std::string piece = pkg->ResourceItem.substr(start, end - start);
            if (!piece.empty()) files.push_back(base / folder / ConfinedPath(piece, "Caminho de módulo"));
            start = end + 1;
        }
    }
    return files;
}

void TModuleStructMetaDataLoader::DoExecute() {
    // An explicit file list takes the place of the package descriptions, and no files give zero
    // progress steps and empty maps.
    std::vector<fs::path> files = Files.empty() ? PackageFiles() : Files;
    StartProgress(int(files.size()));
    for (const auto& f : files) {
        ReportDetail(f.filename().string());
        fModuleStructMetaData->AddStruct(LoadModuleStruct(f));
        StepProgress();
    }
    fModuleStructMetaData->BuildMaps();
    fModuleStructMetaData->LoadTableDependencies();
}

} // namespace kv

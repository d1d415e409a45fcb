#pragma once
// The declared structure of every installed module: each package's module files are
// loaded as plug-ins and asked for their structure. Plug-ins stay loaded (see
// PluginLoader.hpp); the structures belong to the result.
#include <filesystem>
#include <memory>
#include <vector>

#include "dbmaint/DataBaseAction.hpp"
#include "dbmaint/MetaData.hpp"

namespace kv {

class TModuleStructMetaDataLoader : public TCustomDataBaseAction {
public:
    TModuleStructMetaDataLoader();
    ~TModuleStructMetaDataLoader() override;

    // The folder package folders are relative to; the running program's folder by default.
    std::filesystem::path BaseFolder;
    // Module files to load instead of those of SystemInfo's packages.
    std::vector<std::filesystem::path> Files;
    std::unique_ptr<TModuleStructMetaData> TakeModuleStructMetaData() { return std::move(fModuleStructMetaData); }

    // The structures of SystemInfo's packages; the caller owns the result.
    static std::unique_ptr<TModuleStructMetaData> GetModuleStructMetaData(const TOnProgressProc& AOnProgressProc,
                                                                          TSQLConnection* ASourceConnection,
                                                                          const TIstrelSystemInfo& ASystemInfo);
    // The structures of the given plug-in files, in that order.
    static std::unique_ptr<TModuleStructMetaData> LoadFiles(const std::vector<std::filesystem::path>& AFiles);
    // One plug-in's structure: its GetModuleStruct, else its module-structure XML.
    static std::unique_ptr<TModuleStruct> LoadModuleStruct(const std::filesystem::path& AFile);
    // The plug-ins of AFolder, in name order, that export a structure. The others (a server
    // plug-in that only serves classes, a client plug-in) are left alone, not even loaded.
    static std::vector<std::filesystem::path> StructurePlugins(const std::filesystem::path& AFolder);

protected:
    void DoExecute() override;

private:
    std::vector<std::filesystem::path> PackageFiles() const;
    std::unique_ptr<TModuleStructMetaData> fModuleStructMetaData;
};

} // namespace kv

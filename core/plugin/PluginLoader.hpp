#pragma once
// Finding and opening module plug-ins. A plug-in stays loaded until the process
// ends: its data-object classes register in the process-wide class registry,
// which would point into unmapped code after a dlclose.
#include <filesystem>
#include <vector>

namespace kv {

class TPlugin {
public:
    TPlugin(std::filesystem::path AFile, void* AHandle) : fFile(std::move(AFile)), fHandle(AHandle) {}
    const std::filesystem::path& File() const { return fFile; }
    // The dlopen handle.
    void* Handle() const { return fHandle; }
    // An exported function or object by its symbol (PluginApi.hpp); none when absent.
    template <class T>
    T Find(const char* ASymbol) const { return reinterpret_cast<T>(FindSymbol(ASymbol)); }

private:
    void* FindSymbol(const char* ASymbol) const;
    std::filesystem::path fFile;
    void* fHandle;
};

// The regular "*.so" files of AFolder in name order; none when the folder is missing.
std::vector<std::filesystem::path> ListPlugins(const std::filesystem::path& AFolder);

// Whether AFile's dynamic symbol table defines ASymbol, read from the file without loading it:
// no code of the plug-in runs and no library it needs must be found. A file that is no
// 64-bit ELF object answers false.
bool ExportsSymbol(const std::filesystem::path& AFile, const char* ASymbol);

// Opens AFile with every symbol resolved now and kept local to it. A failure raises
// "Módulo não carregado: <file>: <loader's message>".
TPlugin LoadPlugin(const std::filesystem::path& AFile);

} // namespace kv

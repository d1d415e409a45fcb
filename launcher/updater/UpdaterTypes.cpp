/*
 * Decides, by its lower-cased extension, whether a file name counts as an executable for the
 * server's executables folder.
 */
#include "updater/UpdaterTypes.hpp"

#include "dataobjects/PackageRecords.hpp"
#include "services/KvStrings.hpp"

namespace kv {

bool IsExecutableName(const std::string& AName) {
    std::string ext = LowerCase(std::filesystem::path(AName).extension().string());
    return ext == ".bpl" || ext == ".dll" || ext == ".exe" || ext == ".so";
}

} // namespace kv

#include "updater/UpdaterTypes.hpp"

#include "dataobjects/PackageRecords.hpp"
#include "services/KvStrings.hpp"

namespace kv {

bool TUpdaterTask::IsExecutable() const {
    if (!Item) return false;
    std::string ext = LowerCase(std::filesystem::path(Item->Name).extension().string());
    return ext == ".bpl" || ext == ".dll" || ext == ".exe" || ext == ".so";
}

} // namespace kv

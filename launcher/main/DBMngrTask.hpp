#pragma once
// The upkeep of every database of the installation as a launcher task: each in turn,
// stopping at the first failure so that the server never starts on a half-upgraded
// installation.
#include <filesystem>

#include "main/DatabaseUpkeep.hpp"
#include "main/TaskExecutor.hpp"

namespace kv {

class TDbMngrTask : public TTaskExecutor {
public:
    TDbMngrTask(IProgressView& AProgressForm, TDatabaseUpkeep& AUpkeep, std::filesystem::path AInstallDir)
        : TTaskExecutor(AProgressForm), fUpkeep(AUpkeep), fInstallDir(std::move(AInstallDir)) {}

protected:
    void DoExecute() override;

private:
    TDatabaseUpkeep& fUpkeep;
    std::filesystem::path fInstallDir;
};

} // namespace kv

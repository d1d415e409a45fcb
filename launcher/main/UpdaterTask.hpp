#pragma once
// The package update as a launcher task (PackageUpdater.hpp does the work). Named apart
// from the updater's own download task, TUpdaterTask, which shares its namespace.
#include <vector>

#include "main/TaskExecutor.hpp"
#include "updater/UpdaterTypes.hpp"

namespace kv {

class TPackageUpdateTask : public TTaskExecutor {
public:
    TPackageUpdateTask(IProgressView& AProgressForm, TUpdaterSettings ASettings, std::vector<std::string> AModules)
        : TTaskExecutor(AProgressForm), fSettings(std::move(ASettings)), fModules(std::move(AModules)) {}
    // Files were staged and the move journal written.
    bool Updated() const { return fUpdated; }
    // The packages the update refused ("<package>: <reason>"), left as installed.
    std::vector<std::string> Refused;

protected:
    void DoExecute() override;

private:
    TUpdaterSettings fSettings;
    std::vector<std::string> fModules;
    bool fUpdated = false;
};

} // namespace kv

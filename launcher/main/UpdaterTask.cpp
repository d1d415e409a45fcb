#include "main/UpdaterTask.hpp"

#include "updater/PackageUpdater.hpp"

namespace kv {

void TPackageUpdateTask::DoExecute() {
    fUpdated = TIstrelUpdater::Execute(SystemInfoFilename, ProgressSink(), TestMode, fModules, fSettings);
}

} // namespace kv

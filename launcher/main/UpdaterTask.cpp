/*
 * Runs the package updater with this task's settings and modules, sending its progress to the view
 * through ProgressSink, then keeps its result and the refused packages.
 */
#include "main/UpdaterTask.hpp"

#include "updater/PackageUpdater.hpp"

namespace kv {

void TPackageUpdateTask::DoExecute() {
    TIstrelUpdater updater(fSettings);
    updater.PackagesFilename = SystemInfoFilename;
    updater.OnProgress = ProgressSink();
    updater.TestMode = TestMode;
    updater.ModuleList = fModules;
    fUpdated = updater.Execute();
    // If Execute raises, this line is skipped and Refused stays as it was.
    Refused = updater.Refused();
}

} // namespace kv

/*
 * Runs the upkeep over each installation database in turn; the first exception ends the task.
 */
#include "main/DBMngrTask.hpp"

#include "base/KvException.hpp"

namespace kv {

void TDbMngrTask::DoExecute() {
    auto databases = InstallationDatabases(fInstallDir);
    if (databases.empty()) throw Exception("Arquivo conn.conf inexistente");
    for (const auto& db : databases) fUpkeep.Maintain(db, ProgressSink());
}

} // namespace kv

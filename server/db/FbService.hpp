#pragma once
// Work of a service manager: the embedded engine's own, in this process, or a Firebird
// server's. The embedded engine admits one process per database, so a database this process
// holds can be backed up only by this process's engine.
#include <functional>
#include <string>
#include <string_view>

#include "db/FbConnection.hpp"

namespace kv::db {

// Backs ADatabase up into AFile (a path where the engine runs) with gbak's verbose lines going
// to ALine. A failure raises with the engine's message or the backup's error lines.
void ServiceBackup(const TFbConnectParams& ADatabase, const std::string& AFile,
                   const std::function<void(std::string_view)>& ALine);

} // namespace kv::db

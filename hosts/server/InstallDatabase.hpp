#pragma once
// A new installation's database, built from the structures of the installed module plug-ins by
// the repair the launcher runs at every start: tables, keys, unique constraints, indexes,
// procedures, sequences, seed data, STRUCT_INFO and the installation record SYSTEM_INFO.
#include <filesystem>

#include "db/FbConnection.hpp"

namespace kv {

// Creates ADatabase (which must not exist; an embedded path or "host/port:path" with the
// administrator's login) from every plug-in in AModulesDir that exports GetModuleStruct. The
// administrator seed comes from the installation settings the base module reads
// (KV_ADMIN_LOGIN, KV_ADMIN_PASSWORD or the file named by KV_INSTALL_SETTINGS). The repair's
// script and log go to AServerDir; its SystemInfo.xml is written there when missing, and its
// content goes into SYSTEM_INFO. A failure drops the new database.
void CreateInstallationDatabase(const db::TFbConnectParams& ADatabase, const std::filesystem::path& AModulesDir,
                                const std::filesystem::path& AServerDir);

// Makes sure a new database gets an administrator: KV_ADMIN_LOGIN and KV_ADMIN_PASSWORD when
// given, else the installation's admin.conf (AdminLogin=, AdminPassword=), which is written
// first when missing, mode 0600, with the login KV_ADMIN_LOGIN or "admin" and a random
// password. Answers the file when it was written now, for the operator to be told.
std::filesystem::path EnsureAdministrator(const std::filesystem::path& AServerDir);

} // namespace kv

#pragma once
// A new installation's database, built from the structures of the installed module plug-ins
// (tables, keys, procedures, sequences, seed data). The main launcher takes this job over later.
#include <filesystem>
#include <string>
#include <vector>

namespace kv {

// Creates ADatabase (which must not exist) from every plug-in in AModulesDir that exports
// GetModuleStruct. The administrator seed comes from the installation settings the base
// module reads (KV_ADMIN_LOGIN, KV_ADMIN_PASSWORD or the file named by KV_INSTALL_SETTINGS).
void CreateInstallationDatabase(const std::filesystem::path& ADatabase, const std::filesystem::path& AModulesDir);

} // namespace kv

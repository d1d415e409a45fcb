#pragma once
// Loads the client module plug-ins of a folder (every "*.so" exporting KvCreateClientModules)
// and makes their modules. The one place that opens client plug-ins.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module/KvModule.hpp"

namespace kv {

// Plug-ins in name order; a file that does not load is reported through AOnError (its file name,
// then the reason) and skipped.
std::vector<std::unique_ptr<TKvModule>> LoadClientModules(const std::filesystem::path& AFolder, QWidget* AWindow,
                                                          std::shared_ptr<TSessionWorker> AConnection,
                                                          TIniFile* AIniFile,
                                                          const std::function<void(const std::string&)>& AOnError);

} // namespace kv

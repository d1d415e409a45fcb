#pragma once
// Relative paths that come from outside (package descriptions, bundles, a server)
// made safe to join below a folder. std::filesystem drops everything before an
// absolute piece ("/opt/kv" / "/etc/cron.d" is "/etc/cron.d"), so every piece is
// checked before it is joined.
#include <filesystem>
#include <string_view>

namespace kv {

// "\" is read as "/" first; an absolute path, a drive letter ("C:") or a ".." step
// raises "<AWhat> recusado: \"<text>\"". An empty text gives an
// empty path (the folder itself).
std::filesystem::path ConfinedPath(std::string_view AText, std::string_view AWhat);

} // namespace kv

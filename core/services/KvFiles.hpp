#pragma once
// Whole-file reading and all-or-nothing file writing.
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kv {

bool FileExists(const std::string& path);
// Throws kv::Exception naming the file and the system's reason.
std::string ReadFile(const std::string& path);
// `mode` of WriteFileAtomic: keep the mode of the file replaced (0644 for a new file).
inline constexpr int kKeepFileMode = -1;

// Writes into a temporary file beside `path` (created 0600, given `mode`
// before it is visible), syncs it to the disk, renames it over `path` and
// syncs the folder, so that after a crash `path` holds either the old or the
// whole new text. When `write` or any step fails the temporary file is
// removed, `path` is left as it was and the error is rethrown.
void WriteFileAtomic(const std::string& path, const std::function<void(std::ostream&)>& write,
                     int mode = kKeepFileMode);
void WriteFileAtomic(const std::string& path, std::string_view data, int mode = kKeepFileMode);

} // namespace kv

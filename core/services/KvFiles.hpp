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
// Writes into a temporary file beside `path` (mode of the replaced file, else
// 0644) and renames it over `path` only
// when `write` returns normally and every byte reached the disk; otherwise
// the temporary file is removed, `path` is left as it was and the error is
// rethrown.
void WriteFileAtomic(const std::string& path, const std::function<void(std::ostream&)>& write);
void WriteFileAtomic(const std::string& path, std::string_view data);

} // namespace kv

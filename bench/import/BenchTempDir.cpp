/*
 * Creates a uniquely named temporary folder through mkdtemp, throwing if that fails, and removes
 * it with all its contents on destruction, ignoring errors.
 */
#include "BenchTempDir.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kvbench {

TTempDir::TTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kv_bench_import_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    FPath = tmpl;
}

TTempDir::~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

} // namespace kvbench

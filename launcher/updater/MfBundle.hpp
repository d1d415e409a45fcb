#pragma once
// ".mf" bundles: several files in one update file. After decompression:
// a 32-bit little-endian count, then per entry the name's length in bytes, the
// name (relative path, UTF-16LE), the data's length and the data.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct TMfEntry {
    std::filesystem::path Name; // confined: "\" read as "/", a leading separator dropped
    std::string_view Data;      // a view into the bundle's bytes
};

// Every count and length is checked against the bytes that remain, and every
// name is confined; a damaged or hostile bundle raises "Pacote .mf inválido: ..."
// or the refusal of its name, before anything is written.
std::vector<TMfEntry> ReadMfBundle(std::string_view ABundle);

} // namespace kv

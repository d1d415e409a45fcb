#pragma once
// The "TEXT" resources of a module package (procedure scripts, zlib-compressed
// seed data) and its file version, embedded at build time. A package exports
// them as the extern "C" record KvModulePackageInfo; a module handle is the
// address of that record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plugin/PluginApi.hpp"

namespace kv {

struct TModuleResource {
    const char* Name;
    const unsigned char* Data;
    size_t Size;
    bool Compressed; // a zlib stream
};

struct TModulePackageInfo {
    uint16_t FileVersion[4]; // major, minor, release, build
    const TModuleResource* Resources;
    size_t Count;
};

using TModuleHandle = const TModulePackageInfo*;

// The package record of a library opened with dlopen; none when it has none.
TModuleHandle ModuleHandleOf(void* ADlHandle);
// The build number: the last component of the file version; 0 without a package record.
int GetModuleVersion(TModuleHandle AModule);
// The resource of that name (names compare case-insensitively), or none.
const TModuleResource* FindModuleResource(TModuleHandle AModule, std::string_view AName);
// The resource's text, decompressed when it is stored compressed.
std::string ResourceText(const TModuleResource& AResource);
// The text as lines, each ending with CR LF.
std::string ToCrLfLines(std::string_view AText);

} // namespace kv

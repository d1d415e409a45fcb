/*
 * Reads the resources a loaded module package exports: the package info is found by symbol in a
 * dynamic-library handle, resources are looked up by name, and their bytes are returned as text,
 * decompressed when flagged.
 */
#include "dbstruct/ModuleResources.hpp"

#include <dlfcn.h>

#include "services/CompactDescompact.hpp"
#include "services/KvStrings.hpp"

namespace kv {

TModuleHandle ModuleHandleOf(void* ADlHandle) {
    if (!ADlHandle) return nullptr;
    return static_cast<TModuleHandle>(dlsym(ADlHandle, KvModulePackageInfoSymbol));
}

// A missing module reports version 0; the fourth part of FileVersion is the one read.
int GetModuleVersion(TModuleHandle AModule) { return AModule ? AModule->FileVersion[3] : 0; }

const TModuleResource* FindModuleResource(TModuleHandle AModule, std::string_view AName) {
    if (!AModule) return nullptr;
    for (size_t i = 0; i < AModule->Count; ++i)
        if (SameText(AModule->Resources[i].Name, AName)) return &AModule->Resources[i];
    return nullptr;
}

std::string ResourceText(const TModuleResource& AResource) {
    if (AResource.Compressed)
        return DescompactBytes(std::string_view(reinterpret_cast<const char*>(AResource.Data), AResource.Size));
    return std::string(reinterpret_cast<const char*>(AResource.Data), AResource.Size);
}

std::string ToCrLfLines(std::string_view AText) {
    std::string out;
    size_t start = 0;
    while (start < AText.size()) {
        size_t nl = AText.find('\n', start);
        size_t end = nl == std::string_view::npos ? AText.size() : nl;
        std::string_view line = AText.substr(start, end - start);
        // A CR before each LF is dropped and every line gets CRLF, so "a\nb\r\n" becomes
        // "a\r\nb\r\n"; a final line without a newline gets one too.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(line).append("\r\n");
        start = end + 1;
    }
    return out;
}

} // namespace kv

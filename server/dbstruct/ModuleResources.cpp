#include "dbstruct/ModuleResources.hpp"

#include <dlfcn.h>
#include <zlib.h>

#include "dataobjects/KvException.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {
std::string Inflate(const unsigned char* data, size_t size) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw Exception("Erro ao descompactar: zlib");
    zs.next_in = const_cast<unsigned char*>(data);
    zs.avail_in = uInt(size);
    std::string out;
    unsigned char buf[16384];
    int rc;
    do {
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            std::string msg = zs.msg ? zs.msg : "dados inválidos";
            inflateEnd(&zs);
            throw Exception("Erro ao descompactar: " + msg);
        }
        out.append(reinterpret_cast<char*>(buf), sizeof buf - zs.avail_out);
    } while (rc != Z_STREAM_END && (zs.avail_in > 0 || zs.avail_out == 0));
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) throw Exception("Erro ao descompactar: dados incompletos");
    return out;
}
} // namespace

TModuleHandle ModuleHandleOf(void* ADlHandle) {
    if (!ADlHandle) return nullptr;
    return static_cast<TModuleHandle>(dlsym(ADlHandle, KvModulePackageInfoSymbol));
}

int GetModuleVersion(TModuleHandle AModule) { return AModule ? AModule->FileVersion[3] : 0; }

const TModuleResource* FindModuleResource(TModuleHandle AModule, std::string_view AName) {
    if (!AModule) return nullptr;
    for (size_t i = 0; i < AModule->Count; ++i)
        if (SameText(AModule->Resources[i].Name, AName)) return &AModule->Resources[i];
    return nullptr;
}

std::string ResourceText(const TModuleResource& AResource) {
    if (AResource.Compressed) return Inflate(AResource.Data, AResource.Size);
    return std::string(reinterpret_cast<const char*>(AResource.Data), AResource.Size);
}

std::string ToCrLfLines(std::string_view AText) {
    std::string out;
    size_t start = 0;
    while (start < AText.size()) {
        size_t nl = AText.find('\n', start);
        size_t end = nl == std::string_view::npos ? AText.size() : nl;
        std::string_view line = AText.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(line).append("\r\n");
        start = end + 1;
    }
    return out;
}

} // namespace kv

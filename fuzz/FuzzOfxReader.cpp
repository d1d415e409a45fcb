// Statement readers on arbitrary file contents: the first byte chooses OFX or
// OFC; a bad file may only fail with kv::Exception.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/KvException.hpp"
#include "import/OFReader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::string base = "/tmp/kv_fuzz_of_" + std::to_string(getpid());
    const std::string path = base + ((data[0] & 1) ? ".ofc" : ".ofx");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    auto reader = kv::TCustomOFReader::CreateFromFile(path);
    try {
        reader->Execute();
    } catch (const kv::Exception&) {
    }
    std::remove(path.c_str());
    return 0;
}

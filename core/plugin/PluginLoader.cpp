/*
 * Finds plug-in shared objects in a folder and tells whether one exports a symbol by reading its
 * ELF dynamic symbol table from a read-only mapping. It opens a plug-in with dlopen. ExportsSymbol
 * lets a caller examine a file before LoadPlugin runs any of its code. LoadPlugin rejects a file
 * whose loading left registration conflicts.
 */
#include "plugin/PluginLoader.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/KvException.hpp"
#include "dataobjects/Rtti.hpp"

namespace kv {

namespace fs = std::filesystem;

void* TPlugin::FindSymbol(const char* ASymbol) const { return ::dlsym(fHandle, ASymbol); }

std::vector<fs::path> ListPlugins(const fs::path& AFolder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code form turns a missing folder into an empty list, while the directory listing
    // itself throws on errors. Sorting fixes the order of the returned files.
    if (!fs::is_directory(AFolder, ec)) return files;
    for (const auto& e : fs::directory_iterator(AFolder))
        if (e.is_regular_file() && e.path().extension() == ".so") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

// A read-only mapping of a whole file; empty when it cannot be mapped.
class TMappedFile {
public:
    explicit TMappedFile(const fs::path& AFile) {
        int fd = ::open(AFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st{};
        // An empty file is not mapped and stays an empty view. The mapping stays valid after the
        // descriptor is closed.
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                fData = static_cast<const unsigned char*>(p);
                fSize = size_t(st.st_size);
            }
        }
        ::close(fd);
    }
    ~TMappedFile() {
        if (fData) ::munmap(const_cast<unsigned char*>(fData), fSize);
    }
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;
    // A pointer to ACount objects of T at AOffset, or none when they do not fit in the file.
    template <class T>
    const T* At(uint64_t AOffset, uint64_t ACount = 1) const {
        // Dividing instead of multiplying keeps the test from overflowing. With fSize 100, a
        // 64-byte T at offset 40 gives 60 / 64 = 0, so not even one object fits.
        if (!fData || AOffset > fSize || ACount > (fSize - AOffset) / sizeof(T)) return nullptr;
        return reinterpret_cast<const T*>(fData + AOffset);
    }
    size_t Size() const { return fSize; }

private:
    const unsigned char* fData = nullptr;
    size_t fSize = 0;
};

} // namespace

bool ExportsSymbol(const fs::path& AFile, const char* ASymbol) {
    TMappedFile f(AFile);
    const auto* eh = f.At<Elf64_Ehdr>(0);
    if (!eh || std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
        eh->e_shentsize != sizeof(Elf64_Shdr))
        return false;
    const auto* sections = f.At<Elf64_Shdr>(eh->e_shoff, eh->e_shnum);
    if (!sections) return false;
    size_t wanted = std::strlen(ASymbol);
    for (unsigned i = 0; i < eh->e_shnum; ++i) {
        const Elf64_Shdr& sh = sections[i];
        // Only dynamic symbol tables with the expected entry size and an in-range link to their
        // string table are searched.
        if (sh.sh_type != SHT_DYNSYM || sh.sh_entsize != sizeof(Elf64_Sym) || sh.sh_link >= eh->e_shnum) continue;
        const Elf64_Shdr& strtab = sections[sh.sh_link];
        const auto* syms = f.At<Elf64_Sym>(sh.sh_offset, sh.sh_size / sizeof(Elf64_Sym));
        const char* names = f.At<char>(strtab.sh_offset, strtab.sh_size);
        if (!syms || !names) return false;
        for (uint64_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
            const Elf64_Sym& s = syms[k];
            int bind = ELF64_ST_BIND(s.st_info);
            // Undefined symbols and local symbols are not exports.
            if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            // The name and its terminating NUL must lie inside the string table. Comparing wanted
            // + 1 bytes keeps a longer name that merely starts with ASymbol from matching.
            if (s.st_name + wanted >= strtab.sh_size) continue;
            if (std::memcmp(names + s.st_name, ASymbol, wanted + 1) == 0) return true;
        }
    }
    return false;
}

TPlugin LoadPlugin(const fs::path& AFile) {
    // A bare name would make dlopen search the library path instead of opening this file.
    fs::path file = AFile.has_parent_path() ? AFile : fs::path(".") / AFile;
    // RTLD_NOW makes an unresolved symbol fail here rather than at its first call. RTLD_LOCAL
    // keeps this plug-in's symbols from resolving references of libraries loaded later.
    void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* err = ::dlerror();
        throw Exception("Módulo não carregado: " + AFile.string() + ": " + (err ? err : "erro desconhecido"));
    }
    auto conflicts = TakeRegistrationConflicts();
    // A non-empty conflict list rejects the plug-in: the handle is closed and only the first
    // conflict is named.
    if (!conflicts.empty()) {
        ::dlclose(h);
        throw Exception("Módulo não carregado: " + AFile.string() + ": " + conflicts.front());
    }
    return TPlugin(file, h);
}

} // namespace kv

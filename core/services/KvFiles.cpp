#include "services/KvFiles.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "dataobjects/KvException.hpp"

namespace kv {

namespace {
Exception FileError(const std::string& what, const std::string& path, int err) {
    return Exception(what + " " + path + ": " + std::strerror(err));
}
} // namespace

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileError("Não foi possível abrir o arquivo", path, errno);
    std::string data;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size > 0) data.reserve(size_t(size));
    in.seekg(0);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw FileError("Erro ao ler o arquivo", path, errno);
    return data;
}

void WriteFileAtomic(const std::string& path, const std::function<void(std::ostream&)>& write) {
    std::string tmp = path + ".tmpXXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw FileError("Não foi possível criar o arquivo", path, errno);
    ::close(fd);
    try {
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            if (!out) throw FileError("Não foi possível criar o arquivo", tmp, errno);
            write(out);
            out.flush();
            if (!out) throw FileError("Erro ao gravar o arquivo", tmp, errno);
        }
        // mkstemp creates mode 0600: keep the mode of the file replaced, else 0644.
        struct stat st;
        ::chmod(tmp.c_str(), ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
        if (::rename(tmp.c_str(), path.c_str()) != 0) throw FileError("Não foi possível gravar o arquivo", path, errno);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
}

void WriteFileAtomic(const std::string& path, std::string_view data) {
    WriteFileAtomic(path, [&](std::ostream& out) { out.write(data.data(), std::streamsize(data.size())); });
}

} // namespace kv

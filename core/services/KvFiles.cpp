/*
 * Reads whole files into memory and replaces files all at once through POSIX calls.
 * WriteFileAtomic fills a temporary file made by mkstemp beside the target, sets its mode, syncs
 * it, renames it over the target and then syncs the parent folder. A failure up to the rename
 * removes the temporary file and rethrows. Errors become kv::Exception carrying the path and the
 * strerror text.
 */
#include "services/KvFiles.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/KvException.hpp"

namespace kv {

namespace {
Exception FileError(const std::string& what, const std::string& path, int err) {
    return Exception(what + " " + path + ": " + std::strerror(err));
}

// Puts a file's (or folder's) bytes and entries on the disk.
void SyncPath(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw FileError("Não foi possível gravar o arquivo", path, errno);
    int rc = ::fsync(fd);
    // errno is saved before close, which may change it, so the reason reported is the one from
    // fsync.
    int err = errno;
    ::close(fd);
    if (rc != 0) throw FileError("Erro ao gravar o arquivo", path, err);
}

// "a/b.txt" gives "a", "/b.txt" gives "/", and a bare "b.txt" gives ".".
std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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
    // Seeking to the end only sizes the reservation; a tellg of 0 or -1 skips it, and the data is
    // still read from offset 0 to the end.
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size > 0) data.reserve(size_t(size));
    in.seekg(0);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw FileError("Erro ao ler o arquivo", path, errno);
    return data;
}

void WriteFileAtomic(const std::string& path, const std::function<void(std::ostream&)>& write, int mode) {
    std::string tmp = path + ".tmpXXXXXX";
    // mkstemp replaces the six X's in place, so tmp then holds the real name used below and in the
    // cleanup.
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
        // mkstemp creates mode 0600, so a secret is never readable by others on the way.
        struct stat st;
        if (mode == kKeepFileMode) mode = ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : 0644;
        if (::chmod(tmp.c_str(), mode_t(mode)) != 0) throw FileError("Não foi possível gravar o arquivo", tmp, errno);
        SyncPath(tmp, O_WRONLY);
        if (::rename(tmp.c_str(), path.c_str()) != 0) throw FileError("Não foi possível gravar o arquivo", path, errno);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    // The rename itself reaches the disk with the folder's entries.
    SyncPath(FolderOf(path), O_RDONLY | O_DIRECTORY);
}

void WriteFileAtomic(const std::string& path, std::string_view data, int mode) {
    WriteFileAtomic(path, [&](std::ostream& out) { out.write(data.data(), std::streamsize(data.size())); }, mode);
}

} // namespace kv

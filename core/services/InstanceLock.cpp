#include "services/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/KvException.hpp"

namespace kv {

bool TInstanceLock::TryLock(const std::string& AFile) {
    Unlock();
    int fd = ::open(AFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw Exception("Não foi possível abrir " + AFile + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fFd = fd;
    return true;
}

void TInstanceLock::Unlock() {
    if (fFd < 0) return;
    ::close(fFd); // closing releases the lock
    fFd = -1;
}

} // namespace kv

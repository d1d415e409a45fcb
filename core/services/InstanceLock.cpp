/*
 * Implements TInstanceLock with a single descriptor that holds a non-blocking exclusive flock, and
 * fFd is -1 whenever no lock is held. TryLock releases any held lock before trying. PassOn clears
 * close-on-exec and records the descriptor number in a child's environment list. TakeOver replaces
 * the held lock only after checking such an inherited descriptor.
 */
#include "services/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/KvException.hpp"

namespace kv {

bool TInstanceLock::TryLock(const std::string& AFile) {
    Unlock();
    // O_CLOEXEC keeps the descriptor, and with it the lock, out of programs this one runs until
    // PassOn clears the flag.
    int fd = ::open(AFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw Exception("Não foi possível abrir " + AFile + ": " + std::strerror(errno));
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; the descriptor holds
    // nothing, so it is closed.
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

void TInstanceLock::PassOn(std::vector<std::string>& AEnvironment) const {
    if (fFd < 0) return;
    int flags = ::fcntl(fFd, F_GETFD);
    if (flags < 0 || ::fcntl(fFd, F_SETFD, flags & ~FD_CLOEXEC) != 0)
        throw Exception(std::string("Não foi possível passar a trava adiante: ") + std::strerror(errno));
    std::string entry = kInheritedLockVariable;
    entry += '=';
    // Earlier entries for the variable are removed, so the child sees exactly one value.
    std::erase_if(AEnvironment, [&](const std::string& e) { return e.starts_with(entry); });
    AEnvironment.push_back(entry + std::to_string(fFd));
}

bool TInstanceLock::TakeOver(const std::string& AFile) {
    const char* value = std::getenv(kInheritedLockVariable);
    std::string text = value ? value : "";
    ::unsetenv(kInheritedLockVariable);
    int fd = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
    // The whole value must be a non-negative decimal number, so an empty value or "12x" is
    // refused.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || fd < 0) return false;
    // Only a descriptor of this very file counts, and flock succeeds on it only where the lock
    // is this open file's own.
    struct stat held{}, file{};
    if (::fstat(fd, &held) != 0 || ::stat(AFile.c_str(), &file) != 0 || held.st_dev != file.st_dev ||
        held.st_ino != file.st_ino || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    int flags = ::fcntl(fd, F_GETFD);
    // Close-on-exec is set again, so the lock reaches later programs only if it is passed on
    // again.
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    Unlock();
    fFd = fd;
    return true;
}

} // namespace kv

#pragma once
// One process per installation for a program: an exclusive flock on a lock file of
// the installation. The kernel frees the lock when the process ends, however it ends,
// so a crash never leaves a stale lock. The descriptor is closed on exec.
#include <string>

namespace kv {

class TInstanceLock {
public:
    // Takes the lock without waiting: false when another process holds it.
    // A file that cannot be opened raises the system's reason.
    bool TryLock(const std::string& AFile);
    void Unlock();
    bool Locked() const { return fFd >= 0; }

    TInstanceLock() = default;
    ~TInstanceLock() { Unlock(); }
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

private:
    int fFd = -1;
};

} // namespace kv

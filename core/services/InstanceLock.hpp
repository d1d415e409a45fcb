#pragma once
// One process per installation for a program: an exclusive flock on a lock file of
// the installation. The kernel frees the lock when the process ends, however it ends,
// so a crash never leaves a stale lock. The descriptor is closed on exec unless the lock
// is passed on (PassOn/TakeOver), so a program that runs another leaves no gap between them.
#include <string>
#include <vector>

namespace kv {

inline constexpr const char* kInheritedLockVariable = "KV_INHERITED_LOCK_FD";

class TInstanceLock {
public:
    // Takes the lock without waiting: false when another process holds it.
    // A file that cannot be opened raises the system's reason.
    bool TryLock(const std::string& AFile);
    void Unlock();
    bool Locked() const { return fFd >= 0; }

    // Hands the held lock to a program this process runs: the descriptor is no longer closed
    // on exec, and its number is put in the environment variable kInheritedLockVariable of
    // AEnvironment ("NAME=VALUE" entries). The lock stays held meanwhile.
    void PassOn(std::vector<std::string>& AEnvironment) const;
    // Takes over a lock passed on by the program that ran this one: true when the variable
    // names a descriptor open on AFile that holds its lock. The variable is removed either way.
    bool TakeOver(const std::string& AFile);

    TInstanceLock() = default;
    ~TInstanceLock() { Unlock(); }
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

private:
    int fFd = -1;
};

} // namespace kv

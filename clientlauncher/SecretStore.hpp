#pragma once
// Where saved passwords are kept: the desktop's secret store (the Secret Service of the session
// bus, through libsecret) when one answers, so they never lie in a file; else conn.conf (0600).
#include <memory>
#include <optional>
#include <string>

namespace kv {

class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    // Each raises an Exception naming the store's reason when it fails.
    virtual void Store(const std::string& AKey, const std::string& ASecret) = 0;
    virtual std::optional<std::string> Lookup(const std::string& AKey) = 0;
    virtual void Clear(const std::string& AKey) = 0;
};

// The desktop's store, or null when none runs: no session bus, libsecret not installed (it is
// loaded at run time, never required), or no Secret Service on the bus. Asked once per process.
ISecretStore* DesktopSecretStore();

} // namespace kv

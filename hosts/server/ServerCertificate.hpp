#pragma once
// The installation's own TLS certificate: made at the first start when the operator names none
// in KvMainServer.conf (and AllowPlain is not set), so the server never listens in the clear by
// default. Clients pin its fingerprint or take the certificate file as their CA file.
#include <filesystem>
#include <string>

namespace kv {

inline constexpr const char* kOwnCertificateFile = "KvMainServer.crt";
inline constexpr const char* kOwnPrivateKeyFile = "KvMainServer.key";

// Makes the certificate and its key (mode 0600) when either is missing, for this machine's names
// and AListenAddress; answers the log line naming the certificate and its fingerprint.
std::string EnsureOwnCertificate(const std::filesystem::path& ACertFile, const std::filesystem::path& AKeyFile,
                                 const std::string& AListenAddress);

} // namespace kv

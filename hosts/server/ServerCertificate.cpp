/*
 * Makes the installation's own self-signed certificate and key when either file is missing, then
 * reports the certificate's SHA-256 fingerprint whether it was just made or already there.
 */
#include "ServerCertificate.hpp"

#include <unistd.h>

#include <climits>
#include <vector>

#include "remote/TlsCertificate.hpp"

namespace kv {

namespace fs = std::filesystem;

std::string EnsureOwnCertificate(const fs::path& ACertFile, const fs::path& AKeyFile, const std::string& AListenAddress) {
    std::string made;
    if (!fs::exists(ACertFile) || !fs::exists(AKeyFile)) {
        std::vector<std::string> names;
        char host[HOST_NAME_MAX + 1] = {};
        // gethostname is given one byte less than the buffer, so the zeroed last byte always ends
        // the name; an empty name or "localhost" is skipped, since "localhost" is added next.
        if (::gethostname(host, sizeof host - 1) == 0 && *host && std::string(host) != "localhost") names.push_back(host);
        for (std::string n : {"localhost", "127.0.0.1", "::1"}) names.push_back(n);
        // Wildcard addresses name no host and the loopback ones are already listed, so only a
        // specific listen address is added.
        if (AListenAddress != "0.0.0.0" && AListenAddress != "::" && AListenAddress != "127.0.0.1" && AListenAddress != "::1")
            names.push_back(AListenAddress);
        MakeSelfSignedCertificate(ACertFile.string(), AKeyFile.string(), names);
        made = "criado ";
    }
    return "Certificado TLS " + made + ACertFile.string() + ": SHA-256 " + CertificateFingerprint(ACertFile.string());
}

} // namespace kv

#pragma once
// The server's certificate as clients know it: its SHA-256 fingerprint, which a client pins on
// first contact when no CA file vouches for the server, and the self-signed certificate an
// installation makes itself when the operator gives none.
#include <string>
#include <vector>

#include "base/KvException.hpp"
#include "remote/RemoteApi.hpp"

namespace kv {

// SHA-256 of a certificate's DER form as "AB:CD:…" (95 characters). Raises naming the file.
KV_REMOTE_API std::string CertificateFingerprint(const std::string& APemFile);
// Whether two fingerprints are the same, whatever their case and separators; never for empty ones.
KV_REMOTE_API bool SameFingerprint(const std::string& A, const std::string& B);

// A self-signed certificate (P-256, ten years) naming ANames (host names and IP addresses; the
// first is the subject) and its private key, written with mode 0600. Raises naming the file.
KV_REMOTE_API void MakeSelfSignedCertificate(const std::string& ACertFile, const std::string& AKeyFile,
                                             const std::vector<std::string>& ANames);

// Connect refused the server's certificate: its fingerprint is not the one pinned for the server
// (Pinned empty: the first contact, which the user may accept by pinning Seen).
class KV_REMOTE_API EServerCertificate : public Exception {
public:
    EServerCertificate(const std::string& AServer, std::string ASeen, std::string APinned);
    const std::string& Seen() const { return fSeen; }
    const std::string& Pinned() const { return fPinned; }

private:
    std::string fSeen, fPinned;
};

} // namespace kv

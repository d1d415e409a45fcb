#pragma once
// Internal to KvRemote: the fingerprint of a certificate OpenSSL holds (TlsCertificate.hpp's form).
#include <openssl/types.h>

#include <string>

namespace kv {

std::string X509Fingerprint(X509* ACert);

} // namespace kv

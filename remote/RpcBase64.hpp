#pragma once
// Blobs travel in remote calls as base64 text (RFC 4648, padded).
#include <string>
#include <string_view>

#include "remote/RemoteApi.hpp"

namespace kv {

KV_REMOTE_API std::string RpcBase64Encode(std::string_view Bytes);
// Raises "Base64 inválido" for text that is not base64 (blanks and line breaks are skipped).
KV_REMOTE_API std::string RpcBase64Decode(std::string_view Text);

} // namespace kv

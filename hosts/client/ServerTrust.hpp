#pragma once
// How the client program trusts its server: the CA file or fingerprint it was given (the client
// launcher hands over what its login established), else the fingerprint the user accepted before
// (KvMainClient.ini, section [Servidores], "host:port=fingerprint"), else the user is asked at
// the first contact, before any password is sent.
#include <string>

#include "remote/RpcClient.hpp"

class QWidget;

namespace kv {

class TIniFile;

inline constexpr const char* kTrustedServersSection = "Servidores";

// Completes ASettings' trust. False when the server could not be asked, the certificate was
// refused or the user declined: ARefusal then says why (empty when the user declined). The
// settings file is written only when the user accepts a new fingerprint.
bool TrustServer(TRpcClientSettings& ASettings, TIniFile& ASettingsFile, QWidget* AParent, std::string& ARefusal);

} // namespace kv

/*
 * Keeps one server per test program in a function-local static, started on the first call, and
 * makes administrator sessions on it.
 */
#include "ClientServer.hpp"

namespace kvtest {

TMainServerProcess& ClientServer() {
    static TMainServerProcess server({}, {}, {"libBaseModuleRes.so", "CadastrosServer.so", "KvClientTestModule.so"});
    return server;
}

std::shared_ptr<kv::TSessionWorker> AdminSession() {
    // Each call makes a new session object from the server's client settings.
    auto s = ClientServer().ClientSettings();
    return std::make_shared<kv::TSessionWorker>(
        s, kv::TSessionLogin{TMainServerProcess::kAdmin, TMainServerProcess::kAdminPassword, "", ""});
}

} // namespace kvtest

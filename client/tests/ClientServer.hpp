#pragma once
// The real KvMainServer with the sample module and the client test module, started once for a
// test program, and sessions logged in to it.
#include <memory>

#include "MainServerProcess.hpp"
#include "proxy/SessionWorker.hpp"

namespace kvtest {

// The server of this test program, started on first use.
TMainServerProcess& ClientServer();
// A new session of the installation's administrator.
std::shared_ptr<kv::TSessionWorker> AdminSession();

} // namespace kvtest

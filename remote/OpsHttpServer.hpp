#pragma once
// A small HTTP listener for operators: fixed paths answered by the host (metrics, health), GET
// and HEAD only, one request per connection. Boost.Beast stays in the .cpp.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "remote/RemoteApi.hpp"

namespace kv {

struct TOpsReply {
    int Status = 200;
    std::string ContentType = "text/plain; charset=utf-8";
    std::string Body;
};

// By path ("/metrics"); a handler may block (a database check), on one of the listener's threads.
using TOpsRoutes = std::map<std::string, std::function<TOpsReply()>>;
// A line for the server's log (a failing accept, once per interval).
using TOpsLog = std::function<void(const std::string&)>;

class KV_REMOTE_API TOpsHttpServer {
public:
    static constexpr int kThreads = 2;   // a slow check leaves the other thread to the rest
    static constexpr std::size_t kMaxHeader = 8 * 1024;
    static constexpr int kTimeoutSeconds = 10;   // to read a request and write its answer

    // Listens at once; raises an Exception naming the address when that fails. Port 0 picks one.
    TOpsHttpServer(const std::string& AAddress, std::uint16_t APort, TOpsRoutes ARoutes, TOpsLog ALog = {});
    // Stops listening and waits for the requests being answered.
    ~TOpsHttpServer();
    TOpsHttpServer(const TOpsHttpServer&) = delete;
    TOpsHttpServer& operator=(const TOpsHttpServer&) = delete;

    std::uint16_t Port() const;

    struct Impl;

private:
    std::unique_ptr<Impl> fImpl;
};

} // namespace kv

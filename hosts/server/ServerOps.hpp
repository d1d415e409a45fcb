#pragma once
// The server's endpoints for operators, on a port of their own: /metrics (the Prometheus text
// format), /healthz (the process serves) and /readyz (the installation's database answers a
// trivial query within the timeout), for watchdogs and load balancers.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "remote/OpsHttpServer.hpp"
#include "remote/RpcServer.hpp"

namespace kv {

// Safe to use from several threads; the readiness checks run one at a time.
class TServerOps {
public:
    // Listens at once on AAddress:APort (0 picks a port); raises when it cannot.
    // A failed readiness check goes to ALog with its reason; the answer does not carry it (it may
    // name the database's path).
    TServerOps(const std::string& AAddress, std::uint16_t APort, std::chrono::milliseconds AReadyTimeout,
               const TRpcServer& ARpc, std::function<void(const std::string&)> ALog);
    // Stops listening, then waits for a readiness check still waiting on the database.
    ~TServerOps();
    TServerOps(const TServerOps&) = delete;
    TServerOps& operator=(const TServerOps&) = delete;

    std::uint16_t Port() const { return fHttp->Port(); }

private:
    TOpsReply Metrics() const;
    TOpsReply Ready();

    const TRpcServer& fRpc;
    std::chrono::milliseconds fReadyTimeout;
    std::function<void(const std::string&)> fLog;

    // The check running or last run. A check the database leaves waiting is not repeated until
    // it ends: the next requests answer not ready at once.
    std::mutex fCheckMutex;
    std::condition_variable fCheckDone;
    std::thread fCheck;
    bool fChecking = false;
    std::string fCheckError;   // of the last check ended; empty: ready

    std::unique_ptr<TOpsHttpServer> fHttp;   // last: stops before what its handlers use
};

} // namespace kv

#pragma once
// One logged-in session with the application server, served by a thread of its own: calls queue
// up and run one at a time, in order, so a call never overtakes or overlaps another on the
// session. Nothing here touches the window system.
//
// Thread safety: Post, Cancel and Drop may be called from any thread; jobs run on the worker.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "remote/RpcClient.hpp"

namespace kv {

// The login values of a session. The password stays in memory only, to log in again after the
// session was dropped.
struct TSessionLogin {
    std::string User;
    std::string Password;
    std::string CustomerID;
    std::string CustomerPwd;
};

class TSessionWorker {
public:
    // A job runs on the worker with the connected, logged-in client; a job that cannot get one
    // receives the failure instead (through its second argument). A job must not hold the last
    // reference to the worker itself.
    using TJob = std::function<void(TRpcClient* Client, std::exception_ptr ConnectFailure)>;

    TSessionWorker(TRpcClientSettings ASettings, TSessionLogin ALogin);
    // Drops a running call and waits for the worker.
    ~TSessionWorker();
    TSessionWorker(const TSessionWorker&) = delete;
    TSessionWorker& operator=(const TSessionWorker&) = delete;

    void Post(TJob AJob);
    // Asks the server to abandon the running call; it answers with the silent abort.
    void Cancel();
    // Closes the session under a running call that does not end: the call fails at once and the
    // worker logs in again before the next job.
    void Drop();

    const TSessionLogin& Login() const { return fLogin; }
    const TRpcClientSettings& Settings() const { return fSettings; }
    // How many times the session was logged in (the first login counts).
    int Logins() const;

private:
    void Run();
    void EnsureSession();

    TRpcClientSettings fSettings;
    TSessionLogin fLogin;
    std::unique_ptr<TRpcClient> fClient;   // only the worker connects and disconnects it

    mutable std::mutex fM;
    std::condition_variable fCv;
    std::deque<TJob> fJobs;
    bool fStop = false;
    bool fRunningJob = false;
    bool fDropped = false;
    int fLogins = 0;
    std::thread fThread;
};

} // namespace kv

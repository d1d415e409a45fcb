/*
 * One thread runs Run for the worker's whole life. It takes jobs in order from a mutex-guarded
 * queue, makes sure the client is connected and logged in, and then calls each job with either the
 * client or the connection failure. fRunningJob marks a job in flight, so Cancel, Drop and the
 * destructor touch the client only then. fDropped wakes the worker to log in again without taking
 * a job.
 */
#include "proxy/SessionWorker.hpp"

namespace kv {

TSessionWorker::TSessionWorker(TRpcClientSettings ASettings, TSessionLogin ALogin)
    : fSettings(std::move(ASettings)), fLogin(std::move(ALogin)), fClient(std::make_unique<TRpcClient>(fSettings)) {
    // The thread is started in the body, after every member is built, because Run uses fClient and
    // the queue at once.
    fThread = std::thread([this] { Run(); });
}

TSessionWorker::~TSessionWorker() {
    {
        std::lock_guard l(fM);
        fStop = true;
        // Queued jobs are destroyed without being called.
        fJobs.clear();
        if (fRunningJob) fClient->Abandon();
    }
    fCv.notify_all();
    fThread.join();
}

void TSessionWorker::Post(TJob AJob) {
    {
        std::lock_guard l(fM);
        fJobs.push_back(std::move(AJob));
    }
    fCv.notify_all();
}

void TSessionWorker::Cancel() {
    std::lock_guard l(fM);
    if (fRunningJob) fClient->Cancel();
}

void TSessionWorker::Drop() {
    std::lock_guard l(fM);
    if (!fRunningJob) return;
    fDropped = true;
    fClient->Abandon();
}

int TSessionWorker::Logins() const {
    std::lock_guard l(fM);
    return fLogins;
}

void TSessionWorker::EnsureSession() {
    if (fClient->Connected()) return;
    fClient->Disconnect();
    fClient->Connect();
    fClient->Login(fLogin.User, fLogin.Password, fLogin.CustomerID, fLogin.CustomerPwd);
    std::lock_guard l(fM);
    ++fLogins;
}

void TSessionWorker::Run() {
    for (;;) {
        TJob job;
        bool dropped;
        {
            std::unique_lock l(fM);
            fCv.wait(l, [&] { return fStop || !fJobs.empty() || fDropped; });
            if (fStop) break;
            dropped = fDropped;
            fDropped = false;
            if (!dropped) {
                job = std::move(fJobs.front());
                fJobs.pop_front();
            }
        }
        std::exception_ptr failure;
        try {
            // A dropped session is logged in again at once, so the next call does not pay for it.
            EnsureSession();
        } catch (...) {
            failure = std::current_exception();
        }
        // A drop consumes no job; a failed login here is discarded and tried again before the next
        // job.
        if (dropped) continue;
        {
            std::lock_guard l(fM);
            // This stays false when the connection failed, so Cancel and Drop leave the client
            // alone while the job only handles the failure.
            fRunningJob = !failure;
        }
        try {
            job(failure ? nullptr : fClient.get(), failure);
        } catch (...) {
            // A job keeps its own failures; one that escapes must not end the program.
        }
        job = nullptr;
        {
            std::lock_guard l(fM);
            fRunningJob = false;
        }
    }
    fClient->Disconnect();
}

} // namespace kv

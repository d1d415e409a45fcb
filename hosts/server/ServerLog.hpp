#pragma once
// The application server's log file, in plain text (the time, then the message) or, for log
// shippers, one JSON object per line: time (UTC), level, session, peer, method, duration_us,
// message, each field only when the line has it. Every line reaches the file as it is written,
// and a line that cannot be written never ends the server. Safe to use from several threads.
#include <filesystem>
#include <mutex>
#include <string>

#include "remote/RpcServer.hpp"
#include "services/AppLogger.hpp"

namespace kv {

class TServerLog {
public:
    // Opens (or creates) the file and its folder; raises when that fails, before serving.
    TServerLog(const std::filesystem::path& AFile, bool AJson);
    TServerLog(const TServerLog&) = delete;
    TServerLog& operator=(const TServerLog&) = delete;

    // A lost file or folder (removed while serving) is made again; when that fails too, the
    // failure goes once to stderr and the line is dropped until the file can be written again.
    void Write(const TRpcLogRecord& ARecord);

private:
    std::string Line(const TRpcLogRecord& ARecord) const;

    bool fJson;
    std::mutex fMutex;
    TLogger fLogger;
    bool fFailureReported = false;
};

} // namespace kv

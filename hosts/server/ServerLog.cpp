#include "ServerLog.hpp"

#include <boost/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kv {

namespace {

// 2026-12-14T18:47:56.123Z
std::string UtcNow() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char buf[80];  // room for any int the compiler cannot rule out
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms));
    return buf;
}

const char* LevelName(TRpcLogRecord::TLevel ALevel) {
    switch (ALevel) {
    case TRpcLogRecord::lvWarning: return "warning";
    case TRpcLogRecord::lvError: return "error";
    default: return "info";
    }
}

} // namespace

TServerLog::TServerLog(const std::filesystem::path& AFile, bool AJson) : fJson(AJson) {
    fLogger.SetFileName(AFile.string());
    fLogger.SetDeletePreviousLogFile(false);
    fLogger.SetAddTimeInformation(!AJson);   // the JSON line carries its own
    // The logger flushes once the lines since the last flush exceed this count: 0 flushes each one.
    fLogger.SetAutoSaveLines(0);
    fLogger.Open();
}

std::string TServerLog::Line(const TRpcLogRecord& R) const {
    if (!fJson) return R.Message;
    boost::json::object o{{"time", UtcNow()}, {"level", LevelName(R.Level)}};
    if (R.Session) o["session"] = R.Session;
    if (!R.Peer.empty()) o["peer"] = R.Peer;
    if (!R.Method.empty()) o["method"] = R.Method;
    // Whole microseconds: a plain integer for every shipper (a double would print as 1.5E1).
    if (R.DurationMs >= 0) o["duration_us"] = std::int64_t(std::llround(R.DurationMs * 1000));
    o["message"] = R.Message;
    return boost::json::serialize(o);
}

void TServerLog::Write(const TRpcLogRecord& ARecord) {
    std::string ALine = Line(ARecord);
    std::lock_guard l(fMutex);
    try {
        try {
            if (fLogger.IsClosed()) fLogger.Open();
            fLogger.AppendToLog(ALine);
        } catch (const std::exception&) {
            // The line went to a file that is gone (its reopening failed): open the file again,
            // making its folder, and write the line there.
            fLogger.Close();
            fLogger.Open();
            fLogger.AppendToLog(ALine);
        }
        fFailureReported = false;
    } catch (const std::exception& e) {
        fLogger.Close();
        if (!fFailureReported)
            std::fprintf(stderr, "KvMainServer: log não gravado, o servidor segue sem ele até que possa ser gravado: %s\n",
                         e.what());
        fFailureReported = true;
    }
}

} // namespace kv

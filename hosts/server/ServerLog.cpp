#include "ServerLog.hpp"

#include <cstdio>

namespace kv {

TServerLog::TServerLog(const std::filesystem::path& AFile) {
    fLogger.SetFileName(AFile.string());
    fLogger.SetDeletePreviousLogFile(false);
    fLogger.SetAddTimeInformation(true);
    // The logger flushes once the lines since the last flush exceed this count: 0 flushes each one.
    fLogger.SetAutoSaveLines(0);
    fLogger.Open();
}

void TServerLog::Write(const std::string& ALine) {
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

#pragma once
// What this process asks of Firebird, counted for the server's metrics page: attachments open
// now, statements run and the time the engine took to run them (a cursor's fetches excluded).
// Lock-free; safe from any thread.
#include <chrono>
#include <cstdint>

namespace kv::db {

struct TFbStats {
    std::int64_t Attachments = 0;
    std::uint64_t Statements = 0;
    double StatementSeconds = 0;
};

TFbStats FbStats();

// Kept by FbConnection.cpp.
void FbAttachmentOpened();
void FbAttachmentClosed();

// Counts one statement run from its construction to its end.
class TFbStatementTimer {
public:
    TFbStatementTimer() : fStart(std::chrono::steady_clock::now()) {}
    ~TFbStatementTimer();
    TFbStatementTimer(const TFbStatementTimer&) = delete;
    TFbStatementTimer& operator=(const TFbStatementTimer&) = delete;

private:
    std::chrono::steady_clock::time_point fStart;
};

} // namespace kv::db

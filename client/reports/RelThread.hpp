#pragma once
// The worker of one report frame's build: lays the report out off the GUI thread and answers on
// it with the pages or the failure's message. Destroying it (or Cancel) stops the layout; a
// stopped build answers nothing. GUI thread only.
#include <QString>

#include "reports/Report.hpp"

namespace kv {

class TRelThread {
public:
    using TDone = std::function<void(std::shared_ptr<const report::TPreparedReport> APages, const QString& AError)>;
    TRelThread(std::shared_ptr<const report::TReport> AReport, QObject* AContext, TDone ADone);
    ~TRelThread() { Cancel(); }
    TRelThread(const TRelThread&) = delete;
    TRelThread& operator=(const TRelThread&) = delete;

    void Cancel();
    bool Running() const { return *fRunning; }
    // The message of the failure the build ended with; empty while running or after success.
    const QString& Error() const { return *fError; }

private:
    std::shared_ptr<std::atomic<bool>> fCancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<bool> fRunning = std::make_shared<bool>(true);
    std::shared_ptr<QString> fError = std::make_shared<QString>();
};

} // namespace kv

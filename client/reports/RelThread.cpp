/*
 * The constructor hands the shared cancel, running and error cells to the completion callback. The
 * callback then writes into storage that stays alive after this object is gone, and it checks the
 * cancel flag before answering.
 */
#include "reports/RelThread.hpp"

#include "base/KvException.hpp"

namespace kv {

TRelThread::TRelThread(std::shared_ptr<const report::TReport> AReport, QObject* AContext, TDone ADone) {
    auto cancel = fCancel;
    auto running = fRunning;
    auto error = fError;
    report::PrepareAsync(std::move(AReport), AContext, cancel, {},
                         [cancel, running, error, ADone](std::shared_ptr<const report::TPreparedReport> APages, std::exception_ptr AFailure) {
                             *running = false;
                             // Running is cleared even for a cancelled build; only the answer is
                             // suppressed.
                             if (*cancel) return;
                             if (AFailure) {
                                 try {
                                     std::rethrow_exception(AFailure);
                                 } catch (const std::exception& e) {
                                     *error = QString::fromUtf8(e.what());
                                 }
                             }
                             ADone(std::move(APages), *error);
                         });
}

void TRelThread::Cancel() { *fCancel = true; }

} // namespace kv

#include "reports/Report.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace kv::report {

void PrepareAsync(std::shared_ptr<const TReport> AReport, QObject* AContext, std::shared_ptr<std::atomic<bool>> ACancel,
                  std::function<void(int)> AProgress, TPreparedDone ADone) {
    // The answers go through the application object, which outlives every window, and are
    // dropped there when the context is gone: the context is never touched off its thread.
    QPointer<QObject> context = AContext;
    // The font table is shared with the GUI thread: the substitution is made here, before any worker.
    RegisterReportFonts();
    QThreadPool::globalInstance()->start([AReport, context, ACancel, AProgress, ADone] {
        TLayoutControl control;
        control.Cancel = ACancel;
        if (AProgress)
            control.Progress = [context, AProgress](int APercent) {
                QMetaObject::invokeMethod(
                    qApp, [context, AProgress, APercent] { if (context) AProgress(APercent); }, Qt::QueuedConnection);
            };
        std::shared_ptr<const TPreparedReport> pages;
        std::exception_ptr failure;
        try {
            pages = AReport->Prepare(control);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            qApp, [context, ADone, pages, failure] { if (context) ADone(pages, failure); }, Qt::QueuedConnection);
    });
}

} // namespace kv::report

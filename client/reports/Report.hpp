#pragma once
// A report to prepare: its template (styles already applied), variables and datasets. Preparing
// works on the report's own copies, so one report's build never sees another's values and the
// GUI may change its report while a worker lays out the last one.
#include <QObject>
#include <exception>

#include "reports/ReportLayout.hpp"

namespace kv::report {

struct TReport {
    TReportTemplate Template;
    TReportVariables Variables;
    TReportDatasets Datasets;

    // On the calling thread.
    std::shared_ptr<const TPreparedReport> Prepare(const TLayoutControl& AControl = {}) const {
        return LayoutReport(Template, Variables, Datasets, AControl);
    }
};

using TPreparedDone = std::function<void(std::shared_ptr<const TPreparedReport>, std::exception_ptr)>;

// Lays AReport out on a worker thread. AProgress and ADone run on the GUI thread (AContext's), and
// not at all once AContext is destroyed; a cancelled build ends in ADone with EAbort.
void PrepareAsync(std::shared_ptr<const TReport> AReport, QObject* AContext, std::shared_ptr<std::atomic<bool>> ACancel,
                  std::function<void(int)> AProgress, TPreparedDone ADone);

} // namespace kv::report

/*
 * Wraps a task's DoExecute, turning any raise into an entry of Errors plus the result -1. It also
 * adapts the updater's progress callback so its texts and percents reach the view.
 */
#include "main/TaskExecutor.hpp"

#include "base/KvException.hpp"

namespace kv {

int TTaskExecutor::Execute() {
    try {
        DoExecute();
        return 0;
    } catch (const EAbort&) {
        Errors.push_back("Cancelado pelo usuário");
    } catch (const std::exception& e) {
        Errors.push_back(e.what());
    }
    // Errors.back() is the message just pushed, so only this failure is shown.
    fProgressForm.SetSubTitle(Errors.back());
    return -1;
}

TOnProgressProc TTaskExecutor::ProgressSink() {
    return [this](std::string_view AText, int ACode, bool& AAbort) {
        // A code outside -2, -1 and 0..100 changes nothing in the view, but every call still
        // refreshes AAbort.
        if (ACode == kProgressHeadline) fProgressForm.SetTitle(std::string(AText));
        else if (ACode == kProgressDetail) fProgressForm.SetSubTitle(std::string(AText));
        else if (ACode >= 0 && ACode <= 100) fProgressForm.SetPercent(ACode);
        AAbort = fProgressForm.Aborted();
    };
}

} // namespace kv

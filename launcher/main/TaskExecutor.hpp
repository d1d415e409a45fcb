#pragma once
// The launcher's work as tasks that report to a progress view: the splash window or,
// headless, the console. A view is called from the worker thread; a window marshals
// each call to its own thread and answers only once it is shown, so the worker waits
// (and pauses) while the user is asked whether to cancel.
#include <string>
#include <vector>

#include "dataobjects/ProgressProc.hpp"

namespace kv {

class IProgressView {
public:
    virtual ~IProgressView() = default;
    virtual void SetTitle(const std::string& AText) = 0;
    virtual void SetSubTitle(const std::string& AText) = 0;
    virtual void SetPercent(int AValue) = 0;
    // The user asked to cancel.
    virtual bool Aborted() const = 0;
};

class TTaskExecutor {
public:
    explicit TTaskExecutor(IProgressView& AProgressForm) : fProgressForm(AProgressForm) {}
    virtual ~TTaskExecutor() = default;

    // 0 when DoExecute succeeded; -1 when it raised: the message is shown as the
    // subtitle and kept in Errors. A cancel (EAbort) is -1 with "Cancelado".
    int Execute();
    // Code -2 sets the title, -1 the subtitle, 0..100 the percent; abort answers the view's Aborted.
    TOnProgressProc ProgressSink();

    bool TestMode = false;
    std::string SystemInfoFilename;
    std::vector<std::string> Errors;

protected:
    virtual void DoExecute() = 0;
    IProgressView& fProgressForm;
};

} // namespace kv

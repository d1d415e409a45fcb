#pragma once
// A page of the main window: a borderless form the main window embeds and switches, registered
// with the application context while it lives, showing one page frame at a time. The frame is
// chosen by the action the user triggered; a frame that cannot be made shows as an error page.
// GUI thread only.
#include <QPointer>
#include <functional>

#include "context/AppContext.hpp"
#include "forms/uKvForm.hpp"
#include "forms/uPaginaFrame.hpp"

class QAction;

namespace kv {

class TPaginaForm : public TKvForm, public IAppContextClient {
public:
    // Registers the page with the context (none: the page stands alone). Frames fill the page
    // above whatever a descendant adds to its layout.
    explicit TPaginaForm(QWidget* AOwner = nullptr, TCustomAppContext* AContext = nullptr);
    // Leaves the context before the page goes.
    ~TPaginaForm() override;
    std::string ClassName() const override { return "TPaginaForm"; }

    TPaginaFrame* CurrentFrame() const { return fCurrentFrame; }
    // The current action, or the default one when none is set (it becomes current).
    QAction* GetCurrentAction();
    virtual void SetCurrentAction(QAction* AValue) { fCurrentAction = AValue; }
    void SetDefaultAction(QAction* AValue) { fDefaultAction = AValue; }

    // Shows a frame of the class: the frame shown is refreshed (action 5) when it is of that
    // class, otherwise replaced; a failure shows as the error page.
    virtual void NewFrame(TPaginaFrameClass AFrameClass, TClientAdapter* AAdapter = nullptr);
    // Descendants map a requested class to the one shown.
    virtual TPaginaFrameClass GetPaginaFrameClass(TPaginaFrameClass AFrameClass) { return AFrameClass; }
    std::function<void(TPaginaFrame*)> OnNewFrame;

    // IAppContextClient
    void UpdateContext(int AIdContext) override;
    void SetVisibility(bool AValue) override;
    void ExecAction(int ActionID) override;
    void UpdateActionsStates() override;
    PClientInfo GetClientInfo() override { return &fClientInfo; }

protected:
    TPaginaFrame* CreateFrame(TPaginaFrameClass AFrameClass);
    void CreateErrorFrame(const QString& AText);
    QAction* fDefaultAction = nullptr;

private:
    void SetFrame(TPaginaFrame* AFrame);

    TPaginaFrame* fCurrentFrame = nullptr;
    TPaginaFrameClass fCurrentClass = nullptr;   // made the frame shown: the same class is refreshed
    TClientInfo fClientInfo;
    QPointer<QWidget> fFocus;
    QPointer<QAction> fCurrentAction;
    QPointer<TCustomAppContext> fContext;
};

} // namespace kv

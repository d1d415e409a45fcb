/*
 * Embeds a page as a plain child widget that shows one frame at a time and is registered with the
 * app context for its lifetime. NewFrame resolves the class and reuses the current frame when the
 * class matches. Otherwise it deletes the frame, builds the new one on top of the layout with the
 * settings file and action caption, sets its adapter and sends ActionShown. Failures other than
 * EAbort become an error frame.
 */
#include "forms/uPaginaForm.hpp"

#include <QAction>
#include <QApplication>
#include <QVBoxLayout>

#include "base/KvException.hpp"
#include "forms/uBlockFrame.hpp"

namespace kv {

TPaginaForm::TPaginaForm(QWidget* AOwner, TCustomAppContext* AContext) : TKvForm(AOwner), fContext(AContext) {
    // Qt::Widget makes the dialog an embedded child rather than a top-level window.
    setWindowFlags(Qt::Widget);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    resize(570, 308);
    if (fContext) fContext->RegisterClient(this);
}

TPaginaForm::~TPaginaForm() {
    if (fContext) fContext->UnregisterClient(this);
}

QAction* TPaginaForm::GetCurrentAction() {
    // Falls back to the default action when none is current; both may be null.
    if (!fCurrentAction) fCurrentAction = fDefaultAction;
    return fCurrentAction;
}

TPaginaFrame* TPaginaForm::CreateFrame(TPaginaFrameClass AFrameClass) {
    TPaginaFrame* frame = AFrameClass(this);
    // The frame fills the page above anything the page itself shows.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, frame, 1);
    frame->SetIniFile(IniFile());
    QAction* a = GetCurrentAction();
    // Mnemonic ampersands are stripped: "&Lista" becomes "Lista".
    frame->SetCaption(a ? a->text().remove(u'&').toStdString() : std::string());
    return frame;
}

void TPaginaForm::SetFrame(TPaginaFrame* AFrame) {
    if (fCurrentFrame) {
        layout()->removeWidget(fCurrentFrame);
        delete fCurrentFrame;
    }
    fCurrentFrame = AFrame;
}

void TPaginaForm::CreateErrorFrame(const QString& AText) {
    try {
        SetFrame(nullptr);
    } catch (...) {
    }
    // The class is cleared before building, so a throw from CreateFrame leaves no class paired
    // with a missing frame.
    fCurrentClass = nullptr;
    auto* error = static_cast<TErrorFrame*>(CreateFrame(&MakePaginaFrame<TErrorFrame>));
    fCurrentFrame = error;
    fCurrentClass = &MakePaginaFrame<TErrorFrame>;
    error->SetMessage(AText.toStdString());
}

void TPaginaForm::NewFrame(TPaginaFrameClass AFrameClass, TClientAdapter* AAdapter) {
    try {
        TPaginaFrameClass c = GetPaginaFrameClass(AFrameClass);
        if (!c) throw Exception("Frame não atribuído");
        // The same class again only re-sends ActionShown to the existing frame.
        if (fCurrentFrame && fCurrentClass == c) {
            fCurrentFrame->ExecAction(TPaginaFrame::ActionShown);
            return;
        }
        SetFrame(nullptr);
        fCurrentClass = nullptr;
        fCurrentFrame = CreateFrame(c);
        fCurrentClass = c;
        fCurrentFrame->SetAdapter(AAdapter ? AAdapter : GetAdapter());
        fCurrentFrame->ExecAction(TPaginaFrame::ActionShown);
        if (OnNewFrame) OnNewFrame(fCurrentFrame);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        CreateErrorFrame(QString::fromUtf8(e.what()));
    }
}

void TPaginaForm::UpdateContext(int) {
    if (QAction* a = GetCurrentAction()) a->trigger();
}

void TPaginaForm::SetVisibility(bool AValue) {
    try {
        if (AValue) {
            show();
            if (fFocus && isAncestorOf(fFocus)) fFocus->setFocus();
            return;
        }
        QWidget* focused = QApplication::focusWidget();
        TPaginaForm* page = nullptr;
        // Walks up from the focused widget to the nearest page: focus in this page is remembered,
        // focus in another page forgets it, and focus outside any page keeps the old value.
        for (QWidget* w = focused; w && !page; w = w->parentWidget()) page = dynamic_cast<TPaginaForm*>(w);
        if (page) fFocus = page == this ? focused : nullptr;
        hide();
    } catch (...) {
    }
}

void TPaginaForm::ExecAction(int ActionID) {
    if (fCurrentFrame) fCurrentFrame->ExecAction(ActionID);
}

void TPaginaForm::UpdateActionsStates() {
    if (fCurrentFrame) fCurrentFrame->UpdateActionsStates();
}

} // namespace kv

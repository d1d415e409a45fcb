#pragma once
// The borderless window a popup button opens just below its edit. While AutoHide is set it is a
// Qt popup (a click elsewhere closes it); otherwise a frameless tool window that stays. Closing
// hides it (or frees it with FreeOnClose) and stores its place in its settings file. Keys go to
// OnKeyDown first. GUI thread only.
#include <QLineEdit>
#include <QPointer>
#include <functional>

#include "forms/uKvForm.hpp"



namespace kv {

class TfrmPopupN : public TKvPersistentForm {
public:
    explicit TfrmPopupN(QWidget* AParent = nullptr);
    std::string ClassName() const override { return "TfrmPopupN"; }

    QLineEdit* Control() const { return fControl; }
    // Takes the edit and moves under it at once.
    void SetControl(QLineEdit* AValue);
    bool Resizeable() const { return fResizeable; }
    void SetResizeable(bool AValue);
    bool AlignLeft() const { return fAlignLeft; }
    void SetAlignLeft(bool AValue) { fAlignLeft = AValue; }
    bool FreeOnClose() const { return fFreeOnClose; }
    void SetFreeOnClose(bool AValue);
    bool AutoHide() const { return fAutoHide; }
    void SetAutoHide(bool AValue);

    // Under the control (left edges aligned), or at the cursor without one (its left edge there
    // with AlignLeft, else its right edge); always inside the screen.
    void AdjustPosition();

    // True when the key was handled.
    std::function<bool(QKeyEvent*)> OnKeyDown;
    std::function<void()> OnClose;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void ApplyFlags();

    QPointer<QLineEdit> fControl;
    bool fResizeable = false;
    bool fAlignLeft = false;
    bool fFreeOnClose = true;
    bool fAutoHide = true;
    bool fChangingFlags = false;
    QWidget* fSizeGrip = nullptr;
};

} // namespace kv

/*
 * Base window for the popups. AutoHide chooses the window flags, and ApplyFlags reapplies them
 * while fChangingFlags is set, so the hide Qt performs during the change is not taken for a close.
 * Each show places the window below its edit or at the cursor, kept on screen. Each real hide
 * stores the settings and calls OnClose.
 */
#include "widgets/uPopupFormN.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QSizeGrip>

namespace kv {

TfrmPopupN::TfrmPopupN(QWidget* AParent) : TKvPersistentForm(AParent) {
    // fFreeOnClose starts true, so by default a closed popup deletes itself.
    setAttribute(Qt::WA_DeleteOnClose, fFreeOnClose);
    ApplyFlags();
}

// Changing the flags hides a shown window for a moment: that is no close.
void TfrmPopupN::ApplyFlags() {
    bool shown = isVisible();
    fChangingFlags = true;
    setWindowFlags(fAutoHide ? Qt::Popup : (Qt::Tool | Qt::FramelessWindowHint));
    // Qt hides a visible widget when its flags change; showing it again keeps it on screen.
    if (shown) show();
    fChangingFlags = false;
}

void TfrmPopupN::SetAutoHide(bool AValue) {
    if (fAutoHide == AValue) return;
    fAutoHide = AValue;
    ApplyFlags();
}

void TfrmPopupN::SetFreeOnClose(bool AValue) {
    fFreeOnClose = AValue;
    setAttribute(Qt::WA_DeleteOnClose, AValue);
}

void TfrmPopupN::SetResizeable(bool AValue) {
    fResizeable = AValue;
    if (AValue && !fSizeGrip) {
        fSizeGrip = new QSizeGrip(this);
        // The grip is created on first enabling; later changes only show or hide it.
        fSizeGrip->resize(fSizeGrip->sizeHint());
    }
    if (fSizeGrip) fSizeGrip->setVisible(AValue);
}

void TfrmPopupN::SetControl(QLineEdit* AValue) {
    fControl = AValue;
    AdjustPosition();
}

void TfrmPopupN::AdjustPosition() {
    QPoint at;
    // A control that is its own window has no place below it to align to, so the cursor is used
    // instead.
    if (fControl && fControl->window() != fControl) {
        at = fControl->mapToGlobal(QPoint(0, fControl->height()));
    } else {
        at = QCursor::pos();
        if (!fAlignLeft) at.rx() -= width();
    }
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect avail = screen->availableGeometry();
        // Keeps the whole width on screen. Example: for a usable area of x 0 to 1919 and a width
        // of 300, x 1800 becomes 1620.
        at.setX(qBound(avail.left(), at.x(), avail.right() + 1 - width()));
        // No room below the edit: open above it.
        if (at.y() + height() > avail.bottom() + 1 && fControl)
            at.setY(fControl->mapToGlobal(QPoint(0, 0)).y() - height());
        // The final clamp also covers the case where there is no room above either.
        at.setY(qBound(avail.top(), at.y(), avail.bottom() + 1 - height()));
    }
    move(at);
}

void TfrmPopupN::showEvent(QShowEvent* AEvent) {
    TKvPersistentForm::showEvent(AEvent);
    AdjustPosition();
}

void TfrmPopupN::resizeEvent(QResizeEvent* AEvent) {
    TKvPersistentForm::resizeEvent(AEvent);
    // Keeps the grip in the bottom-right corner at every size.
    if (fSizeGrip) fSizeGrip->move(width() - fSizeGrip->width(), height() - fSizeGrip->height());
}

void TfrmPopupN::hideEvent(QHideEvent* AEvent) {
    TKvPersistentForm::hideEvent(AEvent);
    if (fChangingFlags) return;
    store(IniFile());
    if (OnClose) OnClose();
}

void TfrmPopupN::keyPressEvent(QKeyEvent* AEvent) {
    // A true result from OnKeyDown consumes the key; otherwise the base class handles it.
    if (OnKeyDown && OnKeyDown(AEvent)) return;
    TKvPersistentForm::keyPressEvent(AEvent);
}

} // namespace kv

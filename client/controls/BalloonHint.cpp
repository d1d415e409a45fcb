/*
 * Builds a frameless, tooltip-coloured frame with a bold title above selectable text, plus a
 * single-shot timer wired to hide it. ShowAt fills both labels, sizes and places the frame, then
 * restarts the timer, so each call gets the full timeout.
 */
#include "controls/BalloonHint.hpp"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace kv {

TBalloonHint::TBalloonHint(QWidget* AOwner, int AHideAfterMs)
    : QFrame(AOwner, Qt::ToolTip | Qt::FramelessWindowHint), fTitle(new QLabel(this)), fText(new QLabel(this)),
      fTimer(new QTimer(this)) {
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    QFont bold = fTitle->font();
    bold.setBold(true);
    fTitle->setFont(bold);
    fText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(8, 6, 8, 6);
    l->addWidget(fTitle);
    l->addWidget(fText);
    fTimer->setSingleShot(true);
    fTimer->setInterval(AHideAfterMs);
    connect(fTimer, &QTimer::timeout, this, &QWidget::hide);
}

void TBalloonHint::ShowAt(QWidget* AControl, const QString& ATitle, const QString& AText) {
    fTitle->setText(ATitle);
    fText->setText(AText);
    adjustSize();
    QPoint p = AControl->mapToGlobal(AControl->rect().center());
    QRect window = AControl->window()->frameGeometry();
    // qMax stops the upper bound from dropping below the left edge when the hint is wider than the
    // window: a window from 100 to 400 and a width of 500 give a bound of 100, so x is 100.
    p.setX(qBound(window.left(), p.x(), qMax(window.left(), window.right() - width())));
    p.setY(qBound(window.top(), p.y(), qMax(window.top(), window.bottom() - height())));
    move(p);
    show();
    raise();
    QApplication::beep();
    fTimer->start();
}

QString TBalloonHint::Title() const { return fTitle->text(); }
QString TBalloonHint::Text() const { return fText->text(); }

} // namespace kv

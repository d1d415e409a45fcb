/*
 * A timer that runs only while the widget is shown turns the arc by 30 degrees every 40 ms, a full
 * turn in 480 ms, and requests a repaint. Each paint draws a circular track in the palette's Mid
 * colour and a 100-degree arc in Highlight over it.
 */
#include "wait/WaitSpinner.hpp"

#include <QPainter>
#include <QTimer>

namespace kv {

TWaitSpinner::TWaitSpinner(QWidget* AParent) : QWidget(AParent), fTimer(new QTimer(this)) {
    fTimer->setInterval(40);
    connect(fTimer, &QTimer::timeout, this, [this] {
        fAngle = (fAngle + 30) % 360;
        update();
    });
    setMinimumSize(sizeHint());
}

void TWaitSpinner::showEvent(QShowEvent*) { fTimer->start(); }
void TWaitSpinner::hideEvent(QHideEvent*) { fTimer->stop(); }

void TWaitSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Six pixels are taken off the side so the 3-pixel pens are not clipped at the widget's edge.
    int side = qMin(width(), height()) - 6;
    QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QColor track = palette().color(QPalette::Mid);
    p.setPen(QPen(track, 3));
    p.drawEllipse(r);
    p.setPen(QPen(palette().color(QPalette::Highlight), 3, Qt::SolidLine, Qt::RoundCap));
    // Qt takes arc angles in sixteenths of a degree; using the negated angle as the start makes
    // the arc travel clockwise.
    p.drawArc(r, -fAngle * 16, 100 * 16);
}

} // namespace kv

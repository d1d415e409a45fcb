/*
 * Draws the widgets' small pictures with QPainter instead of loading image files. A helper renders
 * a 16-pixel drawing at pixel ratios 1 and 2 into one QIcon, and the calculator and calendar icons
 * are drawing lambdas passed to it. The padlock is drawn straight into a pixmap at the size and
 * ratio the caller gives, with each coordinate a fraction of that size.
 */
#include "widgets/WidgetIcons.hpp"

#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace kv {

namespace {

// One pixmap per pixel ratio of a 16-pixel picture, so a scaled screen gets a sharp one.
QIcon Drawn(const std::function<void(QPainter&)>& ADraw) {
    QIcon icon;
    // Each pixmap is 16·dpr physical pixels, but with its ratio set the painter works in 16
    // logical units, so one drawing serves both ratios.
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pm(QSize(16, 16) * dpr);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        ADraw(p);
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

QIcon CalculatorIcon() {
    return Drawn([](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(QColor(225, 225, 225));
        // The half-pixel offsets put the 1-pixel pen lines on pixel centres, so antialiasing does
        // not blur them across two pixels.
        p.drawRoundedRect(QRectF(2.5, 0.5, 11, 15), 1.5, 1.5);
        p.setBrush(QColor(170, 210, 170));
        p.drawRect(QRectF(4.5, 2.5, 7, 3));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 60));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) p.drawRect(QRectF(4.5 + c * 2.5, 7.5 + r * 2.5, 1.6, 1.6));
    });
}

QIcon CalendarIcon() {
    return Drawn([](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 12));
        p.setBrush(QColor(200, 50, 50));
        p.drawRect(QRectF(1.5, 2.5, 13, 3));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 60));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) p.drawRect(QRectF(3 + c * 3, 7 + r * 2.5, 1.6, 1.6));
    });
}

QPixmap LockPixmap(int ASize, qreal ADevicePixelRatio) {
    QPixmap pm(QSize(ASize, ASize) * ADevicePixelRatio);
    pm.setDevicePixelRatio(ADevicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    qreal s = ASize;
    p.setPen(QPen(QColor(90, 90, 90), s / 8));
    p.setBrush(Qt::NoBrush);
    // Qt angles are sixteenths of a degree, so 0 to 180·16 draws the upper half of the ellipse as
    // the shackle. The two lines carry its legs down to the body's top at 0.45.
    p.drawArc(QRectF(s * 0.28, s * 0.08, s * 0.44, s * 0.5), 0, 180 * 16);
    p.drawLine(QPointF(s * 0.28, s * 0.33), QPointF(s * 0.28, s * 0.45));
    p.drawLine(QPointF(s * 0.72, s * 0.33), QPointF(s * 0.72, s * 0.45));
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(QColor(230, 180, 40));
    p.drawRoundedRect(QRectF(s * 0.15, s * 0.45, s * 0.7, s * 0.5), s * 0.08, s * 0.08);
    return pm;
}

} // namespace kv

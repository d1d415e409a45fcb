#pragma once
// The small pictures of the widgets, drawn at the screen's pixel ratio so they stay sharp at any
// scale: the calculator and calendar buttons and the closing's lock of the date ruler.
#include <QIcon>
#include <QPixmap>

namespace kv {

QIcon CalculatorIcon();
QIcon CalendarIcon();
// A padlock ASize logical pixels square.
QPixmap LockPixmap(int ASize, qreal ADevicePixelRatio);

} // namespace kv

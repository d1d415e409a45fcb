#pragma once
// A small tip pointing at a control: a title, a text and a timeout, for errors the user must see
// without a message box. GUI thread only.
#include <QFrame>

class QLabel;
class QTimer;

namespace kv {

class TBalloonHint : public QFrame {
public:
    explicit TBalloonHint(QWidget* AOwner, int AHideAfterMs = 3000);
    // Shows at the centre of the control, kept inside the control's window, with the error beep.
    void ShowAt(QWidget* AControl, const QString& ATitle, const QString& AText);
    QString Title() const;
    QString Text() const;

private:
    QLabel* fTitle;
    QLabel* fText;
    QTimer* fTimer;
};

} // namespace kv

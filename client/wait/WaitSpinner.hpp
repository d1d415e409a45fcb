#pragma once
// The turning mark of the wait windows, drawn in the palette's highlight colour so that it is
// sharp at any scale and follows a dark palette.
#include <QWidget>

class QTimer;

namespace kv {

class TWaitSpinner : public QWidget {
public:
    explicit TWaitSpinner(QWidget* AParent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QTimer* fTimer;
    int fAngle = 0;
};

} // namespace kv

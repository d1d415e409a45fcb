/*
 * Builds the calculator's popup: a vertical layout holding a grid of keys laid out from a fixed
 * table, plus a hidden label for messages. A clicked key hands its calculator key to the owning
 * popup's Press, so this window holds no calculation state. The owner reports refusals through
 * ShowMessage and finds a key by its caption through Button.
 */
#include "widgets/uPopupCalculator.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/KvPopupButtons.hpp"

namespace kv {

namespace {

// One key: its caption, the calculator key it sends, and its grid cell with row and column spans.
struct TKeyPlace {
    const char* Caption;
    TCalcKey Key;
    int Row, Column, RowSpan, ColumnSpan;
};

// Five rows of five columns. "+" and "=" each span rows 3 and 4, and "0" spans columns 0 and 1 of
// row 4.
const TKeyPlace kKeys[] = {
    {"←", KeyBack, 0, 0, 1, 1},    {"C", KeyClear, 0, 1, 1, 1},   {"±", KeySignal, 0, 2, 1, 1},
    {"√", KeySqrt, 0, 3, 1, 1},    {"%", KeyPercent, 0, 4, 1, 1}, {"7", Key7, 1, 0, 1, 1},
    {"8", Key8, 1, 1, 1, 1},       {"9", Key9, 1, 2, 1, 1},       {"÷", KeyDiv, 1, 3, 1, 1},
    {"¹/x", KeyInv, 1, 4, 1, 1},   {"4", Key4, 2, 0, 1, 1},       {"5", Key5, 2, 1, 1, 1},
    {"6", Key6, 2, 2, 1, 1},       {"x", KeyMul, 2, 3, 1, 1},     {"-", KeySub, 2, 4, 1, 1},
    {"1", Key1, 3, 0, 1, 1},       {"2", Key2, 3, 1, 1, 1},       {"3", Key3, 3, 2, 1, 1},
    {"+", KeyAdd, 3, 3, 2, 1},     {"=", KeyEqual, 3, 4, 2, 1},   {"0", Key0, 4, 0, 1, 2},
    {",", KeySep, 4, 2, 1, 1},
};

} // namespace

TfrmPopupCalculator::TfrmPopupCalculator(TKvCalculatorPopup* AOwner) : TfrmPopupN(AOwner) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto* grid = new QGridLayout;
    grid->setSpacing(3);
    for (const TKeyPlace& k : kKeys) {
        auto* b = new QPushButton(QString::fromUtf8(k.Caption), this);
        // Stops a focused key from becoming the dialog's default button that Enter would press.
        b->setAutoDefault(false);
        // Every key gets the same minimum size: the width of the widest caption "¹/x" plus 14
        // pixels, and the line height plus 10. This keeps the grid's cells even.
        b->setMinimumSize(b->fontMetrics().horizontalAdvance("¹/x") + 14, b->fontMetrics().height() + 10);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        grid->addWidget(b, k.Row, k.Column, k.RowSpan, k.ColumnSpan);
        // The owner and the key are captured by value, so each button only forwards its own key.
        connect(b, &QPushButton::clicked, this, [AOwner, key = k.Key] { AOwner->Press(key); });
    }
    layout->addLayout(grid);
    fMessage = new QLabel(this);
    fMessage->setWordWrap(true);
    fMessage->setForegroundRole(QPalette::Link);
    fMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fMessage->hide();
    layout->addWidget(fMessage);
}

void TfrmPopupCalculator::ShowMessage(const QString& AText) {
    fMessage->setText(AText);
    fMessage->setVisible(!AText.isEmpty());
    // The window is resized to fit the label, whether it is now shown or hidden.
    adjustSize();
}

QString TfrmPopupCalculator::Message() const { return fMessage->text(); }

QPushButton* TfrmPopupCalculator::Button(const QString& ACaption) const {
    // Linear search over every child button; the first one whose caption is equal wins.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == ACaption) return b;
    return nullptr;
}

} // namespace kv

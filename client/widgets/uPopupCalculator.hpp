#pragma once
// The calculator's window: 22 keys, each carrying its calculator key, and a line for refusals.
// GUI thread only.
#include "widgets/uPopupFormN.hpp"

class QLabel;
class QPushButton;

namespace kv {

class TKvCalculatorPopup;

class TfrmPopupCalculator : public TfrmPopupN {
public:
    explicit TfrmPopupCalculator(TKvCalculatorPopup* AOwner);
    std::string ClassName() const override { return "TfrmPopupCalculator"; }

    // Empty hides the line.
    void ShowMessage(const QString& AText);
    QString Message() const;
    // The key showing ACaption ("7", "÷", "¹/x"...), none when there is no such key.
    QPushButton* Button(const QString& ACaption) const;

private:
    QLabel* fMessage;
};

} // namespace kv

#pragma once
// A date edit with its calendar and an optional clear button, as one data-aware control.
#include <QWidget>

#include "controls/KvEdits.hpp"

class QToolButton;

namespace kv {

class TKvPickCalendar : public QWidget, public TKvDataControl {
public:
    explicit TKvPickCalendar(QWidget* AParent = nullptr);

    void SetShowClearButton(bool AValue);
    TKvDateEdit* Edit() const { return fEdit; }
    // 0 when the field is empty or not a date.
    double Date() const;
    // Shows the date (empty for 0), then the change notice and OnChange.
    void SetDate(double ADate);

    TValue GetValue() const override { return TValue::FromString(HookedGet(fEdit->text().toStdString())); }
    // Written without a change notice.
    void SetValue(const TValue& AValue) override;
    bool IsReadOnly() const override { return fEdit->isReadOnly(); }

private:
    TKvDateEdit* fEdit;
    QToolButton* fClear;
};

} // namespace kv

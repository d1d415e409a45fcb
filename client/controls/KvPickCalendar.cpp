/*
 * Wraps a TKvDateEdit and a clear button, hidden until SetShowClearButton, as one data-aware
 * control, and re-raises the edit's change notices as this control's OnChange. SetValue writes the
 * text without any notice, while SetDate and the clear button go through NotifyChange.
 */
#include "controls/KvPickCalendar.hpp"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace kv {

TKvPickCalendar::TKvPickCalendar(QWidget* AParent)
    : QWidget(AParent), TKvDataControl(this), fEdit(new TKvDateEdit(this)), fClear(new QToolButton(this)) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(fEdit, 1);
    l->addWidget(fClear);
    fClear->setAutoRaise(true);
    fClear->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    fClear->setToolTip(QStringLiteral("Limpar data"));
    fClear->hide();
    setFocusProxy(fEdit);
    // SetDate(0) empties the edit and then sends the change notice.
    connect(fClear, &QToolButton::clicked, this, [this] { SetDate(0); });
    // The edit's own notices go to the form through this control.
    fEdit->OnChange = [this](QWidget*) {
        if (OnChange) OnChange(this);
    };
}

void TKvPickCalendar::SetShowClearButton(bool AValue) { fClear->setVisible(AValue); }

// An edit whose text is not a date reads as 0, the same value as a cleared one.
double TKvPickCalendar::Date() const { return fEdit->Date().value_or(0); }

void TKvPickCalendar::SetDate(double ADate) {
    fEdit->SetDate(ADate);
    NotifyChange();
}

void TKvPickCalendar::SetValue(const TValue& AValue) {
    // A float 0 is shown as an empty field. Any other value goes through ValueToStr and HookedSet
    // as text.
    if (AValue.Kind() == TTypeKind::tkFloat && AValue.AsFloat() == 0) return fEdit->setText(QString());
    fEdit->setText(QString::fromStdString(HookedSet(ValueToStr(AValue, 2))));
}

} // namespace kv

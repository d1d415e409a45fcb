#pragma once
// Popup tools for an edit: a small button beside the edit (or inside it, InnerMode) that opens a
// window just below it. Alt+Down or F4 in the edit opens it too. TKvCalculatorPopup works on the
// edit's text as a pocket calculator; TKvCalendarPopup writes the date chosen in a month
// calendar. The window lives as long as its button and is hidden, not freed, when it closes.
// GUI thread only.
#include <QDate>
#include <QToolButton>
#include <functional>

#include "widgets/Calculator.hpp"

class QAction;
class QLineEdit;

namespace kv {

class TfrmPopupN;
class TfrmPopupCalculator;
class TfrmPopupCalendar;

class TKvPopupButton : public QToolButton {
public:

    TfrmPopupN* PopupForm() const { return fPopupForm; }
    QLineEdit* Control() const;
    // Beside the edit (its left + width + 2, its top), or inside it in InnerMode.
    void SetControl(QLineEdit* AValue);
    bool InnerMode() const { return fInnerMode; }
    void SetInnerMode(bool AValue);

    // Opens the window under the edit; "Propriedade Control está nula" without an edit.
    virtual void Popup();
    // Opens the window at a screen point.
    virtual void Popup(const QPoint& APos);

    QString ControlText() const;
    void SetControlText(const QString& AText);

    // After the window closed and the edit was told its editing ended.
    std::function<void()> OnClose;

protected:
    // The window is made by the subclass, once it is constructed, and handed over here.
    explicit TKvPopupButton(QWidget* AOwner);
    void SetPopupForm(TfrmPopupN* AForm);
    // Keys pressed in the window; true when handled.
    virtual bool PopupKeyDown(QKeyEvent*) { return false; }

private:
    void Place();

    TfrmPopupN* fPopupForm = nullptr;
    bool fInnerMode = false;
    QAction* fInnerAction = nullptr;
    QAction* fOpenAction = nullptr;
};

class TKvCalculatorPopup : public TKvPopupButton {
public:
    explicit TKvCalculatorPopup(QWidget* AOwner = nullptr);
    // Applies a key to the edit's text; KeyEqual closes the window. Throws the calculator's
    // refusals ("Impossível dividir por zero") with the edit unchanged.
    void Execute(TCalcKey AKey);
    // As Execute, showing a refusal in the window instead of throwing.
    void Press(TCalcKey AKey);
    void Clear() { fCalculator.Clear(); }
    TfrmPopupCalculator* Form() const;

    // The numeric keypad's keys, Enter and Escape; KeyNone for every other key (the main row's
    // digits included).
    static TCalcKey KeyOf(int AKey, Qt::KeyboardModifiers AModifiers);

protected:
    bool PopupKeyDown(QKeyEvent* AEvent) override;

private:
    TCalculator fCalculator;
};

class TKvCalendarPopup : public TKvPopupButton {
public:
    explicit TKvCalendarPopup(QWidget* AOwner = nullptr);
    // Opens on the edit's date, or on today when the edit holds none.
    void Popup() override;
    void Popup(const QPoint& APos) override;
    // Writes the date into the edit (dd/MM/yyyy) and closes the window; a date outside the
    // range is refused.
    void Execute(const QDate& ADate);
    // The dates that may be chosen (the calendar shows no others); unbounded by default.
    void SetDateRange(const QDate& AMin, const QDate& AMax);
    TfrmPopupCalendar* Form() const;

private:
    void ShowEditDate();

    QDate fMin, fMax;
};

} // namespace kv

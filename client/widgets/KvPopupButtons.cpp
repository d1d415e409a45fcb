/*
 * Implements the popup button and its calculator and calendar variants. The base class ties a line
 * edit to a popup window. SetControl hands the edit to the window and adds the Alt+Down/F4 action
 * to it; Place puts the button beside the edit or as an action inside it; Popup focuses the edit
 * and shows the window. Every click and shortcut goes through Shown, so an exception becomes a
 * warning box. The calculator routes keypad keys from the window to a TCalculator working on the
 * edit's text. The calendar opens on the edit's date and writes the chosen date back.
 */
#include "widgets/KvPopupButtons.hpp"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>

#include "base/KvException.hpp"
#include "services/KvDateUtils.hpp"
#include "widgets/WidgetIcons.hpp"
#include "widgets/uPopupCalculator.hpp"
#include "widgets/uPopupCalendar.hpp"

namespace kv {

// ---- TKvPopupButton ----

namespace {

// A failure of a click or a key handler is shown: it cannot leave through the event loop.
template <class F>
void Shown(QWidget* AOver, F&& AAction) {
    try {
        AAction();
    } catch (const std::exception& e) {
        QMessageBox::warning(AOver, "Erro", QString::fromUtf8(e.what()));
    }
}

} // namespace

TKvPopupButton::TKvPopupButton(QWidget* AOwner) : QToolButton(AOwner) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    connect(this, &QToolButton::clicked, this, [this] { Shown(this, [this] { Popup(); }); });
}

void TKvPopupButton::SetPopupForm(TfrmPopupN* AForm) {
    fPopupForm = AForm;
    // Closing hides the window, so the button can reopen the same one.
    fPopupForm->SetFreeOnClose(false);
    fPopupForm->OnKeyDown = [this](QKeyEvent* AEvent) { return PopupKeyDown(AEvent); };
    fPopupForm->OnClose = [this] {
        // Closing counts as the end of editing: the edit emits editingFinished, and only then does
        // OnClose run.
        if (QLineEdit* edit = Control()) emit edit->editingFinished();
        if (OnClose) OnClose();
    };
}

// fPopupForm must already be set; each subclass constructor calls SetPopupForm before anything
// else.
QLineEdit* TKvPopupButton::Control() const { return fPopupForm->Control(); }

void TKvPopupButton::SetControl(QLineEdit* AValue) {
    // The actions come off the previous edit first, so that edit no longer opens this popup.
    if (QLineEdit* old = Control()) {
        if (fInnerAction) old->removeAction(fInnerAction);
        if (fOpenAction) old->removeAction(fOpenAction);
    }
    fPopupForm->SetControl(AValue);
    if (!AValue) return;
    // One open action is made and reused across edits. WidgetShortcut makes its keys work only
    // while the edit has focus.
    if (!fOpenAction) {
        fOpenAction = new QAction(this);
        fOpenAction->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Down), QKeySequence(Qt::Key_F4)});
        fOpenAction->setShortcutContext(Qt::WidgetShortcut);
        connect(fOpenAction, &QAction::triggered, this, [this] { Shown(this, [this] { Popup(); }); });
    }
    AValue->addAction(fOpenAction);
    // Place runs after the window has the new edit, so the button or inner action follows that
    // edit.
    Place();
}

void TKvPopupButton::SetInnerMode(bool AValue) {
    fInnerMode = AValue;
    Place();
}

void TKvPopupButton::Place() {
    QLineEdit* edit = Control();
    if (!edit) return;
    if (fInnerMode) {
        if (!fInnerAction) {
            fInnerAction = new QAction(icon(), toolTip(), this);
            connect(fInnerAction, &QAction::triggered, this, [this] { Shown(this, [this] { Popup(); }); });
        }
        // In inner mode the icon sits at the trailing end inside the edit, and the separate button
        // is hidden.
        edit->addAction(fInnerAction, QLineEdit::TrailingPosition);
        hide();
        return;
    }
    if (fInnerAction) edit->removeAction(fInnerAction);
    // The button is reparented to the edit's parent so the edit's geometry applies to it. For
    // example, an edit at x 10, width 100 and height 24 gets a 24×24 button at x 112.
    if (parentWidget() != edit->parentWidget()) setParent(edit->parentWidget());
    resize(edit->height(), edit->height());
    move(edit->x() + edit->width() + 2, edit->y());
    show();
}

void TKvPopupButton::Popup() {
    QLineEdit* edit = Control();
    if (!edit) throw Exception("Propriedade Control está nula");
    // The edit is focused first, so the keys and editingFinished that follow refer to it.
    edit->setFocus(Qt::PopupFocusReason);
    fPopupForm->SetControl(edit);
    fPopupForm->show();
    fPopupForm->raise();
    fPopupForm->activateWindow();
}

void TKvPopupButton::Popup(const QPoint& APos) {
    Popup();
    fPopupForm->move(APos);
}

QString TKvPopupButton::ControlText() const { return Control() ? Control()->text() : QString(); }

void TKvPopupButton::SetControlText(const QString& AText) {
    if (Control()) Control()->setText(AText);
}

// ---- TKvCalculatorPopup ----

TKvCalculatorPopup::TKvCalculatorPopup(QWidget* AOwner) : TKvPopupButton(AOwner) {
    SetPopupForm(new TfrmPopupCalculator(this));
    setIcon(CalculatorIcon());
    setToolTip("Calculadora");
}

TfrmPopupCalculator* TKvCalculatorPopup::Form() const { return static_cast<TfrmPopupCalculator*>(PopupForm()); }

void TKvCalculatorPopup::Execute(TCalcKey AKey) {
    if (AKey == KeyNone) return;
    // If the calculator throws, SetControlText is never reached and the edit keeps its text.
    SetControlText(QString::fromStdString(fCalculator.Execute(AKey, ControlText().toStdString())));
    // Equals closes the window and leaves the result in the edit.
    if (AKey == KeyEqual) PopupForm()->hide();
}

void TKvCalculatorPopup::Press(TCalcKey AKey) {
    try {
        // Any earlier refusal message is cleared before each key.
        Form()->ShowMessage({});
        Execute(AKey);
    } catch (const Exception& e) {
        Form()->ShowMessage(QString::fromStdString(e.Message()));
    }
}

TCalcKey TKvCalculatorPopup::KeyOf(int AKey, Qt::KeyboardModifiers AModifiers) {
    if (AKey == Qt::Key_Escape) return KeyClear;
    if (AKey == Qt::Key_Enter || AKey == Qt::Key_Return) return KeyEqual;
    // Apart from Escape and Enter, only keys flagged as keypad keys count, so Key_5 without
    // KeypadModifier gives KeyNone.
    if (!(AModifiers & Qt::KeypadModifier)) return KeyNone;
    if (AKey >= Qt::Key_0 && AKey <= Qt::Key_9) return TCalcKey(Key0 + (AKey - Qt::Key_0));
    switch (AKey) {
    case Qt::Key_Asterisk: return KeyMul;
    case Qt::Key_Plus: return KeyAdd;
    case Qt::Key_Minus: return KeySub;
    case Qt::Key_Slash: return KeyDiv;
    case Qt::Key_Comma:
    // The keypad's comma and period both give the separator.
    case Qt::Key_Period: return KeySep;
    default: return KeyNone;
    }
}

bool TKvCalculatorPopup::PopupKeyDown(QKeyEvent* AEvent) {
    TCalcKey key = KeyOf(AEvent->key(), AEvent->modifiers());
    // Unmapped keys return false, so they are not reported as handled.
    if (key == KeyNone) return false;
    Press(key);
    return true;
}

// ---- TKvCalendarPopup ----

TKvCalendarPopup::TKvCalendarPopup(QWidget* AOwner) : TKvPopupButton(AOwner) {
    SetPopupForm(new TfrmPopupCalendar(this));
    setIcon(CalendarIcon());
    setToolTip("Calendário");
    setAutoRaise(true);
}

TfrmPopupCalendar* TKvCalendarPopup::Form() const { return static_cast<TfrmPopupCalendar*>(PopupForm()); }

void TKvCalendarPopup::ShowEditDate() {
    // The edit's text is trimmed and read with the Brazilian format; text that is not a date opens
    // the calendar on today.
    auto date = TryStrToDate(ControlText().trimmed().toStdString(), TFormatSettings::Brazil());
    if (date) {
        TDateParts p = DecodeDate(*date);
        Form()->SetDate(QDate(p.Year, p.Month, p.Day));
    } else {
        Form()->SetDate(QDate::currentDate());
    }
}

void TKvCalendarPopup::Popup() {
    TKvPopupButton::Popup();
    // The date is set only after the base Popup has shown the window.
    ShowEditDate();
}

void TKvCalendarPopup::Popup(const QPoint& APos) {
    TKvPopupButton::Popup(APos);
    ShowEditDate();
}

void TKvCalendarPopup::SetDateRange(const QDate& AMin, const QDate& AMax) {
    fMin = AMin;
    fMax = AMax;
    // The range is also kept here so that Execute can check dates that do not come from the
    // calendar.
    Form()->SetDateRange(AMin, AMax);
}

void TKvCalendarPopup::Execute(const QDate& ADate) {
    auto text = [](const QDate& d) { return d.toString("dd/MM/yyyy").toStdString(); };
    if (!ADate.isValid()) throw Exception("Data inválida");
    // An invalid fMin or fMax leaves that side unbounded.
    if ((fMin.isValid() && ADate < fMin) || (fMax.isValid() && ADate > fMax))
        throw Exception("A data " + text(ADate) + " está fora do intervalo de " + text(fMin) + " a " + text(fMax));
    // The date is written with the same Brazilian format that ShowEditDate reads, so the next
    // popup opens on it.
    SetControlText(QString::fromStdString(DateToStr(EncodeDate(ADate.year(), ADate.month(), ADate.day()),
                                                    TFormatSettings::Brazil())));
    PopupForm()->hide();
}

} // namespace kv

// The popup calculator and calendar on a real edit: key sequences and what the edit shows after
// them, refusals shown in the window, the keypad, and the calendar's month, keys and choice.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextCharFormat>
#include <QToolButton>
#include <sstream>

#include "base/KvException.hpp"
#include "widgets/KvPopupButtons.hpp"
#include "widgets/uPopupCalculator.hpp"
#include "widgets/uPopupCalendar.hpp"

namespace {

using namespace kv;

// Fixture with a 400 by 200 window holding a 150 by 24 edit at (10, 10). The window owns the edit
// and is shown before each test.
class Popups : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 200);
        edit = new QLineEdit(&window);
        edit->setGeometry(10, 10, 150, 24);
        window.show();
    }

    QWidget window;
    QLineEdit* edit = nullptr;
};

// Start is the edit's text before opening. Display is the expected edit text after the keys.
// Message is the expected refusal text, empty when there is none.
struct TCalcCase {
    const char* Start;
    const char* Keys;  // captions of the window's keys, blank-separated
    const char* Display;
    const char* Message;
};

// Examples from the table: "2 0 0 + 1 0 %" shows 20, which is 10% of 200, and "=" then gives 220.
// "9 √ 1" appends the digit to the result, giving 31. "R$ 1.234,56" is read as 1234.56, so "+ 1 ="
// gives 1235,56. After the refused "8 ÷ 0 =", the pending 8 ÷ remains, so "2 =" gives 4.
const TCalcCase kCalcCases[] = {
    {"0", "1 2 + 3 =", "15", ""},
    {"0", "2 0 0 + 1 0 %", "20", ""},
    {"0", "2 0 0 + 1 0 % =", "220", ""},
    {"0", "9 √", "3", ""},
    {"0", "9 √ 1", "31", ""},
    {"0", "8 ÷ 0 =", "0", "Impossível dividir por zero"},
    {"0", "8 ÷ 0 = 2 =", "4", ""},
    {"0", "0 ¹/x", "0", "Impossível dividir por zero"},
    {"0", "4 ¹/x", "0,25", ""},
    {"0", "4 ± √", "-4", "Impossível calcular a raiz quadrada de um número negativo"},
    {"0", ", ,", "0,", ""},
    {"0", "1 , 5 x 2 =", "3", ""},
    {"0", "1 , 1 + 2 , 2 =", "3,3", ""},
    {"5", "±", "-5", ""},
    {"5", "± ±", "5", ""},
    {"7", "←", "0", ""},
    {"123", "← ←", "1", ""},
    {"R$ 1.234,56", "+ 1 =", "1235,56", ""},
    {"0", "9 - 1 2 =", "-3", ""},
    {"0", "5 + 3 C", "0", ""},
    {"0", "5 + 3 C 2 =", "2", ""},
};

class CalculatorKeys : public Popups, public ::testing::WithParamInterface<TCalcCase> {};

TEST_P(CalculatorKeys, EditShowsTheResult) {
    const TCalcCase& c = GetParam();
    TKvCalculatorPopup calc(&window);
    calc.SetControl(edit);
    edit->setText(QString::fromUtf8(c.Start));
    calc.Popup();
    std::istringstream keys(c.Keys);
    // Captions are split on blanks by the stream. A caption with no matching button stops the
    // case.
    for (std::string caption; keys >> caption;) {
        QPushButton* b = calc.Form()->Button(QString::fromStdString(caption));
        ASSERT_TRUE(b) << caption;
        b->click();
    }
    EXPECT_EQ(edit->text().toStdString(), c.Display);
    EXPECT_EQ(calc.Form()->Message().toStdString(), c.Message);
}

INSTANTIATE_TEST_SUITE_P(Calculator, CalculatorKeys, ::testing::ValuesIn(kCalcCases));

TEST_F(Popups, EqualClosesTheWindowAndARefusalKeepsItOpen) {
    TKvCalculatorPopup calc(&window);
    calc.SetControl(edit);
    edit->setText("8");
    calc.Popup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(calc.PopupForm()));
    // Execute throws the refusal as an Exception and leaves the window open. The pending 8 ÷ then
    // takes 4, so "=" writes 2 and closes the window.
    for (TCalcKey k : {KeyDiv, Key0}) calc.Execute(k);
    EXPECT_THROW(calc.Execute(KeyEqual), Exception);
    EXPECT_TRUE(calc.PopupForm()->isVisible());
    calc.Execute(Key4);
    calc.Execute(KeyEqual);
    EXPECT_EQ(edit->text(), "2");
    EXPECT_FALSE(calc.PopupForm()->isVisible());
}

TEST_F(Popups, KeypadDrivesTheCalculatorAndOtherKeysDoNothing) {
    TKvCalculatorPopup calc(&window);
    calc.SetControl(edit);
    edit->setText("0");
    calc.Popup();
    QWidget* form = calc.PopupForm();
    QTest::keyClick(form, Qt::Key_7, Qt::KeypadModifier);
    QTest::keyClick(form, Qt::Key_Asterisk, Qt::KeypadModifier);
    QTest::keyClick(form, Qt::Key_6, Qt::KeypadModifier);
    // The number on the main row is ignored, so the edit still shows the 6 typed on the keypad.
    QTest::keyClick(form, Qt::Key_5);  // the main row: not a calculator key
    EXPECT_EQ(edit->text(), "6");
    // Keypad Enter works as "=": 7 × 6 gives 42 and the window closes.
    QTest::keyClick(form, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(edit->text(), "42");
    EXPECT_FALSE(form->isVisible());
    calc.Popup();
    // Escape sets the edit back to 0 and the window stays open.
    QTest::keyClick(calc.PopupForm(), Qt::Key_Escape);
    EXPECT_EQ(edit->text(), "0");
    EXPECT_TRUE(calc.PopupForm()->isVisible());
}

TEST_F(Popups, WithoutAnEditNoPopup) {
    TKvCalculatorPopup calc(&window);
    try {
        // Popup without an edit must throw; reaching the next line means it did not.
        calc.Popup();
        FAIL() << "no refusal";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Propriedade Control está nula");
    }
}

TEST_F(Popups, ButtonSitsBesideTheEditOrInsideIt) {
    TKvCalendarPopup cal(&window);
    cal.SetControl(edit);
    // right() is left + width − 1, so the button starts 2 pixels after the edit: 10 + 150 − 1 + 1
    // + 2 = 162.
    EXPECT_EQ(cal.geometry().left(), edit->geometry().right() + 1 + 2);
    EXPECT_EQ(cal.y(), edit->y());
    // Inner mode hides the separate button and adds two actions to the edit, so the popup opens
    // from the edit itself.
    cal.SetInnerMode(true);
    EXPECT_TRUE(cal.isHidden());
    EXPECT_EQ(edit->actions().size(), 2);  // the opening keys and the button inside
    window.activateWindow();
    // The window must be active for the edit's focus to take the Alt+Down key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(cal.PopupForm()->isVisible());
}

TEST_F(Popups, CalendarOpensOnTheEditsDateOrToday) {
    TKvCalendarPopup cal(&window);
    cal.SetControl(edit);
    // dd/MM/yyyy text opens on that date. Text that cannot be read as a date opens on today.
    edit->setText("15/03/2021");
    cal.Popup();
    EXPECT_EQ(cal.Form()->Mes(), 3);
    EXPECT_EQ(cal.Form()->Ano(), 2021);
    EXPECT_EQ(cal.Form()->Grid()->selectedDate(), QDate(2021, 3, 15));
    // Hidden first, so the second Popup opens afresh.
    cal.PopupForm()->hide();
    edit->setText("não é data");
    cal.Popup();
    EXPECT_EQ(cal.Form()->Date(), QDate::currentDate());
    EXPECT_EQ(cal.Form()->Mes(), QDate::currentDate().month());
}

TEST_F(Popups, CalendarGridAndHeader) {
    TKvCalendarPopup cal(&window);
    TfrmPopupCalendar* form = cal.Form();
    EXPECT_EQ(form->Grid()->firstDayOfWeek(), Qt::Monday);
    EXPECT_EQ(form->Grid()->weekdayTextFormat(Qt::Sunday).foreground().color(), QColor(210, 30, 30));
    EXPECT_TRUE(form->TodayButton()->text().startsWith("Hoje, "));
    form->SetDate(QDate(2023, 12, 5));
    EXPECT_EQ(form->MonthButton()->text(), "Dezembro");
    form->NextMonthButton()->click();
    EXPECT_EQ(form->Mes(), 12);
    EXPECT_EQ(form->Ano(), 2023);
    // Menu actions run January to December from index 0, so index 2 is March. Only the chosen
    // month is checked.
    form->MonthButton()->menu()->actions()[2]->trigger();
    EXPECT_EQ(form->MonthButton()->text(), "Março");
    EXPECT_TRUE(form->MonthButton()->menu()->actions()[2]->isChecked());
    EXPECT_FALSE(form->MonthButton()->menu()->actions()[11]->isChecked());
}

TEST_F(Popups, EnterOnADayWritesItIntoTheEdit) {
    TKvCalendarPopup cal(&window);
    cal.SetControl(edit);
    edit->setText("10/01/2024");
    cal.Popup();
    auto* days = cal.Form()->Grid()->findChild<QAbstractItemView*>();
    ASSERT_TRUE(days);
    // Right moves the selection one day later. Return writes that day into the edit as dd/MM/yyyy
    // and closes the window.
    QTest::keyClick(days, Qt::Key_Right);
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_EQ(edit->text(), "11/01/2024");
    EXPECT_FALSE(cal.PopupForm()->isVisible());
}

TEST_F(Popups, DayOutsideTheRangeIsRefusedInTheWindow) {
    TKvCalendarPopup cal(&window);
    cal.SetControl(edit);
    cal.SetDateRange(QDate(2024, 1, 1), QDate(2024, 12, 31));
    edit->setText("05/05/2024");
    cal.Popup();
    // A day outside the range leaves the edit unchanged, shows the range in the message and keeps
    // the window open.
    cal.Form()->ChooseDay(QDate(2025, 1, 2));
    EXPECT_EQ(edit->text(), "05/05/2024");
    EXPECT_EQ(cal.Form()->Message(),
              "A data 02/01/2025 está fora do intervalo de 01/01/2024 a 31/12/2024\nEscolha uma data no intervalo");
    EXPECT_TRUE(cal.PopupForm()->isVisible());
}

} // namespace

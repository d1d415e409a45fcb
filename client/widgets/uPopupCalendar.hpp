#pragma once
// The calendar's window: the month's name (a menu of the twelve months), arrows for the previous
// and next month (they stop at January and December) and year, the month grid (weeks start on
// Monday, Sunday in red, today framed, "Hoje" in its context menu) and a footer with today's date
// that picks it. A double click or Enter on a day hands the date to the calendar button; a
// refusal shows in the window. GUI thread only.
#include <QDate>

#include "widgets/uPopupFormN.hpp"

class QActionGroup;
class QCalendarWidget;
class QLabel;
class QMenu;
class QToolButton;

namespace kv {

class TKvCalendarPopup;

class TfrmPopupCalendar : public TfrmPopupN {
public:
    explicit TfrmPopupCalendar(TKvCalendarPopup* AOwner);
    std::string ClassName() const override { return "TfrmPopupCalendar"; }

    QDate Date() const { return fDate; }
    // The grid shows the date's month and selects it.
    void SetDate(const QDate& AValue);
    int Mes() const { return fMes; }
    // Kept within 1 to 12: the arrows do not roll into another year.
    void SetMes(int AValue);
    int Ano() const { return fAno; }
    void SetAno(int AValue);
    void SetDateRange(const QDate& AMin, const QDate& AMax);

    // What a double click or Enter on a day does.
    void ChooseDay(const QDate& ADate);
    QString Message() const;

    QCalendarWidget* Grid() const { return fGrid; }
    QToolButton* MonthButton() const { return fMonth; }
    QToolButton* NextMonthButton() const { return fNextMonth; }
    QToolButton* TodayButton() const { return fToday; }

private:
    void ShowPage();

    TKvCalendarPopup* fOwner;
    QDate fDate;
    int fMes = 1;
    int fAno = 2000;
    QCalendarWidget* fGrid;
    QToolButton* fMonth;
    QToolButton* fYear;
    QToolButton* fNextMonth;
    QToolButton* fToday;
    QMenu* fMonthMenu;
    QActionGroup* fMonthGroup;
    QLabel* fMessage;
};

} // namespace kv

/*
 * Builds the calendar popup: a header with month and year arrows, a QCalendarWidget grid with its
 * own navigation hidden, a footer for today and a message label. fMes and fAno hold the page
 * shown. SetMes and SetAno update them, refresh the header through ShowPage and turn the grid's
 * page. In the other direction, the grid's currentPageChanged writes them back when keys inside
 * the grid turn the page. Activating a day passes it to the owner's Execute; an Exception it
 * raises is shown in the label instead. The window starts on today's date.
 */
#include "widgets/uPopupCalendar.hpp"

#include <QAction>
#include <QActionGroup>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/KvException.hpp"
#include "widgets/KvPopupButtons.hpp"

namespace kv {

namespace {

// Portuguese month names, indexed by month minus one, used for the header button and its menu.
const char* const kMonths[] = {"Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
                               "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};

QLocale Brazil() { return QLocale(QLocale::Portuguese, QLocale::Brazil); }

// The month grid with today's cell framed.
class TMonthGrid : public QCalendarWidget {
public:
    using QCalendarWidget::QCalendarWidget;

protected:
    // Draws the standard cell, then a one-pixel frame in the text colour over today's cell only.
    // Save and restore keep this pen and brush from reaching other cells.
    void paintCell(QPainter* APainter, const QRect& ARect, QDate ADate) const override {
        QCalendarWidget::paintCell(APainter, ARect, ADate);
        if (ADate != QDate::currentDate()) return;
        APainter->save();
        APainter->setPen(QPen(palette().color(QPalette::WindowText), 1));
        APainter->setBrush(Qt::NoBrush);
        // Shrinking by one pixel keeps the frame's right and bottom lines inside the cell.
        APainter->drawRect(ARect.adjusted(0, 0, -1, -1));
        APainter->restore();
    }
};

// Flat buttons that rise only when hovered and take focus by Tab but not by click.
QToolButton* Flat(const QString& AText, QWidget* AParent) {
    auto* b = new QToolButton(AParent);
    b->setText(AText);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

} // namespace

TfrmPopupCalendar::TfrmPopupCalendar(TKvCalendarPopup* AOwner) : TfrmPopupN(AOwner), fOwner(AOwner) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(2);

    auto* header = new QHBoxLayout;
    auto* prevMonth = Flat("◄", this);
    prevMonth->setToolTip("Mês anterior");
    fMonth = Flat({}, this);
    fMonth->setPopupMode(QToolButton::InstantPopup);
    fNextMonth = Flat("►", this);
    fNextMonth->setToolTip("Próximo mês");
    auto* prevYear = Flat("◄", this);
    prevYear->setToolTip("Ano anterior");
    fYear = Flat({}, this);
    auto* nextYear = Flat("►", this);
    nextYear->setToolTip("Próximo ano");
    for (QWidget* w : {static_cast<QWidget*>(prevMonth), static_cast<QWidget*>(fMonth),
                       static_cast<QWidget*>(fNextMonth)})
        header->addWidget(w);
    header->addStretch();
    for (QWidget* w : {static_cast<QWidget*>(prevYear), static_cast<QWidget*>(fYear), static_cast<QWidget*>(nextYear)})
        header->addWidget(w);
    layout->addLayout(header);

    fMonthMenu = new QMenu(this);
    fMonthGroup = new QActionGroup(this);
    // The actions are checkable and sit in one action group, so checking the shown month unchecks
    // the others.
    for (int m = 1; m <= 12; ++m) {
        QAction* a = fMonthMenu->addAction(QString::fromUtf8(kMonths[m - 1]));
        a->setCheckable(true);
        fMonthGroup->addAction(a);
        // The menu changes only the month; the year shown stays.
        connect(a, &QAction::triggered, this, [this, m] { SetMes(m); });
    }
    fMonth->setMenu(fMonthMenu);

    fGrid = new TMonthGrid(this);
    fGrid->setLocale(Brazil());
    fGrid->setFirstDayOfWeek(Qt::Monday);
    // The grid's own navigation bar is hidden because the header above replaces it.
    fGrid->setNavigationBarVisible(false);
    fGrid->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    fGrid->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    QTextCharFormat sunday;
    sunday.setForeground(QColor(210, 30, 30));
    fGrid->setWeekdayTextFormat(Qt::Sunday, sunday);
    QTextCharFormat weekday;
    weekday.setForeground(palette().color(QPalette::WindowText));
    // Saturday gets the normal text colour, so only Sunday shows in red.
    fGrid->setWeekdayTextFormat(Qt::Saturday, weekday);
    fGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* today = new QAction("Hoje", fGrid);
    fGrid->addAction(today);
    layout->addWidget(fGrid);

    fToday = Flat("Hoje, " + Brazil().toString(QDate::currentDate(), "dddd, dd 'de' MMMM 'de' yyyy"), this);
    fToday->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(fToday, 0, Qt::AlignLeft);

    fMessage = new QLabel(this);
    fMessage->setWordWrap(true);
    fMessage->setForegroundRole(QPalette::Link);
    fMessage->hide();
    layout->addWidget(fMessage);

    // The month arrows go through SetMes, which clamps, so they never change the year. For
    // example, the previous arrow on January asks for month 0, and qBound turns that back into 1.
    connect(prevMonth, &QToolButton::clicked, this, [this] { SetMes(fMes - 1); });
    connect(fNextMonth, &QToolButton::clicked, this, [this] { SetMes(fMes + 1); });
    connect(prevYear, &QToolButton::clicked, this, [this] { SetAno(fAno - 1); });
    connect(nextYear, &QToolButton::clicked, this, [this] { SetAno(fAno + 1); });
    connect(today, &QAction::triggered, this, [this] { SetDate(QDate::currentDate()); });
    connect(fToday, &QToolButton::clicked, this, [this] { SetDate(QDate::currentDate()); });
    connect(fGrid, &QCalendarWidget::activated, this, [this](QDate d) { ChooseDay(d); });
    // Keys in the grid may turn the page: the header follows.
    connect(fGrid, &QCalendarWidget::currentPageChanged, this, [this](int y, int m) {
        fAno = y;
        fMes = m;
        ShowPage();
    });
    // The grid starts on today; focus given to the window goes on to the grid.
    SetDate(QDate::currentDate());
    setFocusProxy(fGrid);
}

void TfrmPopupCalendar::ShowPage() {
    fMonth->setText(QString::fromUtf8(kMonths[fMes - 1]));
    // fMes must be 1 to 12 here, since it indexes both kMonths and the group's twelve actions.
    fMonthGroup->actions()[fMes - 1]->setChecked(true);
    fYear->setText(QString::number(fAno));
}

void TfrmPopupCalendar::SetDate(const QDate& AValue) {
    fDate = AValue;
    // The selection is set first; the year and month calls then turn the page to it.
    fGrid->setSelectedDate(AValue);
    // SetAno turns the grid to the new year with the old month for a moment, before SetMes moves
    // it to the date's month.
    SetAno(AValue.year());
    SetMes(AValue.month());
}

void TfrmPopupCalendar::SetMes(int AValue) {
    // Out-of-range months are clamped, not rolled: 13 becomes 12 and 0 becomes 1.
    fMes = qBound(1, AValue, 12);
    ShowPage();
    fGrid->setCurrentPage(fAno, fMes);
}

void TfrmPopupCalendar::SetAno(int AValue) {
    fAno = AValue;
    ShowPage();
    fGrid->setCurrentPage(fAno, fMes);
}

// Days outside the range cannot be selected in the grid.
void TfrmPopupCalendar::SetDateRange(const QDate& AMin, const QDate& AMax) { fGrid->setDateRange(AMin, AMax); }

void TfrmPopupCalendar::ChooseDay(const QDate& ADate) {
    try {
        // The last refusal is hidden before each attempt, so the label shows only the current
        // outcome.
        fMessage->hide();
        fOwner->Execute(ADate);
    } catch (const Exception& e) {
        fMessage->setText(QString::fromStdString(e.Message()) + "\nEscolha uma data no intervalo");
        fMessage->show();
    }
}

// Empty while the label is hidden, even if it still holds an earlier text.
QString TfrmPopupCalendar::Message() const { return fMessage->isHidden() ? QString() : fMessage->text(); }

} // namespace kv

/*
 * A one-year ruler (fAno) split into four horizontal bands. Band 0 holds day cells and the daily
 * movement markers, band 1 the month names, band 2 the exercises and the closings' locks, and band
 * 3 the handles of the period marks. Days are zero-based days of the year; DayToX and XToDay
 * convert them to and from pixels through fMainRect and fMarkSize, which resizeEvent sets. A press
 * stores fPressed, a drag keeps a preview range in fHot, and the release turns it into a selection
 * through Select. Select bounds the range with LimitSel and calls OnChange. Double clicks and mark
 * drags go through callbacks that can refuse the change.
 */
#include "widgets/uDateRuler.hpp"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "base/KvException.hpp"
#include "widgets/WidgetIcons.hpp"

namespace kv {

namespace {

// Lowercase month abbreviations, indexed by month − 1, drawn in band 1.
const char* const kMonthNames[] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                   "jul", "ago", "set", "out", "nov", "dez"};
// A mark is hit this close to its day's x.
constexpr int kMarkHitPixels = 7;
// Width of the translucent handle painted in band 3 for each mark, centred on the mark's line.
constexpr int kMarkHandleWidth = 14;

QColor WithAlpha(QColor AColor, int AAlpha) {
    AColor.setAlpha(AAlpha);
    return AColor;
}

} // namespace

// ResetMarkDays sets every MarkDays entry to -1, which paintEvent skips as empty. Mouse tracking
// delivers moves with no button down, so the cursor shape can change over marks. Opaque painting
// is possible because paintEvent fills the whole rect first.
TDateRuler::TDateRuler(QWidget* AParent) : QWidget(AParent), fAno(QDate::currentDate().year()) {
    ResetMarkDays();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(500, 50);
}

TDateRuler::~TDateRuler() = default;

int TDateRuler::DaysInYear() const { return QDate::isLeapYear(fAno) ? 366 : 365; }

// ---- geometry ----

void TDateRuler::resizeEvent(QResizeEvent*) {
    // Bands are sized in multiples of fMarkSize, a fifth of the inner height and at least 1.
    // Example: height 50 gives an inner height of 47 and fMarkSize 9.
    fMainRect = rect().adjusted(2, 1, -2, -2);
    fMarkSize = std::max(1, fMainRect.height() / 5);
}

int TDateRuler::DayToX(int ADia) const {
    // Gives a day's left edge, so DayToX(DaysInYear()) is the right edge. The 64-bit product keeps
    // day × width from overflowing. Example: width 730 in a 365-day year puts day 100 at left +
    // 200.
    return fMainRect.left() + int(int64_t(ADia) * fMainRect.width() / DaysInYear());
}

int TDateRuler::XToDay(int X) const {
    // A zero width would divide by zero, so day 0 is returned. Otherwise the result is clamped to
    // the year. Example: width 730 and X = left + 201 give 365·201/730 = 100.
    if (fMainRect.width() <= 0) return 0;
    return std::clamp(int(int64_t(DaysInYear()) * (X - fMainRect.left()) / fMainRect.width()), 0, DaysInYear() - 1);
}

QRect TDateRuler::BandRect(int ALine) const {
    // With t = 1 and m = 9, band 0 covers rows 1–9, band 1 rows 10–27, band 2 rows 28–43 (2m − m/4
    // = 16 high), and band 3 runs from row 44 to the widget's bottom.
    int t = fMainRect.top(), m = fMarkSize, l = fMainRect.left(), w = fMainRect.width();
    switch (ALine) {
    case 0: return QRect(l, t, w, m);
    case 1: return QRect(l, t + m, w, 2 * m);
    case 2: return QRect(l, t + 3 * m, w, 2 * m - m / 4);
    case 3: return QRect(QPoint(l, t + 5 * m - m / 4), QPoint(l + w - 1, height() - 1));
    default: return {};
    }
}

int TDateRuler::Band(int Y) const {
    for (int line = 0; line < 4; ++line) {
        QRect r = BandRect(line);
        if (Y >= r.top() && Y <= r.bottom()) return line;
    }
    // -1 for a Y outside every band, such as the one-pixel margin above fMainRect.
    return -1;
}

// Example: March in a common year has day-of-year 60, which gives zero-based day 59.
int TDateRuler::MonthFirstDay(int AMes) const { return QDate(fAno, AMes, 1).dayOfYear() - 1; }

int TDateRuler::MonthLastDay(int AMes) const {
    // Example: February in a leap year starts at day 31 and has 29 days, so it ends at day 59.
    return MonthFirstDay(AMes) + QDate(fAno, AMes, 1).daysInMonth() - 1;
}

TExercMark* TDateRuler::ExercAt(int X) const {
    for (const auto& e : fExercMarks)
        if (X >= DayToX(e->DiaIni) && X <= DayToX(e->DiaFim + 1)) return e.get();
    return nullptr;
}

TPerMark* TDateRuler::MarkAt(int X) const {
    TPerMark* best = nullptr;
    // Starting one past the hit distance means only a mark within kMarkHitPixels can win. The
    // strict < keeps the earlier mark on a tie.
    int bestDistance = kMarkHitPixels + 1;
    for (const auto& m : fMarks) {
        int d = std::abs(X - DayToX(m->Dia));
        if (d < bestDistance) {
            best = m.get();
            bestDistance = d;
        }
    }
    return best;
}

// A mark's period runs from the previous mark's day (day 0 for the first) to the day before the
// mark; past the last mark, from its day to the year's end.
std::pair<int, int> TDateRuler::PeriodAt(int X) const {
    int from = 0;
    for (const auto& m : fMarks) {
        // Relies on fMarks being sorted by Dia. The max keeps the range from inverting when a mark
        // sits on `from`. Example: with marks on days 31 and 59, an X before day 31 gives {0,30},
        // an X between them {31,58}, and an X after 59 gives {59, last}.
        if (X < DayToX(m->Dia)) return {from, std::max(from, m->Dia - 1)};
        from = m->Dia;
    }
    return {from, DaysInYear() - 1};
}

QRect TDateRuler::LockRect(int AClosingDay) const {
    // A square 1.5·fMarkSize wide, clamped to 8–16 pixels, whose right edge touches the closing
    // day's x. Example: fMarkSize 9 gives 13.
    int size = std::clamp(fMarkSize * 3 / 2, 8, 16);
    return QRect(DayToX(AClosingDay) - size, BandRect(2).top() + 2, size, size);
}

int TDateRuler::ClosingAt(const QPoint& APoint) const {
    for (int c : fEncerramentos)
        if (LockRect(c).contains(APoint)) return c;
    // 0 means that no lock contains the point.
    return 0;
}

TReguaHitInfo TDateRuler::GetHitInfoAt(int X, int Y) const {
    TReguaHitInfo info;
    info.Dia = XToDay(X);
    info.Mes = QDate(fAno, 1, 1).addDays(info.Dia).month();
    info.Line = Band(Y);
    // Exerc is looked up only in band 2 and Mark only in band 3; otherwise they keep
    // TReguaHitInfo's defaults.
    if (info.Line == 2) info.Exerc = ExercAt(X);
    if (info.Line == 3) info.Mark = MarkAt(X);
    return info;
}

// ---- state ----

int TDateRuler::LimitSel(int AValue) const {
    // Clamps the day to the year. With a minimum date set, a year before the minimum date's year
    // returns -1, meaning nothing can be selected. In the minimum date's own year, days up to and
    // including that date move to the day after it, and -1 is returned when that day falls past
    // the year's end. Example: a minimum date of 10 March in a common year gives minDay 68, so 20
    // becomes 69.
    int v = std::clamp(AValue, 0, DaysInYear() - 1);
    if (!fMinDate.isValid()) return v;
    if (fAno < fMinDate.year()) return -1;
    if (fAno == fMinDate.year()) {
        int minDay = fMinDate.dayOfYear() - 1;
        if (v <= minDay) v = minDay + 1;
        if (v >= DaysInYear()) return -1;
    }
    return v;
}

void TDateRuler::SetSelDiaIni(int AValue) {
    // Stores and repaints without calling OnChange.
    fSelDiaIni = LimitSel(AValue);
    update();
}

void TDateRuler::SetSelDiaFim(int AValue) {
    fSelDiaFim = LimitSel(AValue);
    update();
}

// A day of -1 yields an invalid QDate.
QDate TDateRuler::SelectionDateIni() const { return fSelDiaIni < 0 ? QDate() : QDate(fAno, 1, 1).addDays(fSelDiaIni); }
QDate TDateRuler::SelectionDateFim() const { return fSelDiaFim < 0 ? QDate() : QDate(fAno, 1, 1).addDays(fSelDiaFim); }

namespace {

void CheckYear(const QDate& ADate, int AAno) {
    // Throws, citing the date and the year, when the date is invalid or falls in another year.
    if (!ADate.isValid() || ADate.year() != AAno)
        throw Exception("A data " + ADate.toString("dd/MM/yyyy").toStdString() + " não é do ano " +
                        std::to_string(AAno));
}

} // namespace

void TDateRuler::SetSelectionDateIni(const QDate& AValue) {
    CheckYear(AValue, fAno);
    SetSelDiaIni(AValue.dayOfYear() - 1);
}

void TDateRuler::SetSelectionDateFim(const QDate& AValue) {
    CheckYear(AValue, fAno);
    SetSelDiaFim(AValue.dayOfYear() - 1);
}

void TDateRuler::SetAno(int AValue) {
    // The year never goes below the minimum date's year. The dates are read before fAno changes
    // because SelectionDateIni/Fim depend on it. Each end keeps its month and day, with the day
    // clamped to the new month's length (29 Feb becomes 28 Feb), and is then passed through
    // LimitSel.
    if (fMinDate.isValid()) AValue = std::max(AValue, fMinDate.year());
    QDate ini = SelectionDateIni(), fim = SelectionDateFim();
    fAno = AValue;
    auto same = [this](const QDate& d) {
        if (!d.isValid()) return -1;
        return QDate(fAno, d.month(), std::min(d.day(), QDate(fAno, d.month(), 1).daysInMonth())).dayOfYear() - 1;
    };
    fSelDiaIni = ini.isValid() ? LimitSel(same(ini)) : -1;
    fSelDiaFim = fim.isValid() ? LimitSel(same(fim)) : -1;
    // The cursor and the anchor are clamped into the new year and set equal, so a later Shift key
    // starts from the cursor.
    fCursorDay = fAnchorDay = std::clamp(fCursorDay, 0, DaysInYear() - 1);
    update();
}

void TDateRuler::SetMinDate(const QDate& AValue) {
    fMinDate = AValue;
    update();
}

void TDateRuler::SortMarks() {
    // The stable sort keeps marks on the same day in their insertion order. Idx is renumbered to
    // match the position. PeriodAt depends on this order, so every change to fMarks calls it.
    std::stable_sort(fMarks.begin(), fMarks.end(), [](const auto& a, const auto& b) { return a->Dia < b->Dia; });
    for (std::size_t i = 0; i < fMarks.size(); ++i) fMarks[i]->Idx = int(i);
}

void TDateRuler::SortExercs() {
    // NewExercAt and the painting of free ranges walk the exercises in DiaIni order.
    std::stable_sort(fExercMarks.begin(), fExercMarks.end(),
                     [](const auto& a, const auto& b) { return a->DiaIni < b->DiaIni; });
}

void TDateRuler::Init() {
    // Each closing day c gets a fixed mark on day c − 1 unless some mark already lies there. Fixed
    // marks are painted red and cannot be dragged or pressed. Call this after filling fMarks,
    // fExercMarks and fEncerramentos.
    for (int c : fEncerramentos) {
        int dia = c - 1;
        bool present = std::any_of(fMarks.begin(), fMarks.end(), [dia](const auto& m) { return m->Dia == dia; });
        if (present) continue;
        auto m = std::make_unique<TPerMark>();
        m->Dia = dia;
        m->Fixed = true;
        fMarks.push_back(std::move(m));
    }
    SortMarks();
    SortExercs();
    update();
}

TPerMark* TDateRuler::AddRemoveMark(int ADia) {
    // Toggles the day. It removes every mark on the day and returns null, or it adds a mark and
    // returns it. Unlike AddMarkAt and RemoveMark, no callback is asked.
    auto onDay = [ADia](const auto& m) { return m->Dia == ADia; };
    TPerMark* added = nullptr;
    if (std::any_of(fMarks.begin(), fMarks.end(), onDay)) {
        fMarks.erase(std::remove_if(fMarks.begin(), fMarks.end(), onDay), fMarks.end());
    } else {
        auto m = std::make_unique<TPerMark>();
        m->Dia = ADia;
        added = m.get();
        fMarks.push_back(std::move(m));
    }
    SortMarks();
    update();
    return added;
}

void TDateRuler::Clear() {
    // fPressedMark is cleared because it points into fMarks, which is emptied next.
    for (auto& d : MarkDays) d.SetAll(0);
    fPressedMark = nullptr;
    fMarks.clear();
    fExercMarks.clear();
    fEncerramentos.clear();
    update();
}

void TDateRuler::ResetMarkDays() {
    for (auto& d : MarkDays) d.SetAll(-1);
    update();
}

void TDateRuler::Select(int AIni, int AFim, bool ANotify) {
    // The ends are put in order first, then each is bounded by LimitSel separately.
    fSelDiaIni = LimitSel(std::min(AIni, AFim));
    fSelDiaFim = LimitSel(std::max(AIni, AFim));
    update();
    if (ANotify && OnChange) OnChange(this);
}

void TDateRuler::NewExercAt(int ADia) {
    // Preselects the free gap around ADia. Example: with exercises 0–180 and 250–364 and ADia 200,
    // the walk leaves from = 181 and stops at the exercise starting at 250, so to = 249. With no
    // exercises the whole year is selected.
    if (fExercMarks.empty()) {
        Select(0, DaysInYear() - 1, false);
    } else {
        int from = 0, to = DaysInYear() - 1;
        for (const auto& e : fExercMarks) {
            if (e->DiaIni > ADia) {
                to = e->DiaIni - 1;
                break;
            }
            from = e->DiaFim + 1;
        }
        Select(from, to, false);
    }
    SortExercs();
    // Called without a check; the double click reaches here only when OnNewExerc is set.
    OnNewExerc(this);
    update();
}

void TDateRuler::AddMarkAt(int ADia) {
    // fCntrlState reads csAdding while OnAddMark runs. If the callback clears accept, the mark is
    // dropped when the unique_ptr leaves scope.
    fCntrlState = csAdding;
    auto m = std::make_unique<TPerMark>();
    m->Dia = ADia;
    bool accept = true;
    if (OnAddMark) OnAddMark(this, m.get(), accept);
    if (accept) {
        fMarks.push_back(std::move(m));
        SortMarks();
    }
    fCntrlState = csNone;
    update();
}

void TDateRuler::RemoveMark(TPerMark* AMark) {
    // When the removal is accepted, AMark is destroyed by the erase and must not be used
    // afterwards.
    fCntrlState = csDeleting;
    bool accept = true;
    if (OnRemoveMark) OnRemoveMark(this, AMark, accept);
    if (accept) {
        fMarks.erase(std::remove_if(fMarks.begin(), fMarks.end(), [AMark](const auto& m) { return m.get() == AMark; }),
                     fMarks.end());
        SortMarks();
    }
    fCntrlState = csNone;
    update();
}

// ---- painting ----

void TDateRuler::paintEvent(QPaintEvent*) {
    // Layers are painted back to front, so each later one covers the earlier ones: backgrounds,
    // stripes, exercises, movements, marks, the minimum-date hatch, closings, selection, month
    // names, today and the cursor.
    QPainter p(this);
    const QPalette& pal = palette();
    const int days = DaysInYear();
    const QRect b0 = BandRect(0), b1 = BandRect(1), b2 = BandRect(2), b3 = BandRect(3);
    p.fillRect(rect(), pal.color(QPalette::Window));

    // Shades derived from the button colour, so a dark palette gets dark bands under light text.
    const QColor button = pal.color(QPalette::Button);
    // A vertical gradient under bands 1 and 2 together.
    QLinearGradient back(0, b1.top(), 0, b2.bottom());
    back.setColorAt(0, button.lighter(112));
    back.setColorAt(1, button);
    p.fillRect(b1.united(b2), back);

    // Band 2 where no exercise lies.
    QLinearGradient grey(0, b2.top(), 0, b2.bottom());
    grey.setColorAt(0, button.darker(104));
    grey.setColorAt(1, button.darker(118));
    // `free` is the first day not yet covered. The max keeps it from moving back when exercises
    // overlap. Example: exercises 0–99 and 200–364 leave only 100–199 grey.
    int free = 0;
    for (const auto& e : fExercMarks) {
        if (e->DiaIni > free) p.fillRect(QRect(QPoint(DayToX(free), b2.top()), QPoint(DayToX(e->DiaIni) - 1, b2.bottom())), grey);
        free = std::max(free, e->DiaFim + 1);
    }
    if (free < days) p.fillRect(QRect(QPoint(DayToX(free), b2.top()), QPoint(DayToX(days) - 1, b2.bottom())), grey);
    p.setPen(pal.color(QPalette::WindowText));
    // The year is written in band 2 only when there is no exercise to carry it in its caption.
    if (fExercMarks.empty()) p.drawText(b2, Qt::AlignCenter, QString::number(fAno));

    // Alternating shades for each day cell in band 0.
    for (int d = 0; d < days; ++d)
        p.fillRect(QRect(QPoint(DayToX(d), b0.top()), QPoint(DayToX(d + 1) - 1, b0.bottom())),
                   d % 2 ? button.lighter(112) : button);

    p.setPen(pal.color(QPalette::Mid));
    for (int mes = 1; mes <= 12; ++mes) {
        // A separator at the right edge of each month, through bands 0 to 2.
        int x = DayToX(MonthLastDay(mes) + 1);
        p.drawLine(x, b0.top(), x, b2.bottom());
    }
    p.drawLine(b0.left(), b1.top(), b0.right(), b1.top());
    p.drawLine(b0.left(), b2.top(), b0.right(), b2.top());

    // When there are several exercises, each caption is numbered in list order starting at 1.
    const bool several = fExercMarks.size() > 1;
    for (std::size_t i = 0; i < fExercMarks.size(); ++i) {
        const TExercMark& e = *fExercMarks[i];
        QRect box(QPoint(DayToX(e.DiaIni), b2.top() + 1), QPoint(DayToX(e.DiaFim + 1) - 1, b2.bottom() - 1));
        QLinearGradient blue(0, box.top(), 0, box.bottom());
        blue.setColorAt(0, QColor(170, 200, 240));
        blue.setColorAt(1, QColor(90, 130, 200));
        p.fillRect(box, blue);
        p.setPen(QColor(40, 70, 130));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        p.setPen(Qt::black);
        QString caption = several ? QString("Exercício de %1 (%2)").arg(fAno).arg(i + 1) : QString("Exercício de %1").arg(fAno);
        // The upper half when there is room, so the marks' labels below do not cover it.
        int align = box.height() >= 2 * p.fontMetrics().height() ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignCenter;
        p.drawText(box.adjusted(2, 1, -2, 0), align, p.fontMetrics().elidedText(caption, Qt::ElideRight, box.width() - 4));
    }

    const QColor lanc = LancColor.isValid() ? LancColor : pal.color(QPalette::Highlight);
    const int half = std::max(1, b0.height() / 2);
    // Entries at -1 and days past the year's end (day 365 in a common year) are skipped. Entry()
    // fills the whole cell; otherwise db paints the top half and cr the bottom half. x1 stays at
    // least x0 + 1, so a day narrower than a pixel still shows.
    for (const TDayMovPack& mov : MarkDays) {
        if (mov.All() == -1 || mov.Dia() >= days) continue;
        int x0 = DayToX(mov.Dia()), x1 = std::max(x0 + 1, DayToX(mov.Dia() + 1) - 1);
        if (mov.Entry()) {
            p.fillRect(QRect(QPoint(x0, b0.top()), QPoint(x1, b0.bottom())), lanc);
            continue;
        }
        if (mov.db == 1) p.fillRect(QRect(QPoint(x0, b0.top()), QPoint(x1, b0.top() + half - 1)), DBColor);
        if (mov.cr == 1) p.fillRect(QRect(QPoint(x0, b0.top() + half), QPoint(x1, b0.bottom())), CRColor);
    }

    for (const auto& m : fMarks) {
        int x = DayToX(m->Dia);
        // Fixed marks are red, the others use their own Color or the text colour. The line spans
        // the whole widget height. Only unfixed marks with text get a boxed label, anchored at x +
        // 2 on band 2's bottom.
        QColor c = m->Fixed ? QColor(220, 30, 30) : (m->Color.isValid() ? m->Color : pal.color(QPalette::WindowText));
        p.setPen(QPen(c, 1));
        p.drawLine(x, rect().top(), x, rect().bottom());
        p.fillRect(QRect(x - kMarkHandleWidth / 2, b3.top(), kMarkHandleWidth, b3.height()), WithAlpha(c, 90));
        if (!m->Fixed && !m->Text.isEmpty()) {
            QRect label = p.fontMetrics().boundingRect(m->Text).adjusted(-3, -1, 3, 1);
            label.moveBottomLeft(QPoint(x + 2, b2.bottom() - 1));
            p.setPen(c);
            p.setBrush(pal.color(QPalette::Base));
            p.setRenderHint(QPainter::Antialiasing, true);
            p.drawRoundedRect(label, 3, 3);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.drawText(label, Qt::AlignCenter, m->Text);
            p.setBrush(Qt::NoBrush);
        }
    }

    if (fMinDate.isValid() && fMinDate.year() >= fAno) {
        // dayOfYear is 1-based, so DayToX(dayOfYear) − 1 is the right edge of the minimum date's
        // own cell. A minimum date in a later year hatches the whole width.
        int end = fMinDate.year() > fAno ? rect().right() : DayToX(fMinDate.dayOfYear()) - 1;
        p.save();
        p.setClipRect(QRect(QPoint(rect().left(), rect().top()), QPoint(end, rect().bottom())));
        p.fillRect(rect(), QBrush(WithAlpha(pal.color(QPalette::WindowText), 110), Qt::BDiagPattern));
        p.restore();
    }

    int from = 0;
    // A sorted copy, so each closing shades from the previous closing (day 0 for the first) up to
    // its own day before its lock is drawn.
    std::vector<int> closings = fEncerramentos;
    std::sort(closings.begin(), closings.end());
    const qreal dpr = devicePixelRatioF();
    for (int c : closings) {
        p.fillRect(QRect(QPoint(DayToX(from), b0.top()), QPoint(DayToX(c) - 1, b2.bottom())),
                   WithAlpha(pal.color(QPalette::Dark), 70));
        QRect lock = LockRect(c);
        p.drawPixmap(lock, LockPixmap(lock.width(), dpr));
        from = c;
    }

    // Shades from the widget's top down to band 2's bottom, leaving band 3's handles clear.
    auto shade = [&](int AIni, int AFim, const QColor& AColor) {
        p.fillRect(QRect(QPoint(DayToX(AIni), rect().top()), QPoint(DayToX(AFim + 1) - 1, b2.bottom())), AColor);
    };
    // The selection is bounded again at paint time, so a minimum date set after selecting can hide
    // it.
    int ini = LimitSel(fSelDiaIni), fim = LimitSel(fSelDiaFim);
    if (fSelDiaIni >= 0 && fSelDiaFim >= 0 && ini >= 0 && fim >= 0)
        shade(std::min(ini, fim), std::max(ini, fim), WithAlpha(pal.color(QPalette::Highlight), 90));
    // The drag preview uses a lighter alpha than the committed selection.
    if (fHot) shade(fHot->first, fHot->second, WithAlpha(pal.color(QPalette::Highlight), 60));

    p.setPen(pal.color(QPalette::WindowText));
    for (int mes = 1; mes <= 12; ++mes) {
        // Each name is centred 15 days before its month's last day, in a 40-pixel box.
        int x = DayToX(MonthLastDay(mes) - 15);
        p.drawText(QRect(x - 20, b1.top(), 40, b1.height()), Qt::AlignCenter, kMonthNames[mes - 1]);
    }

    QDate today = QDate::currentDate();
    if (today.year() == fAno) {
        // Today is a translucent green bar, at least 2 pixels wide, across bands 0 to 2.
        int d = today.dayOfYear() - 1;
        p.fillRect(QRect(QPoint(DayToX(d), b0.top()), QPoint(std::max(DayToX(d) + 1, DayToX(d + 1) - 1), b2.bottom())),
                   QColor(0, 160, 0, 160));
    }

    if (hasFocus()) {
        // The keyboard cursor is drawn only while focused, as a box over bands 0 and 1.
        int x = DayToX(fCursorDay);
        p.setPen(QPen(pal.color(QPalette::Highlight), 2));
        p.drawRect(QRect(QPoint(x, b0.top()), QPoint(std::max(x + 2, DayToX(fCursorDay + 1) - 1), b1.bottom())));
    }
}

// ---- mouse ----

void TDateRuler::mousePressEvent(QMouseEvent* AEvent) {
    // Shift-clicks are ignored. fPressed holds the gesture's start for moves and the release. Only
    // an unfixed mark in band 3 can be dragged.
    if (AEvent->button() != Qt::LeftButton || (AEvent->modifiers() & Qt::ShiftModifier)) return;
    fPressed = AEvent->position().toPoint();
    TPerMark* mark = Band(fPressed->y()) == 3 ? MarkAt(fPressed->x()) : nullptr;
    fPressedMark = mark && !mark->Fixed ? mark : nullptr;
    fAfterDoubleClick = false;
    fHintDay = -1;
}

void TDateRuler::mouseDoubleClickEvent(QMouseEvent* AEvent) {
    // The double click acts in band 2 (edit the exercise under the pointer, or create one when
    // OnNewExerc is set) and in band 3 (remove the nearby mark or add one). fAfterDoubleClick
    // makes the release that follows skip its own action in those bands.
    if (AEvent->button() != Qt::LeftButton || (AEvent->modifiers() & Qt::ShiftModifier)) return;
    QPoint at = AEvent->position().toPoint();
    fPressed = at;
    fAfterDoubleClick = true;
    fPressedMark = nullptr;
    int dia = XToDay(at.x());
    switch (Band(at.y())) {
    case 2:
        if (TExercMark* e = ExercAt(at.x())) {
            if (OnEditExercicio) OnEditExercicio(this, e);
        } else if (OnNewExerc) {
            NewExercAt(dia);
        }
        break;
    case 3:
        if (TPerMark* m = MarkAt(at.x()))
            RemoveMark(m);
        else
            AddMarkAt(dia);
        break;
    default:
        break;
    }
}

std::optional<std::pair<int, int>> TDateRuler::Highlight(const QPoint& APoint) const {
    // The range depends on the band where the press began: days for band 0, whole months for band
    // 1, the exercise under the pointer or the whole year for band 2, and the union of both
    // periods for band 3. fPressed must be set. Example: a band 1 press in February dragged into
    // April gives the 1st of February to the 30th of April.
    int pressedDay = XToDay(fPressed->x()), day = XToDay(APoint.x());
    switch (Band(fPressed->y())) {
    case 0: return std::pair{std::min(pressedDay, day), std::max(pressedDay, day)};
    case 1: {
        int a = QDate(fAno, 1, 1).addDays(pressedDay).month(), b = QDate(fAno, 1, 1).addDays(day).month();
        return std::pair{MonthFirstDay(std::min(a, b)), MonthLastDay(std::max(a, b))};
    }
    case 2:
        if (TExercMark* e = ExercAt(APoint.x())) return std::pair{e->DiaIni, e->DiaFim};
        return std::pair{0, DaysInYear() - 1};
    case 3: {
        auto a = PeriodAt(fPressed->x()), b = PeriodAt(APoint.x());
        return std::pair{std::min(a.first, b.first), std::max(a.second, b.second)};
    }
    default: return std::nullopt;
    }
}

void TDateRuler::ShowDayHint(int ADia, const QPoint& AGlobal) {
    // Shows the tooltip again only when the day changes, which avoids flicker on every pixel. It
    // gives the date and the Brazilian Portuguese weekday name.
    if (ADia == fHintDay) return;
    fHintDay = ADia;
    QDate d = QDate(fAno, 1, 1).addDays(ADia);
    QLocale br(QLocale::Portuguese, QLocale::Brazil);
    QToolTip::showText(AGlobal, d.toString("dd/MM/yyyy") + ", " + br.dayName(d.dayOfWeek()), this);
}

void TDateRuler::mouseMoveEvent(QMouseEvent* AEvent) {
    QPoint at = AEvent->position().toPoint();
    // With no drag in progress, the move only sets the cursor shape: resize arrows over an unfixed
    // mark.
    if (!(AEvent->buttons() & Qt::LeftButton) || !fPressed || fAfterDoubleClick) {
        TPerMark* m = Band(at.y()) == 3 ? MarkAt(at.x()) : nullptr;
        setCursor(m && !m->Fixed ? Qt::SizeHorCursor : Qt::ArrowCursor);
        return;
    }
    int band = Band(fPressed->y());
    if (band == 3 && fPressedMark) {
        // While a mark is dragged, the preview is the single day under the pointer, with its date
        // shown as a hint.
        fCntrlState = csMoving;
        fHot = std::pair{XToDay(at.x()), XToDay(at.x())};
        ShowDayHint(XToDay(at.x()), AEvent->globalPosition().toPoint());
    } else {
        fHot = Highlight(at);
        if (band == 0) ShowDayHint(XToDay(at.x()), AEvent->globalPosition().toPoint());
    }
    update();
}

void TDateRuler::mouseReleaseEvent(QMouseEvent* AEvent) {
    if (AEvent->button() != Qt::LeftButton || !fPressed) return;
    QToolTip::hideText();
    QPoint at = AEvent->position().toPoint();
    int band = Band(fPressed->y());
    // After a double click in band 2 or 3, the double click has already acted, so the release only
    // resets the state.
    bool gestureDone = fAfterDoubleClick && (band == 2 || band == 3);
    if (!gestureDone) {
        switch (band) {
        case 0:
        case 1: {
            auto range = Highlight(at);
            Select(range->first, range->second, true);
            break;
        }
        case 2:
            // In band 2 a lock comes first and selects the day before its closing, then the
            // exercise under the pointer, then the whole year.
            if (int c = ClosingAt(at))
                Select(c - 1, c - 1, true);
            else if (TExercMark* e = ExercAt(at.x()))
                Select(e->DiaIni, e->DiaFim, true);
            else
                Select(0, DaysInYear() - 1, true);
            break;
        case 3:
            if (fPressedMark) {
                // The mark is moved first, and OnMoveMark may refuse, which restores the old day.
                // SortMarks runs either way because the order may have changed.
                int old = fPressedMark->Dia, day = XToDay(at.x());
                if (day != old) {
                    fPressedMark->Dia = day;
                    bool accept = true;
                    if (OnMoveMark) OnMoveMark(this, fPressedMark, accept);
                    if (!accept) fPressedMark->Dia = old;
                }
                SortMarks();
            } else {
                auto period = PeriodAt(at.x());
                Select(period.first, period.second, true);
            }
            break;
        default:
            break;
        }
    }
    // Clears all gesture state, so the next move counts as a plain hover.
    fPressed.reset();
    fPressedMark = nullptr;
    fAfterDoubleClick = false;
    fHot.reset();
    fCntrlState = csNone;
    update();
}

void TDateRuler::leaveEvent(QEvent*) {
    // While a button is held the preview is kept, because Qt keeps sending moves during a drag
    // outside the widget.
    if (fPressed) return;
    fHot.reset();
    update();
}

// ---- keyboard ----

void TDateRuler::keyPressEvent(QKeyEvent* AEvent) {
    const int last = DaysInYear() - 1;
    int day = fCursorDay;
    int mes = QDate(fAno, 1, 1).addDays(day).month();
    // PageUp jumps to the first day of the previous month (day 0 in January) and PageDown to the
    // first day of the next month (the last day in December). Other keys go to QWidget.
    switch (AEvent->key()) {
    case Qt::Key_Left: day -= 1; break;
    case Qt::Key_Right: day += 1; break;
    case Qt::Key_Home: day = 0; break;
    case Qt::Key_End: day = last; break;
    case Qt::Key_PageUp: day = mes > 1 ? MonthFirstDay(mes - 1) : 0; break;
    case Qt::Key_PageDown: day = mes < 12 ? MonthFirstDay(mes + 1) : last; break;
    default: QWidget::keyPressEvent(AEvent); return;
    }
    fCursorDay = std::clamp(day, 0, last);
    // Without Shift the anchor follows the cursor, so a single day is selected; with Shift the
    // range stretches from the anchor.
    if (!(AEvent->modifiers() & Qt::ShiftModifier)) fAnchorDay = fCursorDay;
    Select(fAnchorDay, fCursorDay, true);
}

void TDateRuler::focusInEvent(QFocusEvent* AEvent) {
    QWidget::focusInEvent(AEvent);
    // The keyboard cursor starts at the selection's first day when there is one.
    if (fSelDiaIni >= 0) fCursorDay = fAnchorDay = fSelDiaIni;
    update();
}

void TDateRuler::focusOutEvent(QFocusEvent* AEvent) {
    QWidget::focusOutEvent(AEvent);
    // Repaints so that the focus cursor box disappears.
    update();
}

} // namespace kv

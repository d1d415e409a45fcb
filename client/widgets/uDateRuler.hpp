#pragma once
// One calendar year as a horizontal ruler for accounting screens. Bands from the top: the days
// (band 0), the months (1), the fiscal years or exercises (2), the period marks (3). The user
// selects a day range, a month range, an exercise, a period or a closing with the mouse (click or
// drag on the band) or with the keyboard (arrows, Home/End, Page Up/Down; Shift extends), creates
// exercises and marks with a double click and drags movable marks to other days. The host fills
// the lists and answers the events. Everything is drawn from state with the palette's colours.
// GUI thread only.
#include <QDate>
#include <QVariant>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

// A fiscal year inside the ruler's year: its first and last day (0 = 1 January).
struct TExercMark {
    int id = 0;
    int DiaIni = 0;
    int DiaFim = 0;
    QVariant Data;  // the host's
};

// A mark ends a period: from the previous mark's day (day 0 for the first) to its own day.
struct TPerMark {
    QVariant Data;  // the host's
    int Dia = 0;
    int Idx = 0;  // its place in the sorted list
    bool Fixed = false;
    QString Text;
    QColor Color;
};

// The movements of one day, 32 bits: the low 11 bits of `day` name the day, bit 15 marks an entry
// day; `db` and `cr` are 1 for a debit and a credit movement. All bits set (-1): no movement.
struct TDayMovPack {
    uint16_t day = 0xFFFF;
    uint8_t db = 0xFF;
    uint8_t cr = 0xFF;

    int32_t All() const { return int32_t(uint32_t(day) | uint32_t(db) << 16 | uint32_t(cr) << 24); }
    void SetAll(int32_t AValue) {
        day = uint16_t(AValue);
        db = uint8_t(uint32_t(AValue) >> 16);
        cr = uint8_t(uint32_t(AValue) >> 24);
    }
    int Dia() const { return day & 0x7FF; }
    bool Entry() const { return day & 0x8000; }
};
constexpr int kRulerMaxDays = 366;
using TMarkDaysArray = std::array<TDayMovPack, kRulerMaxDays>;

struct TReguaHitInfo {
    int Dia = -1;
    int Mes = -1;   // 1 to 12
    int Line = -1;  // the band, -1 outside them
    TExercMark* Exerc = nullptr;
    TPerMark* Mark = nullptr;
};

enum TCntrlState { csNone, csAdding, csDeleting, csMoving };

class TDateRuler : public QWidget {
public:
    explicit TDateRuler(QWidget* AParent = nullptr);
    ~TDateRuler() override;

    int Ano() const { return fAno; }
    // Keeps the selected months and days (each day cut to its month's length); never before
    // MinDate's year.
    void SetAno(int AValue);
    int DaysInYear() const;
    // None when invalid; days up to it cannot be selected.
    QDate MinDate() const { return fMinDate; }
    void SetMinDate(const QDate& AValue);

    // -1: no selection.
    int SelDiaIni() const { return fSelDiaIni; }
    int SelDiaFim() const { return fSelDiaFim; }
    void SetSelDiaIni(int AValue);
    void SetSelDiaFim(int AValue);
    // Invalid without a selection.
    QDate SelectionDateIni() const;
    QDate SelectionDateFim() const;
    // "A data dd/MM/yyyy não é do ano NNNN" for a date of another year.
    void SetSelectionDateIni(const QDate& AValue);
    void SetSelectionDateFim(const QDate& AValue);

    // The owned lists; after changing them the host calls Init (or update()).
    std::vector<std::unique_ptr<TExercMark>>& ExercMarks() { return fExercMarks; }
    std::vector<std::unique_ptr<TPerMark>>& Marks() { return fMarks; }
    // Closing days: each the 1-based day of the year of a closing date.
    std::vector<int>& Encerramentos() { return fEncerramentos; }
    TMarkDaysArray MarkDays;

    // Puts a fixed mark on the day of each closing that has none (a mark already there stays),
    // then sorts marks and exercises. Running it again changes nothing.
    void Init();
    // Removes the marks of the day (none returned), or adds a movable one and returns it. No event.
    TPerMark* AddRemoveMark(int ADia);
    // Day entries 0, no marks, exercises or closings.
    void Clear();
    // Day entries -1.
    void ResetMarkDays();
    TReguaHitInfo GetHitInfoAt(int X, int Y) const;
    TReguaHitInfo GetHitInfoAt(const QPoint& APoint) const { return GetHitInfoAt(APoint.x(), APoint.y()); }
    TCntrlState CntrlState() const { return fCntrlState; }

    // Geometry: the x of a day's left edge (of the year's end for DaysInYear()), the band's area.
    int DayToX(int ADia) const;
    int XToDay(int X) const;
    QRect BandRect(int ALine) const;

    QColor DBColor{61, 115, 154};
    QColor CRColor{163, 115, 50};
    // The palette's highlight unless set.
    QColor LancColor;

    std::function<void(TDateRuler*)> OnChange;
    std::function<void(TDateRuler*)> OnNewExerc;
    std::function<void(TDateRuler*, TExercMark*)> OnEditExercicio;
    std::function<void(TDateRuler*, TPerMark*, bool& AAccept)> OnAddMark;
    std::function<void(TDateRuler*, TPerMark*, bool& AAccept)> OnRemoveMark;
    std::function<void(TDateRuler*, TPerMark*, bool& AAccept)> OnMoveMark;

    QSize sizeHint() const override { return {500, 50}; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;

private:
    int LimitSel(int AValue) const;
    int Band(int Y) const;
    int MonthFirstDay(int AMes) const;
    int MonthLastDay(int AMes) const;
    TExercMark* ExercAt(int X) const;
    TPerMark* MarkAt(int X) const;
    // The period a point falls in: its first and last day.
    std::pair<int, int> PeriodAt(int X) const;
    // The closing whose lock is at the point; 0 when none.
    int ClosingAt(const QPoint& APoint) const;
    QRect LockRect(int AClosingDay) const;
    void SortMarks();
    void SortExercs();
    void Select(int AIni, int AFim, bool ANotify);
    void NewExercAt(int ADia);
    void AddMarkAt(int ADia);
    void RemoveMark(TPerMark* AMark);
    void ShowDayHint(int ADia, const QPoint& AGlobal);
    // The days the gesture under way would select.
    std::optional<std::pair<int, int>> Highlight(const QPoint& APoint) const;

    int fAno;
    QDate fMinDate;
    int fSelDiaIni = 0;
    int fSelDiaFim = 0;
    std::vector<std::unique_ptr<TExercMark>> fExercMarks;
    std::vector<std::unique_ptr<TPerMark>> fMarks;
    std::vector<int> fEncerramentos;
    TCntrlState fCntrlState = csNone;
    QRect fMainRect;
    int fMarkSize = 1;
    // The gesture under way.
    std::optional<QPoint> fPressed;
    TPerMark* fPressedMark = nullptr;
    bool fAfterDoubleClick = false;
    std::optional<std::pair<int, int>> fHot;
    int fHintDay = -1;
    // The keyboard's day and the other end of a Shift selection.
    int fCursorDay = 0;
    int fAnchorDay = 0;
};

} // namespace kv

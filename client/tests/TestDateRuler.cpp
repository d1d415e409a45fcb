// The date ruler: mouse gestures on each band and the selection they give, double clicks that
// ask for exercises and marks, dragging marks, the keyboard, and the rules of the selection, the
// year and the closings.
#include <gtest/gtest.h>

#include <QTest>

#include "base/KvException.hpp"
#include "widgets/uDateRuler.hpp"

namespace {

using namespace kv;

// 2024 (a leap year) two pixels a day.
class Ruler : public ::testing::Test {
protected:
    void SetUp() override {
        // The width fits all 366 days of 2024 at two pixels each, plus four pixels.
        ruler.resize(366 * 2 + 4, 100);
        ruler.SetAno(2024);
        ruler.show();
        // DayToX and BandRect are read from the shown geometry, so the mouse tests need the window
        // exposed before they send any events.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ruler));
        // The hook is set after SetAno, so any change the setup itself causes is not counted and
        // every test starts with changes at zero.
        ruler.OnChange = [this](TDateRuler*) { ++changes; };
    }

    // Adding one pixel to the day's x puts the pointer inside that day's two pixels rather than on
    // its left edge. The vertical center keeps the pointer inside the chosen band.
    QPoint At(int ABand, int ADia) const { return {ruler.DayToX(ADia) + 1, ruler.BandRect(ABand).center().y()}; }

    // Each helper appends to a list the ruler owns and then calls Init, as the tests do whenever
    // they change a list directly.
    void Mark(int ADia, bool AFixed = false) {
        auto m = std::make_unique<TPerMark>();
        m->Dia = ADia;
        m->Fixed = AFixed;
        ruler.Marks().push_back(std::move(m));
        ruler.Init();
    }

    void Exerc(int AIni, int AFim) {
        auto e = std::make_unique<TExercMark>();
        e->DiaIni = AIni;
        e->DiaFim = AFim;
        ruler.ExercMarks().push_back(std::move(e));
        ruler.Init();
    }

    // One move between press and release; with equal points this is a plain click.
    void Drag(QPoint AFrom, QPoint ATo) {
        QTest::mousePress(&ruler, Qt::LeftButton, {}, AFrom);
        QTest::mouseMove(&ruler, ATo);
        QTest::mouseRelease(&ruler, Qt::LeftButton, {}, ATo);
    }

    // Days come out in the order of Marks, so comparisons against ordered vectors also check how
    // the ruler sorts its marks.
    std::vector<int> MarkDays() {
        std::vector<int> days;
        for (const auto& m : ruler.Marks()) days.push_back(m->Dia);
        return days;
    }

    TDateRuler ruler;
    int changes = 0;
};

// Ini and Fim are the expected inclusive bounds of the selection, as zero-based days of 2024.
struct TGesture {
    const char* Name;
    int PressBand, PressDay, ReleaseBand, ReleaseDay;
    int Ini, Fim;
};

// Marks on days 59 and 181; exercises 0-180 and 181-365; a closing on day 91 (31 March).
const TGesture kGestures[] = {
    {"DaysDraggedBackwards", 0, 10, 0, 3, 3, 10},
    {"OneDayClicked", 0, 59, 0, 59, 59, 59},
    {"MonthsFromMayBackToMarch", 1, 130, 1, 70, 60, 151},
    {"OneMonthClicked", 1, 40, 1, 40, 31, 59},
    {"ExerciseUnderThePointer", 2, 200, 2, 200, 181, 365},
    {"PeriodBeforeTheFirstMark", 3, 10, 3, 10, 0, 58},
    {"PeriodBetweenMarks", 3, 100, 3, 100, 59, 180},
    {"PeriodAfterTheLastMark", 3, 300, 3, 300, 181, 365},
    {"ReleaseOnAnotherBandCountsThePressedOne", 0, 20, 3, 25, 20, 25},
};

// Band 1 selects whole months. Day 130 lies in May and day 70 in March, giving 60 (1 March, after
// 31 + 29 days) to 151 (31 May). Day 40 lies in February, giving 31 to 59.
class RulerGesture : public Ruler, public ::testing::WithParamInterface<TGesture> {};

TEST_P(RulerGesture, SelectsTheDays) {
    Mark(59);
    Mark(181);
    Exerc(0, 180);
    Exerc(181, 365);
    // The closing is pushed after the last Init call, unlike the marks and exercises.
    ruler.Encerramentos().push_back(91);
    const TGesture& g = GetParam();
    Drag(At(g.PressBand, g.PressDay), At(g.ReleaseBand, g.ReleaseDay));
    EXPECT_EQ(ruler.SelDiaIni(), g.Ini);
    EXPECT_EQ(ruler.SelDiaFim(), g.Fim);
    // Each gesture fires OnChange exactly once, and the control state returns to csNone after the
    // release.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ruler.CntrlState(), csNone);
}

INSTANTIATE_TEST_SUITE_P(DateRuler, RulerGesture, ::testing::ValuesIn(kGestures),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(Ruler, ClickOnAClosingsLockSelectsTheClosingDay) {
    ruler.Encerramentos().push_back(91);
    ruler.Init();
    // The point lies four pixels left of the closing day and five pixels below the top of band 2.
    QPoint lock(ruler.DayToX(91) - 4, ruler.BandRect(2).top() + 5);
    Drag(lock, lock);
    EXPECT_EQ(ruler.SelectionDateIni(), QDate(2024, 3, 31));
    EXPECT_EQ(ruler.SelectionDateFim(), QDate(2024, 3, 31));
}

TEST_F(Ruler, WithoutExercisesBand2SelectsTheYear) {
    // With no exercise, any span on band 2 widens to the whole year, 0 to 365.
    Drag(At(2, 100), At(2, 120));
    EXPECT_EQ(ruler.SelDiaIni(), 0);
    EXPECT_EQ(ruler.SelDiaFim(), 365);
}

TEST_F(Ruler, LeapYearHas366DaysAndDay59IsTheLeapDay) {
    EXPECT_EQ(ruler.DaysInYear(), 366);
    // The last day survives a round trip from day to x and back.
    EXPECT_EQ(ruler.XToDay(ruler.DayToX(365)), 365);
    TReguaHitInfo hit = ruler.GetHitInfoAt(At(0, 59));
    EXPECT_EQ(hit.Dia, 59);
    EXPECT_EQ(hit.Mes, 2);
    EXPECT_EQ(hit.Line, 0);
    ruler.SetSelDiaIni(59);
    EXPECT_EQ(ruler.SelectionDateIni(), QDate(2024, 2, 29));
    // The selection follows the date rather than the index: 29 February does not exist in 2023, so
    // it becomes 28 February.
    ruler.SetAno(2023);
    EXPECT_EQ(ruler.DaysInYear(), 365);
    EXPECT_EQ(ruler.SelectionDateIni(), QDate(2023, 2, 28));
}

TEST_F(Ruler, DoubleClickOnBand2AsksForAnExerciseOfTheFreeDays) {
    int asked = 0;
    ruler.OnNewExerc = [&](TDateRuler*) { ++asked; };
    // With no exercises the free span is the whole year.
    QTest::mouseDClick(&ruler, Qt::LeftButton, {}, At(2, 50));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ruler.SelDiaIni(), 0);
    EXPECT_EQ(ruler.SelDiaFim(), 365);
    // Exercise 100-200 splits the free days into 0-99 and 201-365. Each double click selects the
    // free span under the pointer.
    Exerc(100, 200);
    QTest::mouseDClick(&ruler, Qt::LeftButton, {}, At(2, 300));
    EXPECT_EQ(ruler.SelDiaIni(), 201);
    EXPECT_EQ(ruler.SelDiaFim(), 365);
    QTest::mouseDClick(&ruler, Qt::LeftButton, {}, At(2, 10));
    EXPECT_EQ(ruler.SelDiaIni(), 0);
    EXPECT_EQ(ruler.SelDiaFim(), 99);
    TExercMark* edited = nullptr;
    ruler.OnEditExercicio = [&](TDateRuler*, TExercMark* AExerc) { edited = AExerc; };
    QTest::mouseDClick(&ruler, Qt::LeftButton, {}, At(2, 150));
    EXPECT_EQ(edited, ruler.ExercMarks()[0].get());
    // The count stays at three, so a double click on an existing exercise edits it and does not
    // ask for a new one.
    EXPECT_EQ(asked, 3);
}

TEST_F(Ruler, DoubleClickOnBand3AddsOrRemovesAMarkAsTheHostAllows) {
    bool accept = false;
    // Both hooks decide through AAccept; a refusal leaves Marks unchanged.
    ruler.OnAddMark = [&](TDateRuler*, TPerMark*, bool& AAccept) { AAccept = accept; };
    ruler.OnRemoveMark = [&](TDateRuler*, TPerMark*, bool& AAccept) { AAccept = accept; };
    QTest::mouseDClick(&ruler, Qt::LeftButton, {}, At(3, 100));
    EXPECT_TRUE(ruler.Marks().empty());
    accept = true;
    QTest::mouseDClick(&ruler, Qt::LeftButton, {}, At(3, 100));
    EXPECT_EQ(MarkDays(), std::vector<int>{100});
    accept = false;
    // Day 101 is two pixels right of the mark on day 100, and the ruler treats that as a hit on
    // the existing mark rather than a new one.
    QTest::mouseDClick(&ruler, Qt::LeftButton, {}, At(3, 101));
    EXPECT_EQ(MarkDays(), std::vector<int>{100});
    accept = true;
    QTest::mouseDClick(&ruler, Qt::LeftButton, {}, At(3, 101));
    EXPECT_TRUE(ruler.Marks().empty());
    // Adding and removing marks never fires OnChange.
    EXPECT_EQ(changes, 0);
}

TEST_F(Ruler, DraggedMarkMovesUnlessRefusedAndFixedMarksStay) {
    Mark(100);
    Mark(200, true);
    bool accept = false;
    int asked = 0;
    ruler.OnMoveMark = [&](TDateRuler*, TPerMark*, bool& AAccept) {
        ++asked;
        AAccept = accept;
    };
    Drag(At(3, 100), At(3, 250));
    EXPECT_EQ(MarkDays(), (std::vector<int>{100, 200}));
    accept = true;
    Drag(At(3, 100), At(3, 250));
    // After the accepted move, Marks is kept sorted by day and Idx matches each mark's position.
    EXPECT_EQ(MarkDays(), (std::vector<int>{200, 250}));
    EXPECT_EQ(ruler.Marks()[1]->Idx, 1);
    Drag(At(3, 200), At(3, 20));  // the fixed mark: a period is selected instead
    EXPECT_EQ(MarkDays(), (std::vector<int>{200, 250}));
    // OnMoveMark is not asked for the fixed mark.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ruler.SelDiaIni(), 0);
}

TEST_F(Ruler, MinDateKeepsTheSelectionAfterIt) {
    ruler.SetMinDate(QDate(2024, 4, 10));
    ruler.SetSelDiaIni(5);
    // Day 5 falls before the minimum date, so the start is pushed to the day after it, 11 April.
    EXPECT_EQ(ruler.SelectionDateIni(), QDate(2024, 4, 11));
    ruler.SetAno(2020);
    // A year before the minimum date is refused, and the year stays 2024.
    EXPECT_EQ(ruler.Ano(), 2024);
    ruler.SetMinDate(QDate(2025, 1, 1));
    ruler.SetSelDiaFim(10);
    // A minimum date in 2025 leaves no valid day in 2024, so the end becomes -1 and its date is
    // invalid.
    EXPECT_EQ(ruler.SelDiaFim(), -1);
    EXPECT_FALSE(ruler.SelectionDateFim().isValid());
}

TEST_F(Ruler, SelectionDateOfAnotherYearIsRefused) {
    ruler.SetSelectionDateIni(QDate(2024, 6, 1));
    try {
        // A date from another year throws kv::Exception and keeps the earlier selection.
        ruler.SetSelectionDateIni(QDate(2023, 6, 2));
        FAIL() << "no refusal";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "A data 02/06/2023 não é do ano 2024");
    }
    EXPECT_EQ(ruler.SelectionDateIni(), QDate(2024, 6, 1));
}

TEST_F(Ruler, InitPutsFixedMarksOnClosingsOnce) {
    Mark(90);  // a movable mark already on the closing of 31 March
    ruler.Encerramentos() = {91, 182};
    ruler.Init();
    ruler.Init();
    // Each closing sits one above its zero-based day: 182 gives a fixed mark at 181. Closing 91
    // already has the movable mark at 90, so no fixed mark is added there. The second Init adds no
    // duplicates.
    EXPECT_EQ(MarkDays(), (std::vector<int>{90, 181}));
    EXPECT_FALSE(ruler.Marks()[0]->Fixed);
    EXPECT_TRUE(ruler.Marks()[1]->Fixed);
}

TEST_F(Ruler, AddRemoveMarkAndClear) {
    TPerMark* m = ruler.AddRemoveMark(30);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->Fixed);
    // AddRemoveMark toggles: on a day that already has a mark, it removes the mark and returns
    // nullptr.
    EXPECT_EQ(ruler.AddRemoveMark(30), nullptr);
    EXPECT_TRUE(ruler.Marks().empty());
    EXPECT_EQ(ruler.MarkDays[0].All(), -1);
    // Bit 0x8000 sets the Entry flag, and Dia returns the remaining bits.
    ruler.MarkDays[3].day = 3 | 0x8000;
    EXPECT_TRUE(ruler.MarkDays[3].Entry());
    EXPECT_EQ(ruler.MarkDays[3].Dia(), 3);
    // Clear zeroes the MarkDays entries; ResetMarkDays sets them back to -1.
    ruler.Clear();
    EXPECT_EQ(ruler.MarkDays[3].All(), 0);
    ruler.ResetMarkDays();
    EXPECT_EQ(ruler.MarkDays[3].All(), -1);
}

TEST_F(Ruler, ArrowsMoveTheDayAndShiftExtendsTheSelection) {
    // Key events reach the ruler only when its window is active and the ruler has focus.
    ruler.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ruler));
    ruler.setFocus();
    struct {
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
        int Ini, Fim;
    } steps[] = {
        {Qt::Key_Home, {}, 0, 0},
        {Qt::Key_Right, Qt::ShiftModifier, 0, 1},
        {Qt::Key_Right, Qt::ShiftModifier, 0, 2},
        {Qt::Key_PageDown, Qt::ShiftModifier, 0, 31},
        {Qt::Key_Right, {}, 32, 32},
        {Qt::Key_Left, Qt::ShiftModifier, 31, 32},
        {Qt::Key_End, {}, 365, 365},
        {Qt::Key_Right, {}, 365, 365},
    };
    // Plain arrows move a single-day selection. Shift keeps one end fixed and moves the other.
    // Right at day 365 stays on 365.
    for (const auto& s : steps) {
        QTest::keyClick(&ruler, s.Key, s.Mods);
        EXPECT_EQ(ruler.SelDiaIni(), s.Ini) << s.Key;
        EXPECT_EQ(ruler.SelDiaFim(), s.Fim) << s.Key;
    }
    // All eight keys fire OnChange, including the last one, which leaves the selection unchanged.
    EXPECT_EQ(changes, 8);
}

} // namespace

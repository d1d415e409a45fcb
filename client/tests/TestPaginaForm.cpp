// Page forms: a frame class shown once and refreshed after, frames that fail become the error
// page, the focus a hidden page remembers, the current action on a context change, and the page
// in the application context.
#include <gtest/gtest.h>

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>

#include "context/AppContext.hpp"
#include "forms/uBlockFrame.hpp"
#include "forms/uPaginaForm.hpp"

namespace kv {

namespace {

// Counts constructions and ActionShown calls in static counters. They are shared by all tests, so
// each test resets them before use.
class TCountingFrame : public TPaginaFrame {
public:
    explicit TCountingFrame(QWidget* AOwner) : TPaginaFrame(AOwner) { ++Made; }
    // Only ActionShown is counted; every other action id is ignored.
    void ExecAction(int AActionID) override {
        if (AActionID == ActionShown) ++Shown;
    }
    static inline int Made = 0, Shown = 0;
};

class TFailingFrame : public TPaginaFrame {
public:
    // Throws from its constructor, so the page never gets a frame of this class.
    explicit TFailingFrame(QWidget* AOwner) : TPaginaFrame(AOwner) { throw Exception("Banco de dados indisponível"); }
};

class TFailingFirstActionFrame : public TPaginaFrame {
public:
    using TPaginaFrame::TPaginaFrame;
    // Constructs fine but throws on any action, including the one the page runs when it first
    // shows the frame.
    void ExecAction(int) override { throw Exception("Consulta recusada"); }
};

// A minimal concrete context whose database name calls do nothing.
class TContext : public TCustomAppContext {
public:
    TContext() : TCustomAppContext(nullptr) {}
    void SetCurrentDataBase(const std::string&) override {}
    std::string GetCurrentDataBase() const override { return {}; }
};

// Returns the error page's info text, or an empty string when the current frame is not the error
// page.
QString ErrorText(TPaginaForm& APage) {
    auto* error = dynamic_cast<TErrorFrame*>(APage.CurrentFrame());
    return error ? error->lbInfo->text() : QString();
}

TEST(PaginaForm, TheSameFrameClassIsMadeOnceAndRefreshedAfter) {
    TCountingFrame::Made = TCountingFrame::Shown = 0;
    TPaginaForm page;
    int newFrames = 0;
    page.OnNewFrame = [&](TPaginaFrame*) { ++newFrames; };
    // Asking again for the same class reuses the frame: it is made once and shown twice, and
    // OnNewFrame fires only once.
    page.NewFrame(&MakePaginaFrame<TCountingFrame>);
    TPaginaFrame* first = page.CurrentFrame();
    page.NewFrame(&MakePaginaFrame<TCountingFrame>);
    EXPECT_EQ(page.CurrentFrame(), first);
    EXPECT_EQ(TCountingFrame::Made, 1);
    EXPECT_EQ(TCountingFrame::Shown, 2);
    EXPECT_EQ(newFrames, 1);
}

TEST(PaginaForm, AFrameThatCannotBeMadeShowsTheErrorPage) {
    struct TCase {
        TPaginaFrameClass Class;
        QString Message;
    };
    // Covers a constructor that throws, a first action that throws, and a null class.
    for (const auto& t : {TCase{&MakePaginaFrame<TFailingFrame>, "Banco de dados indisponível"},
                          TCase{&MakePaginaFrame<TFailingFirstActionFrame>, "Consulta recusada"},
                          TCase{nullptr, "Frame não atribuído"}}) {
        TPaginaForm page;
        // A working frame is shown first, so the error page has to replace an existing frame.
        page.NewFrame(&MakePaginaFrame<TCountingFrame>);
        page.NewFrame(t.Class);
        EXPECT_EQ(ErrorText(page), t.Message);
        // The page stays usable.
        page.NewFrame(&MakePaginaFrame<TCountingFrame>);
        EXPECT_NE(dynamic_cast<TCountingFrame*>(page.CurrentFrame()), nullptr);
    }
}

TEST(PaginaForm, AHiddenPageGivesTheFocusBackOnlyIfItHadIt) {
    QWidget window;
    auto* lay = new QHBoxLayout(&window);
    TPaginaForm* pages[2];
    QLineEdit* edits[2];
    for (int i = 0; i < 2; ++i) {
        pages[i] = new TPaginaForm(&window);
        edits[i] = new QLineEdit(pages[i]);
        pages[i]->layout()->addWidget(edits[i]);
        lay->addWidget(pages[i]);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edits[0]->setFocus();
    // Hiding and then showing the page while its edit has the focus must give that focus back.
    pages[0]->SetVisibility(false);
    pages[0]->SetVisibility(true);
    EXPECT_TRUE(edits[0]->hasFocus());

    pages[0]->SetVisibility(false);   // remembers its edit
    pages[0]->SetVisibility(true);
    edits[1]->setFocus();
    // The focus moved to the other page before this hide, so showing the page again must not take
    // the focus.
    pages[0]->SetVisibility(false);   // the focus is on the other page: forgotten
    pages[0]->SetVisibility(true);
    EXPECT_TRUE(edits[1]->hasFocus());
}

TEST(PaginaForm, AContextChangeRunsTheCurrentActionAndTheClosedPageLeaves) {
    TContext ctx;
    // Constructing the page with a context registers it as one of that context's clients.
    auto page = std::make_unique<TPaginaForm>(nullptr, &ctx);
    EXPECT_EQ(ctx.ClientCount(), 1);
    // Without a default action, a context change leaves the page empty.
    ctx.UpdateContext(3);   // no action: nothing
    EXPECT_EQ(page->CurrentFrame(), nullptr);
    QAction lista("Lista de estados");
    QObject::connect(&lista, &QAction::triggered, page.get(), [&] { page->NewFrame(&MakePaginaFrame<TCountingFrame>); });
    page->SetDefaultAction(&lista);
    TCountingFrame::Made = TCountingFrame::Shown = 0;
    // Each context change triggers the default action. The second call reuses the frame, giving
    // Made 1 and Shown 2, and the frame's caption comes from the action's text.
    ctx.UpdateContext(3);
    ctx.UpdateContext(1);
    EXPECT_EQ(TCountingFrame::Made, 1);
    EXPECT_EQ(TCountingFrame::Shown, 2);
    EXPECT_EQ(page->CurrentFrame()->Caption(), "Lista de estados");
    // Destroying the page unregisters it, so the final context change reaches no page.
    page.reset();
    EXPECT_EQ(ctx.ClientCount(), 0);
    ctx.UpdateContext(1);
}

} // namespace

} // namespace kv

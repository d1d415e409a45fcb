// The application context: which pages refresh for a context change, activation of a stale page,
// action registration and shortcuts, pages that close, and a refresh that fails.
#include <gtest/gtest.h>

#include <QAction>
#include <QTabWidget>
#include <memory>

#include "KvTestSupport.hpp"
#include "context/AppContext.hpp"

namespace kv {

namespace {

// Test double of a page: it records every context id it is asked to refresh with, can be told to
// throw, runs an optional hook after a successful refresh, keeps the visibility it was given and
// enables the listed actions when asked for action states.
class TPage : public QWidget, public IAppContextClient {
public:
    // AOnlyIfActive goes into the client info as UpdtContextOnlyIfActive, the flag the first
    // test's cases vary for page a.
    explicit TPage(const QString& AName, bool AOnlyIfActive = false) {
        setObjectName(AName);
        fInfo.UpdtContextOnlyIfActive = AOnlyIfActive;
    }
    // The id is pushed before the throw, so a failed refresh still shows in Refreshes; OnRefresh
    // runs only when the refresh did not fail, which lets a test close another page from inside an
    // update.
    void UpdateContext(int AIdContext) override {
        Refreshes.push_back(AIdContext);
        if (Fail) throw Exception("falhou");
        if (OnRefresh) OnRefresh();
    }
    void SetVisibility(bool AValue) override { Shown = AValue; }
    void ExecAction(int) override {}
    // The context is expected to call this when the page becomes active; the tests then check that
    // each action in Enables is enabled.
    void UpdateActionsStates() override {
        for (QAction* a : Enables) a->setEnabled(true);
    }
    // Returns a pointer to the page's own member, so the info lives exactly as long as the page.
    PClientInfo GetClientInfo() override { return &fInfo; }

    std::vector<int> Refreshes;
    std::vector<QAction*> Enables;
    std::function<void()> OnRefresh;
    bool Shown = false;
    bool Fail = false;

private:
    TClientInfo fInfo;
};

// Main window double that logs calls as one string: "1", "2" and "3" for the init steps, "b" plus
// the id before each context update and "a" after each active form change; tests compare it or its
// tail.
class TMain : public QWidget, public IAppContextMainForm {
public:
    void InitFirst() override { Calls += "1"; }
    void InitSecond() override { Calls += "2"; }
    void InitThird() override { Calls += "3"; }
    void BeforeUpdateContext(int AId) override { Calls += "b" + std::to_string(AId); }
    void AfterActiveFormChange() override { Calls += "a"; }
    std::string Calls;
};

// Context double that keeps the database name in memory and collects error messages in Errors
// instead of showing them.
class TContext : public TCustomAppContext {
public:
    using TCustomAppContext::TCustomAppContext;
    void SetCurrentDataBase(const std::string& AValue) override { fDb = AValue; }
    std::string GetCurrentDataBase() const override { return fDb; }
    std::vector<std::string> Errors;

protected:
    void ShowError(const std::string& AMessage) override { Errors.push_back(AMessage); }

private:
    std::string fDb;
};

TEST(AppContext, WhichPagesRefreshForAContextChange) {
    struct TCase {
        int Context;
        bool Force, OnlyIfActive, Active;
        bool Refreshed;
    };
    // Fields are Context, Force, OnlyIfActive, Active and Refreshed. Case one: page a refreshes
    // only when active, b is active, nothing is forced, so context 7 skips a. Context 1 reaches
    // the inactive page anyway, a forced update reaches it, and a page without the flag always
    // refreshes.
    for (const auto& t : std::vector<TCase>{
             {7, false, true, false, false},
             {7, false, true, true, true},
             {1, false, true, false, true},
             {7, true, true, false, true},
             {7, false, false, false, true},
         }) {
        TMain main;
        TContext ctx(&main);
        TPage a("a", t.OnlyIfActive), b("b");
        ctx.RegisterClient(&a);
        ctx.RegisterClient(&b);
        ctx.SetActiveForm(t.Active ? &a : &b);
        // Registration and activation may already refresh a, so its record is emptied to count
        // only the refresh that UpdateContext causes.
        a.Refreshes.clear();
        ctx.SetForceUpdateContext(t.Force);
        ctx.UpdateContext(t.Context);
        EXPECT_EQ(a.Refreshes == std::vector<int>{t.Context}, t.Refreshed) << t.Context << t.Force << t.OnlyIfActive << t.Active;
        // Page b never has the only-if-active flag, so it refreshes with the new context in every
        // case.
        EXPECT_EQ(b.Refreshes.back(), t.Context);
        // Only the cases where a was skipped go on to check how a stale page catches up.
        if (t.Refreshed) continue;
        // A stale page refreshes with context 0 when it becomes active, once.
        ctx.SetActiveForm(&a);
        // Leaving a and activating it again must not refresh it a second time: the record stays a
        // single 0, because the first activation already cleared the stale mark.
        ctx.SetActiveForm(&b);
        ctx.SetActiveForm(&a);
        EXPECT_EQ(a.Refreshes, std::vector<int>{0});
        // Visibility follows activation: the active page is shown and the page left behind is
        // hidden.
        EXPECT_TRUE(a.Shown);
        EXPECT_FALSE(b.Shown);
    }
}

// Init must call the main window's three steps in order; the tab widget on the main window drives
// the active form, tab index i selecting the i-th registered client.
TEST(AppContext, InitCallsTheMainWindowInOrderAndTabsSwitchPages) {
    TMain main;
    auto* tabs = new QTabWidget(&main);
    tabs->addTab(new QWidget, "um");
    tabs->addTab(new QWidget, "dois");
    tabs->addTab(new QWidget, "três");
    TContext ctx(&main);
    TPage a("a"), b("b");
    ctx.RegisterClient(&a);
    ctx.RegisterClient(&b);
    ctx.Init();
    EXPECT_EQ(main.Calls, "123");
    tabs->setCurrentIndex(1);
    EXPECT_EQ(ctx.ActiveForm(), &b);
    // OnTabChanging gets the target index and a false answer refuses the switch; here only index 0
    // is refused.
    ctx.OnTabChanging = [](int AIndex) { return AIndex != 0; };
    tabs->setCurrentIndex(0);   // refused
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(ctx.ActiveForm(), &b);
    // Only two clients are registered, so the third tab has no page and the active form becomes
    // null.
    tabs->setCurrentIndex(2);   // past the pages: none active
    EXPECT_EQ(ctx.ActiveForm(), nullptr);
}

TEST(AppContext, ActionsRegistrationTagsAndShortcuts) {
    TMain main;
    TContext ctx(&main);
    QAction save("Salvar"), other("Outra"), always("Sempre");
    save.setObjectName("actSalvar");
    save.setShortcut(QKeySequence("Ctrl+S"));
    always.setShortcut(QKeySequence("F1"));
    // Registration stores the id in the action's data, read back on the next line.
    ctx.RegisterAction(3, &save);
    // An action with a negative id stays enabled through DisableAllActions, but its shortcut is
    // taken away.
    ctx.RegisterAction(-1, &always);
    EXPECT_EQ(save.data().toInt(), 3);
    other.setObjectName("actOutra");
    EXPECT_EQ(kv::test::ErrorOf([&] { ctx.RegisterAction(3, &other); }), "A ação actOutra já foi registrada com o Id: 0");
    EXPECT_EQ(ctx.GetAction(3), &save);
    // Asking for an id never registered raises an error that names the id.
    EXPECT_EQ(kv::test::ErrorOf([&] { ctx.GetAction(9); }), "Action com ID: 9 é inexistente.");

    // DisableAllActions disables every action with a non-negative id and clears the shortcuts of
    // the negative ones.
    ctx.DisableAllActions();
    EXPECT_FALSE(save.isEnabled());
    EXPECT_TRUE(always.isEnabled());   // negative ids stay enabled, without their shortcut
    EXPECT_TRUE(always.shortcut().isEmpty());

    // The page enables what it needs; its shortcuts work right after the switch.
    TPage page("Pagina");
    page.Enables = {&save};
    ctx.RegisterClient(&page);
    // Activating the page makes it enable what it needs, and both shortcuts, Ctrl+S and F1, are
    // expected back at once.
    ctx.SetActiveForm(&page);
    EXPECT_TRUE(save.isEnabled());
    EXPECT_EQ(save.shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(always.shortcut(), QKeySequence("F1"));
    // Find matches the page's object name without regard to case: "PAGINA" finds "Pagina".
    EXPECT_EQ(ctx.Find("PAGINA"), &page);
    EXPECT_EQ(ctx.Find("outra"), nullptr);
}

TEST(AppContext, AClosedPageLeavesTheContext) {
    TMain main;
    TContext ctx(&main);
    auto a = std::make_unique<TPage>("a");
    TPage b("b");
    ctx.RegisterClient(a.get());
    ctx.RegisterClient(&b);
    ctx.SetActiveForm(a.get());
    // The active page is destroyed without being unregistered; the context is expected to drop it
    // from its clients and clear the active form.
    a.reset();   // the page closes without a word to the context
    EXPECT_EQ(ctx.ClientCount(), 1);
    EXPECT_EQ(ctx.ActiveForm(), nullptr);
    // Page b is inactive but not restricted, so this update reaches it; its last refresh id is 1
    // after it becomes active.
    ctx.UpdateContext(1);
    ctx.SetActiveForm(&b);
    EXPECT_EQ(b.Refreshes.back(), 1);

    // A page that closes another while refreshing.
    auto c = std::make_unique<TPage>("c");
    ctx.RegisterClient(c.get());
    // Page b destroys page c from inside its own refresh; the update loop must finish and end with
    // one client left.
    b.OnRefresh = [&] { c.reset(); };
    ctx.UpdateContext(1);
    EXPECT_EQ(ctx.ClientCount(), 1);
}

TEST(AppContext, AFailedRefreshIsShownOnActivationAndGivesTheShortcutsBack) {
    TMain main;
    TContext ctx(&main);
    QAction save("Salvar");
    save.setShortcut(QKeySequence("Ctrl+S"));
    ctx.RegisterAction(3, &save);
    TPage page("p");
    page.Enables = {&save};
    page.Fail = true;
    ctx.RegisterClient(&page);
    // The refresh on activation throws; the context reports it through ShowError with a fixed
    // prefix, a newline and the exception's message, and still shows the page.
    ctx.SetActiveForm(&page);   // the refresh fails: shown, and the switch goes on
    ASSERT_EQ(ctx.Errors.size(), 1u);
    EXPECT_EQ(ctx.Errors[0], "Erro ao atualizar context no form ativo\nfalhou");
    EXPECT_TRUE(page.Shown);

    // Actions are disabled and save enabled by hand before an update that fails inside the active
    // page.
    ctx.DisableAllActions();
    save.setEnabled(true);
    // On the active page the exception is not caught: UpdateContext throws "falhou" to the caller,
    // yet the Ctrl+S shortcut is expected restored afterwards.
    EXPECT_EQ(kv::test::ErrorOf([&] { ctx.UpdateContext(4); }), "falhou");
    EXPECT_EQ(save.shortcut(), QKeySequence("Ctrl+S"));
    // BeforeUpdateContext ran with id 4 before the page failed, so the main window's log ends in
    // "b4".
    EXPECT_EQ(main.Calls.substr(main.Calls.size() - 2), "b4");

    // ResetContext is expected to drop every client and action and clear the active form.
    ctx.ResetContext();
    EXPECT_EQ(ctx.ClientCount(), 0);
    EXPECT_EQ(ctx.ActionCount(), 0);
    EXPECT_EQ(ctx.ActiveForm(), nullptr);
}

} // namespace

} // namespace kv

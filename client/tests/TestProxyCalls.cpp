// Proxy calls against the real server: progress reaching the display, the user's cancel (silent,
// rolled back on the server), abort of a slow call, and a call the server does not stop.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <boost/json.hpp>

#include "ClientServer.hpp"
#include "remote/RpcProtocol.hpp"
#include "UserScript.hpp"
#include "entities/ClassesGeral.hpp"
#include "module/KvModule.hpp"
#include "proxy/KvClientClasses.hpp"
#include "proxy/ProxyMethods.hpp"
#include "proxy/SessionWorker.hpp"
#include "wait/uCallBackForm.hpp"
#include "wait/uWaitFormE.hpp"

namespace kv {
namespace {

namespace json = boost::json;
using kvtest::Answer;
using kvtest::ClickCancelOf;
using kvtest::TShownCounter;
using kvtest::TUserScript;

// A caller's own display that keeps what it was told.
struct TRecordingDisplay : ICallBackInterface {
    // Seen keeps each call as "percent N", "subtitle T" or "title T" in arrival order, so a case
    // can compare both the kind and the order of updates; IsCanceled always answers false, so this
    // display never ends a call itself.
    std::vector<std::string> Seen;
    bool IsCanceled() override { return false; }
    void SetPercent(int V) override { Seen.push_back("percent " + std::to_string(V)); }
    void SetSubTitle(const std::string& T) override { Seen.push_back("subtitle " + T); }
    void SetTitle(const std::string& T) override { Seen.push_back("title " + T); }
    void Terminate() override {}
    void Start() override {}
};

// All tests share one admin session held in the static fSession, so login counts and the server's
// state carry over from test to test.
class ProxyCalls : public ::testing::Test {
protected:
    // The warm-up call to Lento with 1 runs once before any test, so a later test that counts
    // logins or shown windows starts from a session that has already logged in.
    static void SetUpTestSuite() {
        fSession = kvtest::AdminSession();
        // Logged in before the tests, which count logins and windows.
        TProxyContext c;
        c.Connection = fSession;
        c.ServerClassName = "TTesteCliente";
        TServerProxy p(c, "Lento");
        p.AddParam(int32_t(1));
        p.ExecuteMethod();
    }
    static void TearDownTestSuite() { fSession.reset(); }
    // Each call builds a fresh context over the shared session; the server class defaults to
    // TTesteCliente, and only the failure test asks for TCadastros.
    TProxyContext Context(const std::string& AServerClass = "TTesteCliente") {
        TProxyContext c;
        c.Connection = fSession;
        c.ServerClassName = AServerClass;
        return c;
    }
    // Runs a method of the test server class with JSON parameters.
    TMethodResult Run(const std::string& AMethod, const json::array& AParams, ICallBackInterface* ADisplay = nullptr,
                      bool AWithCallback = false) {
        TProxyContext c = Context();
        c.CustomCallBackForm = ADisplay;
        TServerProxy p(c, AMethod, AWithCallback);
        for (const auto& v : AParams) p.AddJsonParam(v);
        return p.ExecuteMethod();
    }
    static std::shared_ptr<TSessionWorker> fSession;
};
std::shared_ptr<TSessionWorker> ProxyCalls::fSession;

// Shown lists the display calls each message must cause: the number 40 and the numeric string "12"
// become a percent, while "abc" and "-3" become a title; Job, Title and Go commands map to
// subtitle, title and percent; an unknown command type and a bare array cause nothing.
TEST_F(ProxyCalls, ProgressMessagesReachTheDisplay) {
    struct TCase {
        const char* Message;   // JSON
        std::vector<std::string> Shown;
    };
    const TCase cases[] = {
        {"40", {"percent 40"}},
        {"\"12\"", {"percent 12"}},
        {"\"abc\"", {"title abc"}},
        {"\"-3\"", {"title -3"}},
        {R"({"type":"ClassesIstrel.TWaitScreenCommandJob","id":1,"fields":{"FJob":"Lendo notas"}})", {"subtitle Lendo notas"}},
        {R"({"type":"ClassesIstrel.TWaitScreenCommandTitle","id":1,"fields":{"FTitle":"Fechamento"}})", {"title Fechamento"}},
        {R"({"type":"ClassesIstrel.TWaitScreenCommandGo","id":1,"fields":{"FValue":75}})", {"percent 75"}},
        {R"({"type":"ClassesIstrel.TDesconhecido","id":1,"fields":{}})", {}},
        {"[1,2]", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        TRecordingDisplay display;
        // The message is wrapped twice, first in an array of values and then as the single
        // parameter, so Progresso receives [[message]]; it answers 1 in every case.
        json::array values;
        values.push_back(json::parse(c.Message));
        json::array params;
        params.push_back(values);
        EXPECT_EQ(Run("Progresso", params, &display, true).AsInteger(), 1);
        EXPECT_EQ(display.Seen, c.Shown);
    }
}

// A module whose action renames a state slowly inside one server transaction.
class TRenameModule : public TKvModule {
public:
    // The first Create in the cancel test passes key 0 only to get an adapter for the lookup; the
    // module is then rebuilt with the real key of the state to rename.
    TRenameModule(std::shared_ptr<TSessionWorker> ASession, TPrimaryKey AId)
        : TKvModule(nullptr, std::move(ASession), "TTesteCliente", nullptr), fId(AId) {}
    bool Completed = false;

protected:
    // The action asks for RenomearDevagar with the key, the new name and 20000, with the callback
    // on; Completed is set only if ExecuteMethod returns, so a cancel that throws leaves it false.
    void RegisterActions() override {
        AddAction("Renomear", {"Renomear", "Testes", 0, false, ""}, [this](QAction*) {
            TServerProxy p(Adapter()->ProxyContext(), "RenomearDevagar", true);
            p.AddParam(fId);
            p.AddParam(std::string("Renomeado"));
            p.AddParam(int32_t(20000));
            p.ExecuteMethod();
            Completed = true;
        });
    }

private:
    TPrimaryKey fId;
};

TEST_F(ProxyCalls, CancelYesIsSilentAndTheServerRollsBack) {
    auto module = TKvModule::Create<TRenameModule>(fSession, TPrimaryKey(0));
    auto sp = module->Adapter()->GetUniqueByCondition(&TEstado::StaticClass(), "Sigla = 'SP'");
    ASSERT_TRUE(sp);
    module = TKvModule::Create<TRenameModule>(fSession, sp->Codigo());
    // Only message boxes with the Critical icon are counted, so a cancel that surfaced as an error
    // would show up here.
    TShownCounter<QMessageBox> errorBoxes([](QMessageBox* b) { return b->icon() == QMessageBox::Critical; });
    TUserScript script;
    // The script first clicks Cancel on the TCallbackForm, then answers Yes to the confirmation
    // that follows; trigger runs the action synchronously while the script acts.
    script.Then(ClickCancelOf<TCallbackForm>).Then([] { return Answer(QMessageBox::Yes); });
    module->ActionsGroups().at(0)->ActionList.at(0)->trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(module->Completed);
    EXPECT_EQ(errorBoxes.Count, 0);
    // Rereading SP must give the name it had before the action, which shows the rename was rolled
    // back on the server.
    auto reread = module->Adapter()->Get(sp->Codigo(), &TEstado::StaticClass());
    ASSERT_TRUE(reread);
    EXPECT_EQ(static_cast<TEstado*>(reread.get())->Nome, static_cast<TEstado*>(sp.get())->Nome);
}

// Answering No lets Lento with 1000 run to its end and return true.
TEST_F(ProxyCalls, CancelNoLetsTheCallFinish) {
    TUserScript script;
    script.Then(ClickCancelOf<TWaitFormE>).Then([] { return Answer(QMessageBox::No); });
    EXPECT_TRUE(Run("Lento", {1000}).Json().as_bool());
    EXPECT_TRUE(script.Done());
}

// After Yes, the cancelled call throws EAbort, the next call still succeeds, and the login count
// is unchanged, so the same session carried on.
TEST_F(ProxyCalls, AbortStopsTheServerWithoutDroppingTheSession) {
    int logins = fSession->Logins();
    TUserScript script;
    script.Then(ClickCancelOf<TWaitFormE>).Then([] { return Answer(QMessageBox::Yes); });
    EXPECT_THROW(Run("Lento", {20000}), EAbort);
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(Run("Lento", {1}).Json().as_bool());
    EXPECT_EQ(fSession->Logins(), logins);
}

// Teimoso does not stop when asked, so after the abort the next call needs one more login: the
// session was replaced.
TEST_F(ProxyCalls, ACallTheServerDoesNotStopLosesItsSession) {
    int logins = fSession->Logins();
    TUserScript script;
    script.Then(ClickCancelOf<TWaitFormE>).Then([] { return Answer(QMessageBox::Yes); });
    EXPECT_THROW(Run("Teimoso", {15000}), EAbort);
    EXPECT_TRUE(Run("Lento", {1}).Json().as_bool());
    EXPECT_EQ(fSession->Logins(), logins + 1);
}

// Lento with 1 ends before any window would appear, so no QDialog is counted.
TEST_F(ProxyCalls, ShortCallsShowNoWindow) {
    TShownCounter<QDialog> windows;
    EXPECT_TRUE(Run("Lento", {1}).Json().as_bool());
    EXPECT_EQ(windows.Count, 0);
}

// A click scheduled 100 ms into a 300 ms call never reaches the button, even though the call ends
// before its window shows; a click after the call counts normally.
TEST_F(ProxyCalls, UserInputWaitsForTheWindowOfARunningCall) {
    QPushButton other(QStringLiteral("Outra ação"));
    other.show();
    int clicks = 0;
    QObject::connect(&other, &QPushButton::clicked, [&] { ++clicks; });
    QTimer::singleShot(100, &other, [&] { QTest::mouseClick(&other, Qt::LeftButton); });
    EXPECT_TRUE(Run("Lento", {300}).Json().as_bool());   // ends before its window would show
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// The malformed condition must come back as ERpcError with code rpcServerError and the server's
// own message text.
TEST_F(ProxyCalls, ServerFailuresKeepTheirTypeAndMessage) {
    TProxyContext c = Context("TCadastros");
    try {
        proxymethods::GetCount(c, &TEstado::StaticClass(), "Nome ==== 'x'");
        FAIL() << "no failure";
    } catch (const ERpcError& e) {
        EXPECT_EQ(e.Code(), rpcServerError);
        EXPECT_NE(std::string(e.what()).find("Condição inválida"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace kv

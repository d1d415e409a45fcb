/*
 * Tests the progress helper TServerActionProgressWzd and TActionServer. TClient plays the waiting
 * client: each message the action sends becomes a log line, and its answer to a "go" message can
 * ask for a cancel. TTestAction runs whatever Body a test gives it. The tests check the exact
 * message sequence, cancelling through the progress answer or through a separate check, the
 * per-Execute object cache, and reading SQL text from a module package.
 */
#include <boost/json.hpp>

#include "PersistTestBase.hpp"
#include "modules/ActionServer.hpp"

using namespace kv;
using namespace kv::test;

namespace {

// The wait-screen commands an action sends, as "go 25", "title X", "job Y".
struct TClient {
    std::vector<std::string> Log;
    // The default of -1 never equals a position (0 to 100), so this client never cancels.
    int CancelAt = -1;
    TKvCallback Callback{[this](const boost::json::value& v) -> boost::json::value {
        const auto& o = v.as_object();
        const auto& f = o.at("fields").as_object();
        std::string type(o.at("type").as_string());
        if (type.ends_with("Go")) {
            Log.push_back("go " + std::to_string(f.at("FValue").as_int64()));
            // The answer to a "go" message is the cancel flag. Title and job messages always
            // answer false.
            return int(f.at("FValue").as_int64()) == CancelAt;
        }
        if (type.ends_with("Title")) Log.push_back("title " + std::string(f.at("FTitle").as_string()));
        if (type.ends_with("Job")) Log.push_back("job " + std::string(f.at("FJob").as_string()));
        return false;
    }};
    // Returns only the numbers from the "go" lines, in the order they were sent.
    std::vector<std::string> Positions() const {
        std::vector<std::string> r;
        for (const auto& l : Log)
            if (l.starts_with("go ")) r.push_back(l.substr(3));
        return r;
    }
};

// An action whose body runs a given function.
class TTestAction : public TActionServer {
public:
    std::function<void(TTestAction&)> Body;
    // Counts the runs, so the cache test can check that both Execute calls reached the body.
    int Runs = 0;

protected:
    std::unique_ptr<TServerMethodResult> RunAction() override {
        ++Runs;
        // With no Body the action does nothing and returns an empty result.
        if (Body) Body(*this);
        return std::make_unique<TServerMethodResult>();
    }
};

TEST(ActionProgress, StepsReportWholePercentChanges) {
    struct Case { int max, steps; int finalPosition; size_t reports; };
    // Each case is max, steps, expected final position and expected number of reports. Max 12 ends
    // at 99: each step adds 100/12 ≈ 8.33, and twelve steps reach 99.99…, kept as 99. Max 200 adds
    // 0.5 per step and reports only whole-percent changes, so 100 reports. Max 0 never moves, so 0
    // reports.
    const Case cases[] = {
        {4, 4, 100, 4}, {12, 12, 99, 12}, {3, 3, 100, 3}, {200, 200, 100, 100}, {0, 5, 0, 0},
    };
    for (const auto& c : cases) {
        TServerActionProgressWzd p;
        p.SetMax(c.max);
        std::vector<int> seen;
        p.OnProgress = [&](TServerActionProgressWzd* s) { seen.push_back(s->Position()); };
        for (int i = 0; i < c.steps; ++i) p.Next();
        EXPECT_EQ(p.Position(), c.finalPosition) << c.max;
        EXPECT_EQ(seen.size(), c.reports) << c.max;
        if (c.max == 4) {
            EXPECT_EQ(seen, (std::vector<int>{25, 50, 75, 100}));
        }
    }
    TServerActionProgressWzd p;
    p.SetMax(4);
    p.Next();
    p.Reset(); // also clears the step: Max must be set again
    p.Next();
    EXPECT_EQ(p.Position(), 0);
    // The handler can veto the cancel by setting the flag back to false.
    p.OnCancel = [](TServerActionProgressWzd*, bool& cancel) { cancel = false; };
    p.CancelOperation();
    EXPECT_FALSE(p.IsCanceled());
    p.OnCancel = nullptr;
    p.SetEnabled(false);
    p.CancelOperation(); // works while disabled
    EXPECT_TRUE(p.IsCanceled());
}

TEST(ActionServer, ReportsReachTheClient) {
    TClient client;
    TTestAction action;
    action.SetCallback(&client.Callback);
    action.Body = [](TTestAction& a) {
        a.ActionProgress().SetTitle("Calculando");
        a.ActionProgress().SetMax(4);
        for (int i = 0; i < 4; ++i) a.AdvanceProgress();
    };
    ASSERT_TRUE(action.Execute());
    // Each report is a go, title, job triple. The title line is missing until a title is set,
    // while the job line comes even when empty.
    const std::vector<std::string> expected = {
        "go 0", "job ",                                            // Reset at the start of Execute
        "go 0", "title Calculando", "job ", "go 0", "title Calculando", "job ", // a title reports twice
        "go 0", "title Calculando", "job ",                        // Max resets
        "go 25", "title Calculando", "job ", "go 50", "title Calculando", "job ",
        "go 75", "title Calculando", "job ", "go 100", "title Calculando", "job "};
    EXPECT_EQ(client.Log, expected);

    TClient quiet;
    TTestAction off;
    off.SetCallback(&quiet.Callback);
    // Disabled before Execute, so even the reset report at the start of Execute stays silent.
    off.ActionProgress().SetEnabled(false);
    off.Body = action.Body;
    off.Execute();
    EXPECT_TRUE(quiet.Log.empty());

    TClient cancelling;
    // With four steps of 25, the client answers true at the second step. Execute throws EAbort and
    // the body never reaches after = true.
    cancelling.CancelAt = 50;
    TTestAction cancelled;
    cancelled.SetCallback(&cancelling.Callback);
    bool after = false;
    cancelled.Body = [&](TTestAction& a) {
        a.ActionProgress().SetMax(4);
        for (int i = 0; i < 4; ++i) a.AdvanceProgress();
        after = true;
    };
    EXPECT_THROW(cancelled.Execute(), EAbort);
    EXPECT_FALSE(after);
    EXPECT_EQ(cancelling.Positions().back(), "50");

    // A cancel sent apart from the progress answers stops the action at its next step.
    int steps = 0;
    bool gaveUp = false;
    // The second function is polled apart from the progress answers. It turns true when steps
    // reaches 10.
    TKvCallback leaving([](const boost::json::value&) -> boost::json::value { return false; }, [&] { return gaveUp; });
    TTestAction abandoned;
    abandoned.SetCallback(&leaving);
    abandoned.Body = [&](TTestAction& a) {
        a.ActionProgress().SetMax(100);
        for (; steps < 100; ++steps) {
            gaveUp = steps == 10;
            a.AdvanceProgress();
        }
    };
    EXPECT_THROW(abandoned.Execute(), EAbort);
    // The throw comes from AdvanceProgress inside step 10, before ++steps, so the loop stops at
    // exactly 10.
    EXPECT_EQ(steps, 10);
}

class ActionCache : public PersistDb {};

TEST_F(ActionCache, ObjectsAreReadOncePerExecute) {
    db.Conn().ExecuteImmediate("insert into G_ESTADO(ID,CODUF,NOME,SIGLA) values(7,'31','Minas Gerais','MG')");
    TTestAction action;
    // Without the connection GetObject would have no database to read from.
    action.SetSQLConnection(&db.Conn());
    auto* cls = &TEstado::StaticClass();
    TBaseDataObject* first = nullptr;
    action.Body = [&](TTestAction& a) {
        first = a.GetObject(cls, 7);
        ASSERT_TRUE(first);
        EXPECT_EQ(static_cast<TEstado*>(first)->Sigla, "MG");
        // The row is changed behind the cache. The next GetObject must still return the same
        // pointer with the old "MG".
        db.Conn().ExecuteImmediate("update G_ESTADO set SIGLA = 'XX' where ID = 7");
        EXPECT_EQ(a.GetObject(cls, 7), first); // from the cache: not read again
        // A negative key and a missing key both give nullptr instead of throwing.
        EXPECT_EQ(a.GetObject(cls, -1), nullptr);
        EXPECT_EQ(a.GetObject(cls, 99), nullptr);
    };
    action.Execute();
    // A second Execute starts with an empty cache, so it reads the updated "XX".
    action.Body = [&](TTestAction& a) { EXPECT_EQ(static_cast<TEstado*>(a.GetObject(cls, 7))->Sigla, "XX"); };
    action.Execute();
    EXPECT_EQ(action.Runs, 2);
}

TEST(ActionServer, TextResourcesOfModules) {
    static const unsigned char sql[] = {'s', 'e', 'l', 'e', 'c', 't', ' ', 0xE7}; // "select ç" in CP1252
    static const TModuleResource resources[] = {{"CONSULTA", sql, sizeof sql, false}};
    // A package with one resource. The lookup ignores case ("consulta" finds "CONSULTA"), and an
    // unknown name throws.
    static const TModulePackageInfo package = {{1, 0, 0, 7}, resources, 1};
    EXPECT_EQ(TActionServer::GeSQLStatement(&package, "consulta"), "select ç");
    EXPECT_THROW(TActionServer::GeSQLStatement(&package, "OUTRA"), Exception);
}

} // namespace

// The adapter against the real server (user identification, unique lookups, blobs, direct
// calls), its wait screen, and how a module groups its actions.
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPushButton>
#include <boost/json.hpp>

#include "AdapterSuite.hpp"
#include "remote/RpcClient.hpp"
#include "remote/RpcProtocol.hpp"
#include "entities/ClassesGeral.hpp"
#include "module/KvModule.hpp"
#include "proxy/KvClientClasses.hpp"
#include "proxy/SessionWorker.hpp"
#include "wait/WaitScreen.hpp"

using kv::test::ErrorOf;

namespace kv {
namespace {

namespace json = boost::json;

using ProxyAdapter = kvtest::TAdapterSuite;

TEST_F(ProxyAdapter, IdentifiesTheSessionUser) {
    ASSERT_TRUE(fAdapter->User());
    EXPECT_EQ(fAdapter->User()->UserName, kvtest::TMainServerProcess::kAdmin);
    EXPECT_EQ(fAdapter->User()->UserPassword, "");   // the server never sends it
    struct TCase {
        const char* Login;
        const char* Name;
    };
    for (auto c : {TCase{"admin", "admin"}, TCase{"Maria Silva", "Maria Silva"}, TCase{"admin|cliente1|s3nha", "admin"},
                   TCase{"admin|cliente1", "admin|cliente1"}, TCase{"a|b|c|d", "a|b|c|d"}})
        EXPECT_EQ(TProxyAdapter::UserNameOf(c.Login), c.Name) << c.Login;
}

TEST_F(ProxyAdapter, GetUniqueByCondition) {
    struct TCase {
        const char* Condition;
        const char* Sigla;   // null: none; "!": refused
    };
    for (auto c : {TCase{"Sigla = 'XX'", nullptr}, TCase{"Sigla = 'SP'", "SP"}, TCase{"Nome CONTAINING 'grande do'", "!"}}) {
        SCOPED_TRACE(c.Condition);
        if (c.Sigla && std::string(c.Sigla) == "!") {
            EXPECT_EQ(ErrorOf([&] { fAdapter->GetUniqueByCondition(&TEstado::StaticClass(), c.Condition); }),
                      "Error Message");
            continue;
        }
        auto o = fAdapter->GetUniqueByCondition(&TEstado::StaticClass(), c.Condition);
        if (!c.Sigla) {
            EXPECT_FALSE(o);
            continue;
        }
        ASSERT_TRUE(o);
        EXPECT_EQ(static_cast<TEstado*>(o.get())->Sigla, c.Sigla);
    }
}

TEST_F(ProxyAdapter, RecordRoundTripWithBlob) {
    auto estab = std::make_unique<TEstabelecimento>();
    estab->Nome = "Padaria Pão Quente";
    estab->CNPJ = "12345678000199";
    estab->Ativa = true;
    TPrimaryKey id = fAdapter->Insert(estab.get());
    ASSERT_GT(id.Value, 0);
    EXPECT_FALSE(fAdapter->GetBlobData(id, "DataImage", &TEstabelecimento::StaticClass()));   // empty blob: none

    TMemoryStream image(std::string("\x89PNG\0\x01\xFF", 7));
    fAdapter->SetBlobData(id, "DataImage", &TEstabelecimento::StaticClass(), &image);
    auto back = fAdapter->GetBlobData(id, "DataImage", &TEstabelecimento::StaticClass());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Data, image.Data);

    auto read = fAdapter->Get(id, &TEstabelecimento::StaticClass());
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<TEstabelecimento*>(read.get())->Nome, "Padaria Pão Quente");
    EXPECT_EQ(fAdapter->GetNextID(id, &TEstabelecimento::StaticClass(), TnLast, "").Value, id.Value);
    fAdapter->Delete(id, &TEstabelecimento::StaticClass());
    EXPECT_FALSE(fAdapter->Get(id, &TEstabelecimento::StaticClass()));
}

TEST_F(ProxyAdapter, MethodsTheServerDoesNotPublish) {
    EXPECT_EQ(ErrorOf([&] { fAdapter->Connect("admin", "x", ""); }),
              "TProxyAdapter - Falha ao preparar método: Connect");
    EXPECT_NO_THROW(fAdapter->Release());
}

TEST(WaitScreen, ProgressOfCountAndGo) {
    struct TCase {
        int Count;
        std::vector<int> Go;
        int Bar;
        const char* Line;
    };
    const TCase cases[] = {
        {100, std::vector<int>(10, 1), 11, "11% concluído"},
        {100, {10, 10, 10}, 31, "31% concluído"},
        {200, {50}, 26, "26% concluído"},
        {100, {500}, 100, "100% concluído"},
        {0, {10}, 0, ""},   // Go before a count leaves the screen as it was
    };
    for (const auto& c : cases) {
        TfrmWaitScreen w;
        w.SetCount(c.Count);
        for (int g : c.Go) w.Go(g);
        EXPECT_EQ(w.BarPosition(), c.Bar) << c.Count;
        EXPECT_EQ(w.PercentText().toStdString(), c.Line) << c.Count;
        EXPECT_EQ(w.SimpleMode(), c.Count == 0);
    }
}

TEST_F(ProxyAdapter, WaitScreenMethodAppliesCommands) {
    fAdapter->OnProcess(nullptr);
    auto go = json::parse(R"({"type":"ClassesIstrel.TWaitScreenCommandGo","id":1,"fields":{"FValue":10}})");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fAdapter->WaitScreenMethod(go), json::value(false));
    EXPECT_EQ(fAdapter->WaitScreen().BarPosition(), 31);
    fAdapter->WaitScreenMethod(json::parse(R"({"type":"ClassesIstrel.TWaitScreenCommandTitle","fields":{"FTitle":"Importando"}})"));
    EXPECT_EQ(fAdapter->WaitScreen().Job(), "Importando");
    fAdapter->WaitScreen().CancelButton()->click();
    EXPECT_EQ(fAdapter->WaitScreenMethod(go), json::value(true));
    fAdapter->WaitScreen().Reset();
}

// A long call of a module: sends the given progress messages through the adapter's callback.
class TProgressMethod : public TKvServerMethod {
public:
    TProgressMethod(const TProxyContext& C, json::array AMessages, std::string AMethod = "TTesteCliente.Progresso")
        : TKvServerMethod(C, "Importando notas"), fMessages(std::move(AMessages)), fMethod(std::move(AMethod)) {}
    int Answered = -1;

protected:
    void DoExecute(TRpcClient& AClient) override {
        Answered = int(AClient.Call(fMethod, json::array{fMessages}, CallbackHandler()).as_int64());
    }

private:
    json::array fMessages;
    std::string fMethod;
};

TEST(ServerMethod, ProgressReachesTheWaitScreenAndFailuresKeepTheirType) {
    auto session = kvtest::AdminSession();
    TProxyAdapter adapter(session, "TTesteCliente");
    auto cmd = [](const char* type, const char* field, json::value v) {
        return json::value{{"type", std::string("ClassesIstrel.") + type}, {"id", 1}, {"fields", {{field, v}}}};
    };
    json::array messages{cmd("TWaitScreenCommandCount", "FValue", 200), cmd("TWaitScreenCommandJob", "FJob", "Nota 7"),
                         cmd("TWaitScreenCommandGo", "FValue", 100)};
    struct TCase {
        const char* Method;
        bool Cancel;     // "&Cancelar" on the wait screen as the run starts
        int Answered;    // progress answers; -1: the user's cancel ends it; -2: the call fails
    };
    for (auto c : {TCase{"TTesteCliente.Progresso", false, 3}, TCase{"TTesteCliente.Progresso", true, -1},
                   TCase{"TTesteCliente.NaoExiste", false, -2}}) {
        SCOPED_TRACE(std::string(c.Method) + (c.Cancel ? " cancelled" : ""));
        auto m = std::make_shared<TProgressMethod>(adapter.ProxyContext(), messages, c.Method);
        QEventLoop loop;
        bool ended = false;
        m->OnFinished = [&](TKvServerMethod&) {
            ended = true;
            loop.quit();
        };
        // The session is busy for a moment, so the user's click comes before the run.
        session->Post([](TRpcClient* C, std::exception_ptr) {
            if (C) C->Call("TTesteCliente.Lento", json::array{300});
        });
        m->Start();
        EXPECT_TRUE(adapter.WaitScreen().isVisible());   // shown at once with the service name
        if (c.Cancel) adapter.WaitScreen().CancelButton()->click();
        if (!ended) loop.exec();
        EXPECT_FALSE(adapter.WaitScreen().isVisible());
        if (c.Answered >= 0) {
            EXPECT_EQ(m->Answered, c.Answered);
            EXPECT_EQ(m->GetErrorMessage(), "");
            EXPECT_NO_THROW(FreeThread(*m));
        } else if (c.Answered == -1) {
            EXPECT_THROW(FreeThread(*m), EAbort);   // silent: no message box without OnFinished either
        } else {
            EXPECT_NE(m->GetErrorMessage().find("NaoExiste"), std::string::npos) << m->GetErrorMessage();
            EXPECT_THROW(FreeThread(*m), ERpcError);
        }
    }
}

// The worker hands a finished method back to the GUI thread, which may run its end before the
// worker has let go of the hand-off. A method holding the last reference to its session must
// still be freed on the GUI thread: freed on the worker, the session would join its own thread.
TEST(ServerMethod, MethodHoldingTheLastSessionReferenceIsFreedOnTheGuiThread) {
    kv::TRpcClientSettings unreachable;   // the run fails at once: only the hand-off is exercised
    unreachable.Port = 1;
    int ended = 0;
    for (int i = 0; i < 60; ++i) {
        TProxyContext ctx;
        ctx.Connection = std::make_shared<TSessionWorker>(unreachable, TSessionLogin{});
        auto m = std::make_shared<TKvServerMethod>(ctx, "Nada");
        m->OnFinished = [&](TKvServerMethod&) { ++ended; };
        m->Start();
        m.reset();
        ctx.Connection.reset();
        while (ended <= i) QCoreApplication::processEvents();
    }
    EXPECT_EQ(ended, 60);
}

// A module registering three actions in the groups A, B and A.
class TGroupsModule : public TKvModule {
public:
    explicit TGroupsModule(std::shared_ptr<TSessionWorker> S) : TKvModule(nullptr, std::move(S), "TCadastros", nullptr) {}
    std::vector<std::string> Ran;

protected:
    void RegisterActions() override {
        AddAction("Primeira", {"Primeira", "A", 0, true, ""}, [this](QAction*) { Ran.push_back("Primeira"); });
        AddAction("Segunda", {"Segunda", "B", 1, false, ""}, [this](QAction*) { Ran.push_back("Segunda"); });
        AddAction("Terceira", {"Terceira", "A", 2, false, ""}, [this](QAction*) { throw EAbort(); });
    }
};

TEST_F(ProxyAdapter, ModuleActionsGroupedInOrderOfFirstAppearance) {
    auto m = TKvModule::Create<TGroupsModule>(fSession);
    const auto& groups = m->ActionsGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->Name, "A");
    EXPECT_EQ(groups[1]->Name, "B");
    ASSERT_EQ(groups[0]->ActionList.size(), 2u);
    EXPECT_EQ(groups[0]->ActionList[0]->text(), "Primeira");
    EXPECT_EQ(groups[0]->ActionList[1]->text(), "Terceira");
    EXPECT_EQ(groups[0]->ActionList[0]->property("Tag").toInt(), 1);
    EXPECT_EQ(groups[1]->ActionList.size(), 1u);
    groups[1]->ActionList[0]->trigger();
    groups[0]->ActionList[1]->trigger();   // the user's cancel: nothing shown, nothing run
    EXPECT_EQ(m->Ran, std::vector<std::string>{"Segunda"});
    EXPECT_EQ(m->ActionsVisibleName(), "TKvModule_VISIBLE_ACTIONS");
}

} // namespace
} // namespace kv

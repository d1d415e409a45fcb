// The login window against the real KvMainServer over wss: typing and Enter (with the question of
// the first contact), a refusal, a server that is not there, a login with characters a shell
// would read, Escape.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <boost/json.hpp>

#include <sys/stat.h>

#include "KvTestSupport.hpp"
#include "clientlauncher/LoginSettings.hpp"
#include "PackageServer.hpp"
#include "remote/RpcClient.hpp"
#include "services/KvFiles.hpp"
#include "clientlauncher/uLoginForm.hpp"
#include "remote/TlsCertificate.hpp"
#include "trust/ServerCertificateQuestion.hpp"
#include "UserScript.hpp"

using namespace kv;
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// One package server is shared by every test of the suite: created before the first and deleted
// after the last. Each test gets a fresh temporary folder and conn.conf path.
class LoginForm : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fServer = new kvtest::TPackageServer(); }
    static void TearDownTestSuite() {
        delete fServer;
        fServer = nullptr;
    }
    // The window's line edits in order: user, password, host, port, tenant, tenant password.
    static QLineEdit* Edit(TLoginForm& AForm, int AIndex) { return AForm.findChildren<QLineEdit*>()[AIndex]; }
    // Clearing first makes the field hold exactly AText, not the default with AText appended.
    static void Type(TLoginForm& AForm, int AIndex, const QString& AText) {
        Edit(AForm, AIndex)->clear();
        QTest::keyClicks(Edit(AForm, AIndex), AText);
    }
    // Fields 2 and 3 are host and port.
    void Server(TLoginForm& AForm, const std::string& APort) {
        Type(AForm, 2, QStringLiteral("127.0.0.1"));
        Type(AForm, 3, QString::fromStdString(APort));
    }

    // The user trusts the server when asked at the first contact.
    void TrustAtFirstContact() {
        // The step must be queued before Return is pressed, because the question appears while the
        // keypress is being handled.
        fUser.Then([] { return kvtest::EndDialogOf<TServerCertificateQuestion>(QDialog::Accepted); });
    }

    static kvtest::TPackageServer* fServer;
    kvtest::TUserScript fUser;
    test::TTempDir fDir{"kvloginform"};
    fs::path fConf = fDir / kConnConfFile;
};
// Out-of-class definition of the suite's shared server pointer.
kvtest::TPackageServer* LoginForm::fServer = nullptr;

} // namespace

// No conn.conf exists yet, so the form shows the first-start defaults with the user name passed
// in.
TEST_F(LoginForm, AFirstStartShowsTheDefaultsAndEnterLogsIn) {
    TLoginForm form(fConf, "admin");
    form.show();
    EXPECT_EQ(Edit(form, 0)->text(), "admin");
    EXPECT_EQ(Edit(form, 2)->text(), "localhost");
    EXPECT_EQ(Edit(form, 3)->text(), "211");
    EXPECT_FALSE(form.findChild<QCheckBox*>()->isChecked());
    EXPECT_TRUE(form.ServerFieldsShown());
    // The focus is on the password: the login is filled in already.
    EXPECT_EQ(form.focusWidget(), Edit(form, 1));
    Server(form, std::to_string(fServer->Port()));
    QTest::keyClicks(Edit(form, 1), kvtest::TMainServerProcess::kAdminPassword);
    TrustAtFirstContact();
    // The login runs while this keypress is handled, so the result can be checked right after it.
    QTest::keyClick(Edit(form, 1), Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted) << form.ErrorText().toStdString();
    auto client = form.TakeClient();
    ASSERT_TRUE(client);
    // A call through the client taken from the form shows that its session is live.
    EXPECT_EQ(client->Call("TTestServer.GetServerMode", json::array{}), json::value(0));
    struct stat st{};
    ::stat(fConf.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Without a CA file the accepted fingerprint is saved as a pin for host:port. pwd stays empty
    // because the box was not ticked.
    EXPECT_EQ(ReadFile(fConf.string()), "username=admin\nhostname=127.0.0.1\nport=" + std::to_string(fServer->Port()) +
                                            "\npwd=\nCustomerID=\nCustomerPwd=\nPinnedServer=127.0.0.1:" +
                                            std::to_string(fServer->Port()) + "\nPinnedSha256=" +
                                            CertificateFingerprint(fServer->Process().Certificate().string()) + "\n");
}

TEST_F(LoginForm, FailuresStayOnTheWindowWithTheLoginEmptied) {
    // Saved with a CA file, so no question is asked, and with a kept password, so a failed login
    // can be shown not to touch it.
    TLoginSettings saved{"admin", "127.0.0.1", std::to_string(fServer->Port()), "old", "", "", true};
    saved.CaFile = fServer->Process().Certificate().string();
    saved.Save(fConf);
    struct Case {
        std::string Port, Password, Error;
        // A wrong password keeps the server fields hidden; failing to reach port 1 shows them so
        // the address can be corrected.
        bool ServerShown;
    } cases[] = {
        {std::to_string(fServer->Port()), "errada", "Falha no login. \nUsuário ou senha inválidos", false},
        {"1", "qualquer", "Falha ao se conectar em \"127.0.0.1\", porta \"1\". Verifique as configurações do servidor e "
                          "se está em execução no momento.\n", true},
    };
    for (const auto& c : cases) {
        TLoginForm form(fConf, "");
        form.show();
        EXPECT_TRUE(form.findChild<QCheckBox*>()->isChecked());
        // With saved settings the server fields start hidden.
        EXPECT_FALSE(form.ServerFieldsShown());
        // The port is changed with setText rather than typed.
        Edit(form, 3)->setText(QString::fromStdString(c.Port));
        Type(form, 1, QString::fromStdString(c.Password));
        QTest::keyClick(Edit(form, 1), Qt::Key_Return);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.ErrorText().toStdString().substr(0, c.Error.size()), c.Error);
        EXPECT_EQ(form.ServerFieldsShown(), c.ServerShown);
        // On failure the user and password are emptied and the save box is unticked.
        EXPECT_EQ(Edit(form, 0)->text(), "");
        EXPECT_EQ(Edit(form, 1)->text(), "");
        EXPECT_FALSE(form.findChild<QCheckBox*>()->isChecked());
        EXPECT_FALSE(form.TakeClient());
        // The saved settings stay as they were.
        EXPECT_EQ(TLoginSettings::Load(fConf, "").Password, "old");
        // Escape rejects the dialog and leaves the loop for the next case.
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_EQ(form.result(), QDialog::Rejected);
    }
}

// Each field travels apart: "|", ";" and blanks in a login are just characters of it.
TEST_F(LoginForm, ALoginWithSeparatorsIsOneLogin) {
    // "|", ";" and blanks are placed in both the login and the password.
    const std::string login = "a|b; c", password = "p;w |x";
    auto admin = fServer->Login();
    // The admin session inserts a user whose name and password hold those characters.
    admin->Call("TTestServer.Insert",
                json::array{json::object{{"type", "ClassesIstrel.TUser"},
                                         {"id", 1},
                                         {"fields", json::object{{"Codigo", -1}, {"UserName", login},
                                                                 {"UserPassword", password}, {"Nivel", 5}}}}});
    TLoginForm form(fConf, "");
    form.show();
    Type(form, 0, QString::fromStdString(login));
    Type(form, 1, QString::fromStdString(password));
    Server(form, std::to_string(fServer->Port()));
    // Ticking the box saves the password, so it can be read back and compared whole.
    form.findChild<QCheckBox*>()->setChecked(true);
    TrustAtFirstContact();
    QTest::keyClick(Edit(form, 1), Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted) << form.ErrorText().toStdString();
    EXPECT_TRUE(form.TakeClient());
    TLoginSettings saved = TLoginSettings::Load(fConf, "");
    EXPECT_EQ(saved.UserName, login);
    EXPECT_EQ(saved.Password, password);
}

// One run of the launcher as a user sees it, against the real KvMainServer over wss: the login
// window and the trust of the server, the update (which brings the client program itself), and
// the start of that client.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

#include "clientlauncher/ClientLauncher.hpp"
#include "clientlauncher/ClientStart.hpp"
#include "KvTestSupport.hpp"
#include "PackageServer.hpp"
#include "clientlauncher/Updater.hpp"
#include "services/KvFiles.hpp"
#include "clientlauncher/uLoginForm.hpp"
#include "clientlauncher/uUpdaterNotifierForm.hpp"
#include "remote/TlsCertificate.hpp"
#include "trust/ServerCertificateQuestion.hpp"
#include "UserScript.hpp"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// Acts on the modal window once AStep accepts it (returns true); polled from the event loops
// the modal windows run.
class TUser {
public:
    // Each instance polls every 20 ms for the active modal window and hands it to the step until
    // the step returns true. The timer fires inside whatever event loop is running, including a
    // modal dialog's own loop, so it can act while launcher.Login() or UpdatePackages() blocks.
    // The instance lives in its own block, so leaving the block stops the polling before the next
    // window's step is set up.
    explicit TUser(std::function<bool(QWidget*)> AStep) : fStep(std::move(AStep)) {
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            // fBusy keeps the step from being entered a second time on the same window if the
            // step's own clicks or keys spin a nested event loop in which the timer fires again.
            if (w && !fBusy) {
                fBusy = true;
                if (fStep(w)) fTimer.stop();
                fBusy = false;
            }
        });
        // The 20 ms interval only sets how soon after a window appears the step sees it.
        fTimer.start(20);
    }

private:
    std::function<bool(QWidget*)> fStep;
    QTimer fTimer;
    // True only while the step runs, which is the case the check before the step call refuses.
    bool fBusy = false;
};

// Another user's running client is not ours to end.
bool AnswerNo(QWidget* AWindow) {
    // Any message box is answered No and the function returns true. The update step uses that
    // result to keep polling rather than stop, so a question about running clients never ends the
    // wait for the updater form.
    if (auto* box = qobject_cast<QMessageBox*>(AWindow)) {
        box->button(QMessageBox::No)->click();
        return true;
    }
    return false;
}

} // namespace

// One full pass: login through the form, update from the server, then start of the fetched client
// and a check of what it received.
TEST(ClientLauncherRun, LoginUpdateAndTheClientStartsWithItsLogin) {
    kvtest::TPackageServer server;
    // The KvClientStandIn binary is published under the client program's name, so the update
    // installs it and StartClient runs it. It writes its arguments and standard input to
    // standin.txt.
    std::string standIn = ReadFile((fs::path(std::getenv("KV_BIN_DIR")) / "KvClientStandIn").string());
    // The eighth field is Folder, set to "", so files land directly in the base folder. Of the
    // three items only the PeClient and PeBoth ones are for the client, which gives "2 de 2" below
    // and leaves servidor.so absent.
    server.Publish({{"KvMainClient", standIn, "", 1, 0, PeClient, "Nucleo", ""},
                    {"libKvCore.so", std::string(3 * 1024 * 1024, 'k'), "", 2, 1, PeBoth, "Nucleo", ""},
                    {"servidor.so", "s", "", 1, 0, PeServer, "Nucleo", ""}});
    test::TTempDir base("kvclientrun");
    // Password is empty and SavePassword is false, so the form must be typed into. The CA file
    // makes the server trusted without a first-contact question.
    TLoginSettings saved{"admin", "127.0.0.1", std::to_string(server.Port()), "", "", "", false};
    saved.CaFile = server.Process().Certificate().string();
    saved.Save(base / kConnConfFile);

    TClientLauncher launcher(base.Path(), "");
    {
        TUser user([](QWidget* w) {
            auto* form = qobject_cast<TLoginForm*>(w);
            if (!form) return false;
            // Line edit 1 is the password field.
            auto* password = form->findChildren<QLineEdit*>()[1];
            QTest::keyClicks(password, kvtest::TMainServerProcess::kAdminPassword);
            QTest::keyClick(password, Qt::Key_Return);
            return true;
        });
        // Login blocks in the form's modal loop while the TUser above types the password and
        // presses Return from inside that loop.
        ASSERT_TRUE(launcher.Login());
    }
    {
        TUser user([](QWidget* w) {
            if (AnswerNo(w)) return false;
            auto* form = qobject_cast<TUpdaterNotifierForm*>(w);
            // Until the form reports that it has finished, the step returns false and keeps
            // waiting.
            if (!form || !form->IsFinished()) return false;
            // Two of the three published items are fetched; the PeServer one is not counted.
            EXPECT_EQ(form->ProgressText(), "2 de 2");
            EXPECT_EQ(form->ErrorCount(), 0);
            QTest::keyClick(form, Qt::Key_Return);
            return true;
        });
        ASSERT_TRUE(launcher.UpdatePackages());
    }
    // The 3 MiB file came through whole.
    EXPECT_EQ(ReadFile((base / "libKvCore.so").string()), std::string(3 * 1024 * 1024, 'k'));
    EXPECT_FALSE(fs::exists(base / "servidor.so"));
    // The installed list was saved after the update and names the fetched library.
    EXPECT_NE(ReadFile((base / kSystemInfoFile).string()).find("libKvCore.so"), std::string::npos);
    launcher.StartClient();
    fs::path record = base / "standin.txt";
    // The client runs as a separate process, so its record is waited for: at most 500 checks 10 ms
    // apart, about 5 s.
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Expected: the program path as argv[0], then --dir, --host, --port, --user and --ca from the
    // saved settings. On standard input come the password and then an empty line for the missing
    // customer password.
    EXPECT_EQ(ReadFile(record.string()),
              "arg:" + (base / "KvMainClient").string() + "\narg:--dir\narg:" + base.Path().string() +
                  "\narg:--host\narg:127.0.0.1\narg:--port\narg:" + std::to_string(server.Port()) +
                  "\narg:--user\narg:admin\narg:--ca\narg:" + saved.CaFile + "\nin:" +
                  kvtest::TMainServerProcess::kAdminPassword + "\nin:\n");
}

// The server is trusted by the CA file of conn.conf, the fingerprint accepted before, or the one
// the user accepts at the first contact (kept, and handed to the client); a declined question or
// another certificate ends the login before the password leaves, and writes nothing: no file
// fetched, conn.conf (and its pin) as it was.
TEST(ClientLauncherRun, TrustsOnlyTheServersCertificate) {
    kvtest::TPackageServer server;
    // One item is published; a refused login must still leave the base folder with conn.conf
    // alone.
    server.Publish({{"libKvCore.so", "k", "", 1, 0, PeBoth, "Nucleo", ""}});
    test::TTempDir other("kvclientrun-other");
    // A second self-signed certificate for the same names. Pinned by fingerprint it plays a
    // changed server certificate; given as CA file it is an authority that did not sign the
    // server.
    MakeSelfSignedCertificate((other / "c.pem").string(), (other / "c.key").string(), {"localhost", "127.0.0.1"});
    const std::string cert = server.Process().Certificate().string(), sha = CertificateFingerprint(cert);
    const std::string otherSha = CertificateFingerprint((other / "c.pem").string());
    const std::string port = std::to_string(server.Port()), at = "127.0.0.1:" + port;
    // aNone means no trust question is expected at all.
    enum TAnswer { aNone, aTrust, aDecline };
    struct Case {
        const char* Name;
        std::string CaFile, PinnedSha256;
        TAnswer Answer;
        bool Connects;
        std::string Refusal;   // the start of the error shown
    } cases[] = {
        {"CA file", cert, "", aNone, true, ""},
        {"accepted before", "", sha, aNone, true, ""},
        {"first contact, trusted", "", "", aTrust, true, ""},
        {"first contact, declined", "", "", aDecline, false, ""},
        {"another certificate", "", otherSha, aNone, false,
         "O certificado do servidor " + at + " mudou e a conexão foi recusada.\nConfirmado: SHA-256 " + otherSha +
             "\nApresentado: SHA-256 " + sha},
        {"another authority", (other / "c.pem").string(), "", aNone, false, "Falha ao se conectar em \"127.0.0.1\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TTempDir base("kvclientrun");
        TLoginSettings saved{"admin", "127.0.0.1", port, "", "", "", false};
        saved.CaFile = c.CaFile;
        // The pin is set only when the case gives one; it is tied to this host and port.
        if (!c.PinnedSha256.empty()) saved.Pin(c.PinnedSha256);
        saved.Save(base / kConnConfFile);
        // Snapshot to prove that a refused login rewrites nothing.
        std::string before = ReadFile((base / kConnConfFile).string());

        kvtest::TShownCounter<TServerCertificateQuestion> questions;
        QString error;
        kvtest::TUserScript user;
        // accept is queued, so it runs after this step has returned and the login does not start
        // from inside the step.
        user.Then([] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<TLoginForm*>(w); form && form->isVisible()) {
                    form->findChildren<QLineEdit*>()[1]->setText(kvtest::TMainServerProcess::kAdminPassword);
                    QMetaObject::invokeMethod(form, &TLoginForm::accept, Qt::QueuedConnection);
                    return true;
                }
            return false;
        });
        // The second step answers the first-contact question with Accepted or Rejected.
        if (c.Answer != aNone)
            user.Then([&] { return kvtest::EndDialogOf<TServerCertificateQuestion>(c.Answer == aTrust ? QDialog::Accepted : QDialog::Rejected); });
        if (!c.Connects)   // the window stays with the refusal; the user leaves
            user.Then([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* form = qobject_cast<TLoginForm*>(w);
                        form && QApplication::activeModalWidget() == form && (questions.Count > 0 || !form->ErrorText().isEmpty())) {
                        error = form->ErrorText();
                        QMetaObject::invokeMethod(form, &TLoginForm::reject, Qt::QueuedConnection);
                        return true;
                    }
                return false;
            });
        TClientLauncher launcher(base.Path(), "");
        EXPECT_EQ(launcher.Login(), c.Connects) << error.toStdString();
        // Done reports that every queued step ran.
        EXPECT_TRUE(user.Done());
        EXPECT_EQ(questions.Count, c.Answer == aNone ? 0 : 1);
        if (!c.Connects) {
            EXPECT_TRUE(error.toStdString().starts_with(c.Refusal)) << error.toStdString();
            EXPECT_EQ(ReadFile((base / kConnConfFile).string()), before);
            // The base folder holds exactly one entry, conn.conf: nothing was fetched or staged.
            EXPECT_EQ(std::distance(fs::directory_iterator(base.Path()), fs::directory_iterator()), 1);
            continue;
        }
        TLoginSettings kept = TLoginSettings::Load(base / kConnConfFile, "");
        EXPECT_EQ(kept.CaFile, c.CaFile);
        // The fingerprint is kept only when no CA file gave the trust.
        EXPECT_EQ(kept.PinFor(), c.CaFile.empty() ? sha : "");
        // The client gets the same trust and never asks again.
        auto args = ClientArguments(base.Path(), kept);
        // The trust options are the last two arguments handed to the client.
        std::vector<std::string> trust(args.end() - 2, args.end());
        EXPECT_EQ(trust, (c.CaFile.empty() ? std::vector<std::string>{"--fingerprint", sha}
                                           : std::vector<std::string>{"--ca", cert}));
    }
}

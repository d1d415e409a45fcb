// One run of the launcher as a user sees it, against the real KvMainServer: the login window,
// the update (which brings the client program itself), and the start of that client.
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
#include "KvTestSupport.hpp"
#include "PackageServer.hpp"
#include "clientlauncher/Updater.hpp"
#include "services/KvFiles.hpp"
#include "clientlauncher/uLoginForm.hpp"
#include "clientlauncher/uUpdaterNotifierForm.hpp"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// Acts on the modal window once AStep accepts it (returns true); polled from the event loops
// the modal windows run.
class TUser {
public:
    explicit TUser(std::function<bool(QWidget*)> AStep) : fStep(std::move(AStep)) {
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (w && !fBusy) {
                fBusy = true;
                if (fStep(w)) fTimer.stop();
                fBusy = false;
            }
        });
        fTimer.start(20);
    }

private:
    std::function<bool(QWidget*)> fStep;
    QTimer fTimer;
    bool fBusy = false;
};

// Another user's running client is not ours to end.
bool AnswerNo(QWidget* AWindow) {
    if (auto* box = qobject_cast<QMessageBox*>(AWindow)) {
        box->button(QMessageBox::No)->click();
        return true;
    }
    return false;
}

} // namespace

TEST(ClientLauncherRun, LoginUpdateAndTheClientStartsWithItsLogin) {
    kvtest::TPackageServer server;
    std::string standIn = ReadFile((fs::path(std::getenv("KV_BIN_DIR")) / "KvClientStandIn").string());
    server.Publish({{"KvMainClient", standIn, "", 1, 0, PeClient, "Nucleo", ""},
                    {"libKvCore.so", std::string(3 * 1024 * 1024, 'k'), "", 2, 1, PeBoth, "Nucleo", ""},
                    {"servidor.so", "s", "", 1, 0, PeServer, "Nucleo", ""}});
    test::TTempDir base("kvclientrun");
    TLoginSettings saved{"admin", "127.0.0.1", std::to_string(server.Port()), "", "", "", false};
    saved.Save(base / kConnConfFile);

    TClientLauncher launcher(base.Path(), "");
    {
        TUser user([](QWidget* w) {
            auto* form = qobject_cast<TLoginForm*>(w);
            if (!form) return false;
            auto* password = form->findChildren<QLineEdit*>()[1];
            QTest::keyClicks(password, kvtest::TMainServerProcess::kAdminPassword);
            QTest::keyClick(password, Qt::Key_Return);
            return true;
        });
        ASSERT_TRUE(launcher.Login());
    }
    {
        TUser user([](QWidget* w) {
            if (AnswerNo(w)) return false;
            auto* form = qobject_cast<TUpdaterNotifierForm*>(w);
            if (!form || !form->IsFinished()) return false;
            EXPECT_EQ(form->ProgressText(), "2 de 2");
            EXPECT_EQ(form->ErrorCount(), 0);
            QTest::keyClick(form, Qt::Key_Return);
            return true;
        });
        ASSERT_TRUE(launcher.UpdatePackages());
    }
    EXPECT_EQ(ReadFile((base / "libKvCore.so").string()), std::string(3 * 1024 * 1024, 'k'));
    EXPECT_FALSE(fs::exists(base / "servidor.so"));
    EXPECT_NE(ReadFile((base / kSystemInfoFile).string()).find("libKvCore.so"), std::string::npos);
    launcher.StartClient();
    fs::path record = base / "standin.txt";
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(record.string()),
              "arg:" + (base / "KvMainClient").string() + "\narg:--dir\narg:" + base.Path().string() +
                  "\narg:--host\narg:127.0.0.1\narg:--port\narg:" + std::to_string(server.Port()) +
                  "\narg:--user\narg:admin\nin:" + kvtest::TMainServerProcess::kAdminPassword + "\nin:\n");
}

/*
 * Runs the launcher's steps in order. Login fills fLogin and fClient, which UpdatePackages and
 * StartClient then depend on. UpdatePackages first reads the server's package list on a worker
 * thread while a wait window runs, and compares it with the local SystemInfo file. It then fetches
 * what differs on a second worker while the notifier form shows progress, and saves the new file
 * list.
 */
#include "clientlauncher/ClientLauncher.hpp"

#include <signal.h>

#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <boost/json.hpp>

#include "clientlauncher/ClientStart.hpp"
#include "remote/RpcClient.hpp"
#include "clientlauncher/Updater.hpp"
#include "clientlauncher/uLoginForm.hpp"
#include "clientlauncher/uUpdaterNotifierForm.hpp"

namespace kv {

namespace fs = std::filesystem;

TClientLauncher::TClientLauncher(fs::path ABase, std::string ADefaultUser)
    : fBase(std::move(ABase)), fDefaultUser(std::move(ADefaultUser)) {}

TClientLauncher::~TClientLauncher() = default;

bool TClientLauncher::Login() {
    TLoginForm form(fBase / kConnConfFile, fDefaultUser);
    if (form.exec() != QDialog::Accepted) return false;
    fLogin = form.Settings();
    fClient = form.TakeClient();
    // An accepted window that yields no client still counts as a failed login.
    return fClient != nullptr;
}

bool TClientLauncher::UpdatePackages() {
    auto server = std::make_unique<TIstrelSystemInfo>();
    std::string failure;
    {
        // The call runs off the GUI thread. Its failure is captured as text, because an exception
        // cannot cross from the thread.
        std::unique_ptr<QThread> reader(QThread::create([&] {
            try {
                server->LoadFromXML(std::string(fClient->Call("TServerMain.getPackages", boost::json::array{}).as_string()));
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }));
        TLoginWaitForm wait;
        wait.RunWhile(*reader);
    }
    if (!failure.empty()) {
        QMessageBox::critical(nullptr, QStringLiteral("Login - Velmora"),
                              QStringLiteral("Falha de login no servidor\n") + QString::fromStdString(failure));
        return false;
    }
    fs::path localFile = fBase / kSystemInfoFile;
    std::unique_ptr<TIstrelSystemInfo> local;
    if (fs::exists(localFile)) {
        local = std::make_unique<TIstrelSystemInfo>();
        try {
            local->LoadFromFile(localFile.string());
        } catch (const std::exception&) {
            local.reset(); // unreadable: every file is fetched again
        }
    }
    std::vector<TFetchItem> items = ItemsToFetch(*server, local.get(), fLogin.HostName);
    // Nothing to fetch: the server's list is saved at once, with no item marked as not in place.
    if (items.empty()) {
        SaveSystemInfo(*server, {}, localFile);
        return true;
    }
    if (auto running = RunningClients(fBase); !running.empty()) {
        auto answer = QMessageBox::question(
            nullptr, QStringLiteral("Aviso"),
            QStringLiteral("O terminal está em execução. Deseja encerrar os processos ativos?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) return false;
        // Only Yes sends SIGTERM to this folder's running clients; No lets the update go on while
        // they run.
        if (answer == QMessageBox::Yes)
            for (pid_t pid : running) ::kill(pid, SIGTERM);
    }
    TUpdaterNotifierForm form(int(items.size()), fLogin.HostName);
    TFetchView view(form);
    TPackageFetcher fetcher(*fClient, fBase);
    std::set<const TKvPackageItem*> notInPlace;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        notInPlace = fetcher.FetchAll(items, view);
        // The blocking connection makes the worker wait until Finish has run on the GUI thread.
        // The form, view and fetcher are captured by reference and outlive the worker.
        QMetaObject::invokeMethod(&form, [&form] { form.Finish(); }, Qt::BlockingQueuedConnection);
    }));
    worker->start();
    form.exec();
    // The worker still reports to the form: wait with the event loop running.
    if (!worker->isFinished()) {
        QEventLoop loop;
        QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        // The second check catches a worker that finished between the first check and the connect;
        // without it, the loop would never be told to quit.
        if (!worker->isFinished()) loop.exec();
    }
    worker->wait();
    // The items that could not be put in place go to SaveSystemInfo along with the server's list.
    SaveSystemInfo(*server, notInPlace, localFile);
    return true;
}

void TClientLauncher::StartClient() { kv::StartClient(fBase, fLogin); }

} // namespace kv

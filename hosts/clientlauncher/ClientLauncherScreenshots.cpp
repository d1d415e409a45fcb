// Takes pictures of the client launcher's windows for a look by eye: the login of a first start,
// a refused login, the wait window, the update under way and the update finished with failures.
// Usage (with a display, e.g. under xvfb-run): ClientLauncherScreenshots OUTDIR
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <filesystem>
#include <iostream>

#include "windowshots/WindowShot.hpp"
#include "clientlauncher/uLoginForm.hpp"
#include "clientlauncher/uUpdaterNotifierForm.hpp"

namespace fs = std::filesystem;


int main(int argc, char** argv) {
    QApplication app(argc, argv);
    fs::path out = kv::ShotFolder(argc, argv);
    std::string scale = kv::ShotScale();
    fs::path conf = out / "conn.conf";
    fs::remove(conf);
    {
        kv::TLoginForm f(conf, "operador");
        kv::ShootWindow(&f, out / ("login-first-start-x" + scale + ".png"));
    }
    {
        // A server that is not there: the failure as the user sees it.
        kv::TLoginSettings s;
        s.UserName = "maria";
        s.HostName = "127.0.0.1";
        s.Port = "1";
        s.Save(conf);
        kv::TLoginForm f(conf, "");
        f.findChildren<QLineEdit*>()[1]->setText(QStringLiteral("senha"));
        f.show();
        f.accept();
        kv::ShootWindow(&f, out / ("login-unreachable-x" + scale + ".png"));
    }
    {
        kv::TLoginWaitForm w;
        kv::ShootWindow(&w, out / ("login-wait-x" + scale + ".png"));
    }
    {
        kv::TUpdaterNotifierForm f(4, "servidor.local");
        f.AddRow("pacotes/libKvCore.so");
        f.RowDone(3, 12);
        f.AddRow("pacotes/libKvClient.so");
        f.RowFailed("Erro ao atualizar arquivo pacotes/libKvClient.so. O conteúdo recebido não confere com o resumo "
                    "SHA-256 anunciado");
        f.AddRow("pacotes/KvMainClient");
        kv::ShootWindow(&f, out / ("update-running-x" + scale + ".png"));
        f.RowFailed("Erro ao atualizar arquivo pacotes/KvMainClient. Conexão com o servidor perdida");
        f.AddRow("pacotes/modules/libCadastrosClient.so");
        f.RowDone(1, 4);
        f.Finish();
        f.GoToNextFailure();
        kv::ShootWindow(&f, out / ("update-finished-x" + scale + ".png"));
    }
    return 0;
}

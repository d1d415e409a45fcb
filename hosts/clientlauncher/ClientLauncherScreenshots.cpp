// Takes pictures of the client launcher's windows for a look by eye: the login of a first start,
// a refused login, the question of a first contact with a server, a server whose certificate
// changed, the wait window, the update under way and the update finished with failures.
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
#include "remote/RpcServer.hpp"
#include "remote/TlsCertificate.hpp"
#include "trust/ServerCertificateQuestion.hpp"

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
        kv::TServerCertificateQuestion q("servidor.loja.local:8211",
                                         "3F:A9:0C:71:5E:D2:88:14:B6:07:C3:9A:42:EE:51:6D:"
                                         "90:2B:F4:18:CD:63:A7:05:7E:B1:D8:3C:29:F0:64:8A");
        kv::ShootWindow(&q, out / ("certificate-question-x" + scale + ".png"));
    }
    {
        // A server whose certificate is not the one accepted before.
        kv::MakeSelfSignedCertificate((out / "shot.crt").string(), (out / "shot.key").string(), {"127.0.0.1"});
        kv::TRpcServerSettings rs;
        rs.Port = 0;
        rs.CertificateFile = (out / "shot.crt").string();
        rs.PrivateKeyFile = (out / "shot.key").string();
        kv::TRpcServer server(rs, [](const kv::TRpcLogin&) { return nullptr; });
        server.Start();
        kv::TLoginSettings s;
        s.UserName = "maria";
        s.HostName = "127.0.0.1";
        s.Port = std::to_string(server.Port());
        s.Pin("3F:A9:0C:71:5E:D2:88:14:B6:07:C3:9A:42:EE:51:6D:90:2B:F4:18:CD:63:A7:05:7E:B1:D8:3C:29:F0:64:8A");
        s.Save(conf);
        kv::TLoginForm f(conf, "");
        f.findChildren<QLineEdit*>()[1]->setText(QStringLiteral("senha"));
        f.show();
        f.accept();
        kv::ShootWindow(&f, out / ("login-certificate-changed-x" + scale + ".png"));
        for (const char* name : {"shot.crt", "shot.key"}) fs::remove(out / name);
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

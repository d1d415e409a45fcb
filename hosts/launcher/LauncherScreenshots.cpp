// Takes pictures of the launcher's splash for a look by eye: a step with its detail and
// percent, the test environment, and a failure left on screen.
// Usage (with a display, e.g. under xvfb-run): LauncherScreenshots OUTDIR
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <filesystem>
#include <iostream>

#include "windowshots/WindowShot.hpp"
#include "uSplashScreen.hpp"

namespace fs = std::filesystem;


int main(int argc, char** argv) {
    QApplication app(argc, argv);
    fs::path out = kv::ShotFolder(argc, argv);
    std::string scale = kv::ShotScale();
    {
        kv::TSplashScreen s(false);
        s.SetTitle("Atualizando arquivos...");
        s.SetSubTitle("Download do arquivo \"libKvCore.so\"");
        s.SetPercent(45);
        kv::ShootWindow(&s, out / ("splash-progress-x" + scale + ".png"));
    }
    {
        kv::TSplashScreen s(true);
        s.SetTitle("Inicializando gerenciador do banco de dados...");
        s.SetSubTitle("Banco de dados /srv/kv/CustomersDB/loja/Kv.FDB");
        s.SetPercent(130); // clamped to 100
        kv::ShootWindow(&s, out / ("splash-test-mode-x" + scale + ".png"));
    }
    {
        kv::TSplashScreen s(false);
        s.SetTitle("Problemas ao executar o gerenciador do banco de dados. Consulte o log");
        s.SetSubTitle("Alterações recusadas em /srv/kv/Kv.FDB (precisam de migração manual): "
                      "A coluna USUARIOS.LOGIN não pode passar de VARCHAR(300) para VARCHAR(255)");
        s.Finished(false);
        kv::ShootWindow(&s, out / ("splash-failure-x" + scale + ".png"));
    }
    return 0;
}

// Takes pictures of the client's windows for a look by eye (not compared): the main window with
// the sample module, a list window, and the three wait windows.
// Usage (with a display, e.g. under xvfb-run): ClientScreenshots OUTDIR [--dark]
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "ClientServer.hpp"
#include "MainClientWindow.hpp"
#include "module/ClientModuleLoader.hpp"
#include "settings/IniFile.hpp"
#include "style/ClientStyle.hpp"
#include "wait/WaitScreen.hpp"
#include "wait/uCallBackForm.hpp"
#include "wait/uWaitFormE.hpp"

namespace fs = std::filesystem;

namespace {

void Save(QWidget* AWidget, const fs::path& AFile) {
    AWidget->grab().save(QString::fromStdString(AFile.string()));
    std::cout << AFile.string() << " " << AWidget->width() << "x" << AWidget->height() << " dpr "
              << AWidget->devicePixelRatioF() << std::endl;
}

// Shows a window for a moment so it is laid out and painted, then saves it.
void Shoot(QWidget* AWidget, const fs::path& AFile) {
    AWidget->show();
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    Save(AWidget, AFile);
    AWidget->hide();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: ClientScreenshots OUTDIR [--dark]\n";
        return 2;
    }
    QApplication app(argc, argv);
    bool dark = argc > 2 && !std::strcmp(argv[2], "--dark");
    kv::ApplyClientStyle(app, dark);
    fs::path out = argv[1];
    fs::create_directories(out);
    fs::path modules = out / "modules";
    fs::create_directories(modules);
    fs::copy_file(fs::path(std::getenv("KV_BIN_DIR")) / "CadastrosClient.so", modules / "CadastrosClient.so",
                  fs::copy_options::overwrite_existing);

    kv::TIniFile settings;
    kv::TMainClientWindow window("admin", "127.0.0.1:" + std::to_string(kvtest::ClientServer().Port()));
    window.AddModules(kv::LoadClientModules(modules, &window, kvtest::AdminSession(), &settings,
                                            [](const std::string& e) { std::cerr << e << std::endl; }));
    Shoot(&window, out / "main.png");

    window.show();
    QAction* estados = nullptr;
    for (const auto& g : window.Modules().at(0)->ActionsGroups())
        for (QAction* a : g->ActionList)
            if (a->objectName() == "Estados") estados = a;
    QTimer shot;
    shot.setInterval(100);
    QObject::connect(&shot, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == "Estados") {
                shot.stop();
                QTimer::singleShot(300, d, [d, &out] {
                    Save(d, out / "lista.png");
                    d->reject();
                });
            }
    });
    shot.start();
    estados->trigger();
    window.hide();

    kv::TCallbackForm progress;
    progress.SetTitle("Ativando estabelecimentos");
    progress.SetSubTitle("Padaria Pão Quente Ltda");
    progress.SetPercent(40);
    Shoot(&progress, out / "progresso.png");

    kv::TWaitFormE wait;
    Shoot(&wait, out / "aguarde.png");

    kv::TfrmWaitScreen screen;
    screen.SetCount(100);
    screen.SetJob("Importando notas fiscais");
    for (int i = 0; i < 6; ++i) screen.Go(10);
    Shoot(&screen, out / "waitscreen.png");
    fs::remove_all(modules);
    return 0;
}

#pragma once
// Pictures of windows for a look by eye under xvfb-run (never compared by a test).
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <iostream>
#include <string>

namespace kv {

// The folder the pictures go to (the first argument, else here), made when missing.
inline std::filesystem::path ShotFolder(int argc, char** argv) {
    std::filesystem::path out = argc > 1 ? argv[1] : ".";
    std::filesystem::create_directories(out);
    return out;
}

// The scale the pictures are taken at, for their file names ("1" without QT_SCALE_FACTOR).
inline std::string ShotScale() {
    return qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toStdString() : "1";
}

// Saves the window as it is now and prints its logical size and pixel ratio.
inline void SaveWindow(QWidget* AWidget, const std::filesystem::path& AFile) {
    AWidget->grab().save(QString::fromStdString(AFile.string()));
    std::cout << AFile.string() << " " << AWidget->width() << "x" << AWidget->height() << " dpr "
              << AWidget->devicePixelRatioF() << std::endl;
}

// Shows the window for a moment so it is laid out and painted, saves it and hides it again.
inline void ShootWindow(QWidget* AWidget, const std::filesystem::path& AFile) {
    AWidget->show();
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    SaveWindow(AWidget, AFile);
    AWidget->hide();
}

} // namespace kv

// The launcher's splash offscreen: what it shows, and a cancel that reaches the worker
// thread while the window stays until the worker is done.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <thread>

#include "uSplashScreen.hpp"

using namespace kv;

namespace {

bool ShowsText(QWidget& AWindow, const QString& AText) {
    for (auto* l : AWindow.findChildren<QLabel*>())
        if (l->text() == AText && l->isVisibleTo(&AWindow)) return true;
    return false;
}

// Answers the next question box with AButton, once it is on screen.
void Answer(QMessageBox::StandardButton AButton) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, AButton] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            timer->stop();
            timer->deleteLater();
            EXPECT_EQ(box->text(), "Deseja cancelar o processo?");
            box->button(AButton)->click();
            return;
        }
    });
    timer->start(5);
}

} // namespace

TEST(SplashScreen, ShowsStepDetailAndClampedPercent) {
    TSplashScreen plain(false), test(true);
    EXPECT_FALSE(ShowsText(plain, "AMBIENTE DE TESTE"));
    EXPECT_TRUE(ShowsText(test, "AMBIENTE DE TESTE"));
    EXPECT_EQ(plain.size(), QSize(572, 300));

    plain.SetTitle("Atualizando arquivos...");
    plain.SetPercent(45);
    EXPECT_FALSE(ShowsText(plain, "45 %")); // a percent shows only with a detail
    plain.SetSubTitle("Download do arquivo \"a.so\"");
    EXPECT_TRUE(ShowsText(plain, "45 %"));
    plain.SetPercent(130);
    EXPECT_TRUE(ShowsText(plain, "100 %"));
    EXPECT_EQ(plain.findChild<QProgressBar*>()->value(), 100);
    plain.SetPercent(-5);
    EXPECT_TRUE(ShowsText(plain, "0 %"));

    plain.show();
    EXPECT_FALSE(plain.close()); // not while the work runs
    plain.Finished(false);       // a failure stays on screen
    EXPECT_EQ(plain.findChild<QPushButton*>()->text(), "Fechar");
    EXPECT_TRUE(plain.isVisible());
    EXPECT_TRUE(plain.close());
}

TEST(SplashScreen, CancelAnsweredNoChangesNothingAndYesStopsTheWorker) {
    TSplashScreen splash(false);
    splash.show();
    auto* button = splash.findChild<QPushButton*>();

    Answer(QMessageBox::No);
    button->click();
    EXPECT_FALSE(splash.Aborted());
    EXPECT_TRUE(button->isEnabled());

    // A worker that reports until it is told to stop, then ends.
    std::atomic<bool> stopped{false};
    std::thread worker([&] {
        for (int i = 0; !splash.Aborted(); i = (i + 1) % 100) splash.SetPercent(i);
        splash.SetSubTitle("Cancelado pelo usuário");
        splash.Finished(false);
        // Only now: Finished waits for the window's thread, which must not be in join() yet.
        stopped = true;
    });
    Answer(QMessageBox::Yes);
    button->click();
    EXPECT_TRUE(splash.Aborted());
    EXPECT_TRUE(ShowsText(splash, "Cancelando processo"));
    while (!stopped) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    QApplication::processEvents();
    EXPECT_TRUE(ShowsText(splash, "Cancelado pelo usuário"));
    EXPECT_TRUE(splash.close());
}

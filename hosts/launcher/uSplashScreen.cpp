/*
 * Builds a fixed-size frameless splash window and lets any thread drive it through OnUi: a call
 * from the window's own thread runs at once, and a call from another thread is queued to the
 * window's thread while the caller waits. The worker reads the cancel through the atomic fAborted.
 * Finished sets fFinished, which decides what the button does, whether a mouse click closes the
 * window and whether closeEvent accepts. Until Finished has run, close() is refused.
 */
#include "uSplashScreen.hpp"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

namespace kv {

namespace {
// Each label has its own size and weight and a transparent background so the window's palette
// colour shows through; word wrap lets a long detail, such as a failure message, take several
// lines inside the fixed 572-pixel width.
QLabel* MakeLabel(const QString& AText, int APointSize, bool ABold, const char* AColor, QWidget* AParent) {
    auto* l = new QLabel(AText, AParent);
    QFont f = l->font();
    f.setPointSize(APointSize);
    f.setBold(ABold);
    l->setFont(f);
    l->setStyleSheet(QString("color: %1; background: transparent;").arg(AColor));
    l->setWordWrap(true);
    return l;
}
} // namespace

TSplashScreen::TSplashScreen(bool ATestMode, QWidget* AParent) : QWidget(AParent) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setWindowTitle(QString::fromUtf8("Lançador de aplicativos"));
    setFixedSize(572, 300);
    // 200/255 is about 0.78 opacity.
    setWindowOpacity(200.0 / 255.0);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x10, 0x1e, 0x4a));
    setPalette(p);
    QFont base = font();
    base.setFamilies({"Tahoma", "Liberation Sans", "DejaVu Sans"});
    setFont(base);

    Label1 = MakeLabel("Velmora", 27, true, "silver", this);
    Label3 = MakeLabel(QString::fromUtf8("Servidor de aplicação - Versão 5.0"), 10, false, "silver", this);
    Label2 = MakeLabel("AMBIENTE DE TESTE", 10, true, "#ff3030", this);
    // The test-mode label keeps its place in the layout and is only hidden.
    Label2->setVisible(ATestMode);
    Label6 = MakeLabel("", 11, true, "white", this);
    Label7 = MakeLabel("", 8, false, "silver", this);
    Label5 = MakeLabel("0%", 8, false, "silver", this);
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Gauge1 = new QProgressBar(this);
    Gauge1->setRange(0, 100);
    Gauge1->setTextVisible(false);
    Gauge1->setFixedHeight(4);
    Gauge1->setStyleSheet("QProgressBar { background: #23315e; border: none; }"
                          "QProgressBar::chunk { background: #5aa0ff; }");
    Button1 = new QPushButton(QString::fromUtf8("Cancelar atualização"), this);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TSplashScreen::Button1Click);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addWidget(Label1);
    layout->addWidget(Label3);
    layout->addWidget(Label2);
    layout->addStretch(1);
    layout->addWidget(Label6);
    layout->addWidget(Label7);
    layout->addWidget(Label5);
    layout->addWidget(Gauge1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(Button1);
    layout->addLayout(row);
    // Runs at once because the constructor is on the window's thread; with no detail yet, the
    // percent and the gauge start hidden.
    SetPercent(0);
    setCursor(Qt::BusyCursor);
    // Centres the window on the screen's free area; without a screen it stays where Qt places it.
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

// The window's own thread runs the work at once; another thread waits for it.
void TSplashScreen::OnUi(std::function<void()> AWork) {
    if (QThread::currentThread() == thread()) {
        AWork();
        return;
    }
    // The caller returns only after the window's thread has run AWork, so that thread must keep
    // processing events or the caller waits forever.
    QMetaObject::invokeMethod(this, std::move(AWork), Qt::BlockingQueuedConnection);
}

void TSplashScreen::SetTitle(const std::string& AText) {
    OnUi([this, t = QString::fromStdString(AText)] { Label6->setText(t); });
}

void TSplashScreen::SetSubTitle(const std::string& AText) {
    OnUi([this, t = QString::fromStdString(AText)] {
        Label7->setText(t);
        // The percent belongs to a detail: shown only while there is one.
        Label5->setVisible(!t.isEmpty());
        Gauge1->setVisible(!t.isEmpty());
    });
}

void TSplashScreen::SetPercent(int AValue) {
    // The clamp is applied before queuing, so 130 shows as "100 %" and -5 as "0 %". Visibility
    // follows the current detail, so a percent set before any detail stays hidden.
    OnUi([this, v = std::clamp(AValue, 0, 100)] {
        Label5->setText(QString("%1 %").arg(v));
        Gauge1->setValue(v);
        Label5->setVisible(!Label7->text().isEmpty());
        Gauge1->setVisible(!Label7->text().isEmpty());
    });
}

void TSplashScreen::Button1Click() {
    if (fFinished) {
        close();
        return;
    }
    // After a confirmed cancel the button is disabled, and a second cancel is ignored.
    if (fAborted) return;
    // No is the default, and any answer but Yes leaves the work running.
    auto answer = QMessageBox::warning(this, "Cancelar", "Deseja cancelar o processo?",
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    // The worker sees this at its next Aborted() check, not at once.
    fAborted = true;
    Button1->setEnabled(false);
    Label6->setText("Cancelando processo");
}

void TSplashScreen::Finished(bool AOk) {
    OnUi([this, AOk] {
        // Set first, so that close() just below passes closeEvent.
        fFinished = true;
        unsetCursor();
        if (AOk) {
            close();
            return;
        }
        Label5->setVisible(false);
        Gauge1->setVisible(false);
        // The button is enabled again even if a cancel disabled it; its next click closes the
        // window through fFinished.
        Button1->setText("Fechar");
        Button1->setEnabled(true);
    });
}

void TSplashScreen::mousePressEvent(QMouseEvent* AEvent) {
    // Once the work has finished, a click anywhere closes the window; before that, clicks only
    // reach QWidget.
    if (fFinished) close();
    QWidget::mousePressEvent(AEvent);
}

// Never closed under the worker: the launcher waits for it to end.
void TSplashScreen::closeEvent(QCloseEvent* AEvent) {
    // Ignoring the event makes close() return false while the work runs.
    if (fFinished) AEvent->accept();
    else AEvent->ignore();
}

} // namespace kv

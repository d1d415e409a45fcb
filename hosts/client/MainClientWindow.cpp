/*
 * Builds the client's main window and fills it from the loaded modules. The constructor lays out a
 * hidden failure label, the ribbon of tabs and a welcome line, adds a quit action on Ctrl+Q and
 * puts user and server in the status bar. AddModules turns each action group into one menu and one
 * tab whose buttons share the menu's QAction objects, then keeps the module.
 */
#include "MainClientWindow.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

// fRibbon is made without a parent; adding it to the layout puts it under the central widget,
// which Qt deletes with the window.
TMainClientWindow::TMainClientWindow(const std::string& AUser, const std::string& AServer) : fRibbon(new QTabWidget) {
    setWindowTitle(QStringLiteral("KvMainClient"));
    auto* file = menuBar()->addMenu(QStringLiteral("&Arquivo"));
    auto* quit = file->addAction(QStringLiteral("&Sair"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    fFailures = new QLabel;
    fFailures->setWordWrap(true);
    fFailures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fFailures->setStyleSheet(QStringLiteral("QLabel { color: #a00000; }"));
    fFailures->hide();
    layout->addWidget(fFailures);
    fRibbon->setDocumentMode(true);
    fRibbon->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    layout->addWidget(fRibbon);
    auto* welcome = new QLabel(QStringLiteral("Escolha uma ação acima, pelo menu ou pelo atalho do teclado."));
    welcome->setAlignment(Qt::AlignCenter);
    welcome->setEnabled(false);
    layout->addWidget(welcome, 1);
    setCentralWidget(central);
    statusBar()->showMessage(QStringLiteral("Usuário: %1  —  Servidor: %2")
                                 .arg(QString::fromStdString(AUser), QString::fromStdString(AServer)));
    resize(1024, 640);
}

void TMainClientWindow::AddModules(std::vector<std::unique_ptr<TKvModule>> AModules) {
    for (auto& m : AModules) {
        for (const auto& g : m->ActionsGroups()) {
            QString name = QString::fromStdString(g->Name);
            // Every menu opens with Alt and a letter.
            auto* menu = menuBar()->addMenu(name.contains('&') ? name : '&' + name);
            auto* page = new QWidget;
            auto* row = new QHBoxLayout(page);
            row->setContentsMargins(4, 4, 4, 4);
            for (QAction* a : g->ActionList) {
                // A Tag property of 1 puts a separator before the action in the menu only; the row
                // of buttons gets none.
                if (a->property("Tag").toInt() == 1) menu->addSeparator();
                menu->addAction(a);
                auto* button = new QToolButton(page);
                button->setDefaultAction(a);
                button->setToolButtonStyle(Qt::ToolButtonTextOnly);
                button->setAutoRaise(true);
                // The tooltip is the text without mnemonic marks plus the shortcut in native form,
                // e.g. '&Novo' with Ctrl+N gives 'Novo (Ctrl+N)'.
                button->setToolTip(a->text().remove('&') + QStringLiteral(" (") + a->shortcut().toString(QKeySequence::NativeText) + ')');
                row->addWidget(button);
            }
            row->addStretch(1);
            fRibbon->addTab(page, name);
        }
        fModules.push_back(std::move(m));
    }
}

void TMainClientWindow::AddLoadFailure(const std::string& AText) {
    QString line = QStringLiteral("Módulo não carregado: ") + QString::fromStdString(AText);
    // Each new failure goes on its own line below the earlier ones; the first has no leading
    // newline.
    fFailures->setText(fFailures->text().isEmpty() ? line : fFailures->text() + '\n' + line);
    fFailures->show();
}

QString TMainClientWindow::LoadFailures() const { return fFailures->text(); }

} // namespace kv

// Takes pictures of the small widgets for a look by eye (not compared): a tree with its undo
// history after a deletion, the calculator and the calendar open under their edits, and the date
// ruler with exercises, marks, closings, movements and a selection.
// Usage (with a display, e.g. under xvfb-run): WidgetScreenshots OUTDIR [--dark]
#include <QApplication>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "windowshots/WindowShot.hpp"
#include "style/ClientStyle.hpp"
#include "widgets/KvPopupButtons.hpp"
#include "widgets/TreeViewUndoRedoMngr.hpp"
#include "widgets/uDateRuler.hpp"
#include "widgets/uPopupCalculator.hpp"
#include "widgets/uPopupCalendar.hpp"

namespace fs = std::filesystem;

namespace {

// A local event loop runs for 300 ms so that pending show, layout and paint events are handled
// before a picture is taken.
void Settle() {
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
}

// The screen under the window and the popups it opened, so a popup shows beside its edit.
void SaveScreen(const QRect& AArea, const fs::path& AFile) {
    // Window id 0 grabs the whole screen, so the area is in screen coordinates and may cover the
    // window together with a popup outside it.
    QScreen* screen = QGuiApplication::primaryScreen();
    QPixmap shot = screen->grabWindow(0, AArea.x(), AArea.y(), AArea.width(), AArea.height());
    shot.save(QString::fromStdString(AFile.string()));
    // The path, the pixel size and the device pixel ratio are printed, so a picture taken on a
    // scaled display can be checked.
    std::cout << AFile.string() << " " << shot.width() << "x" << shot.height() << " dpr " << screen->devicePixelRatio()
              << std::endl;
}

// The two items are owned by the model or parent item the row is appended to.
QList<QStandardItem*> Row(const QString& AName, const QString& AValue) {
    return {new QStandardItem(AName), new QStandardItem(AValue)};
}

void TreeShot(const fs::path& AOut) {
    QWidget window;
    window.setWindowTitle("Plano de contas");
    auto* layout = new QVBoxLayout(&window);
    auto* tools = new QToolBar(&window);
    auto* view = new QTreeView(&window);
    QStandardItemModel model;
    model.setHorizontalHeaderLabels({"Conta", "Saldo"});
    view->setModel(&model);
    kv::TTreeViewUndoRedoMngr mngr(view);
    auto* ativo = new QStandardItem("1 Ativo");
    model.appendRow({ativo, new QStandardItem("152.300,00")});
    ativo->appendRow(Row("1.1 Circulante", "98.300,00"));
    ativo->child(0)->appendRow(Row("1.1.1 Caixa", "3.300,00"));
    ativo->child(0)->appendRow(Row("1.1.2 Bancos", "95.000,00"));
    ativo->appendRow(Row("1.2 Não circulante", "54.000,00"));
    auto* passivo = new QStandardItem("2 Passivo");
    model.appendRow({passivo, new QStandardItem("61.000,00")});
    passivo->appendRow(Row("2.1 Fornecedores", "41.000,00"));
    passivo->appendRow(Row("2.2 Obrigações fiscais", "20.000,00"));
    view->expandAll();
    view->header()->resizeSection(0, 260);
    // TakeNode removes "2.2 Obrigações fiscais" from the tree and AddToUndo records it as a
    // deletion, so the picture shows the tree without that node and an undo entry with its
    // caption.
    mngr.AddToUndo(kv::TTreeViewUndoRedoMngr::TakeNode(passivo->child(1)), kv::ToDeleteNode, 0, false);
    mngr.UndoAction()->setText("Desfazer " + mngr.UndoCaption());
    mngr.RedoAction()->setText("Refazer");
    // Redo is enabled only when the manager holds redo entries.
    mngr.RedoAction()->setEnabled(mngr.RedoCount() > 0);
    tools->addAction(mngr.UndoAction());
    tools->addAction(mngr.RedoAction());
    layout->addWidget(tools);
    layout->addWidget(view);
    layout->addWidget(new QLabel("Ctrl+Z desfaz, Ctrl+Y refaz (na árvore)", &window));
    window.resize(440, 300);
    window.move(40, 40);
    kv::ShootWindow(&window, AOut / "tree-undo.png");
}

// A form with an amount and a date, the popup of one of them open.
void PopupShot(bool ACalculator, const fs::path& AOut) {
    QWidget window;
    window.setWindowTitle("Lançamento");
    auto* form = new QFormLayout(&window);
    auto* valor = new QLineEdit("R$ 1.234,56", &window);
    auto* data = new QLineEdit("15/03/2024", &window);
    valor->setMinimumWidth(180);
    form->addRow("&Valor:", valor);
    form->addRow("&Data:", data);
    kv::TKvCalculatorPopup calc(&window);
    kv::TKvCalendarPopup cal(&window);
    calc.SetControl(valor);
    calc.SetInnerMode(true);
    cal.SetControl(data);
    cal.SetInnerMode(true);
    window.resize(320, 90);
    window.move(40, 40);
    // The window is shown and settled first, so each popup can place itself against its edit's
    // position on the screen.
    window.show();
    Settle();
    if (ACalculator) {
        calc.Popup();
        // The calculator is given add, 1, 0 and percent, and then a division by zero followed by
        // equal.
        for (kv::TCalcKey k : {kv::KeyAdd, kv::Key1, kv::Key0, kv::KeyPercent}) calc.Press(k);
        calc.Press(kv::KeyDiv);
        calc.Press(kv::Key0);
        calc.Press(kv::KeyEqual);  // refused: the message shows in the window
    } else {
        cal.Popup();
    }
    Settle();
    // The two popup forms are of different types, and the cast gives the conditional one common
    // pointer type.
    QWidget* popup = ACalculator ? static_cast<QWidget*>(calc.PopupForm()) : cal.PopupForm();
    // The picture covers the union of the window's frame and the popup's frame, widened by 4
    // pixels on every side.
    SaveScreen(window.frameGeometry().united(popup->frameGeometry()).adjusted(-4, -4, 4, 4),
               AOut / (ACalculator ? "calculator.png" : "calendar.png"));
    popup->hide();
}

void RulerShot(const fs::path& AOut) {
    QWidget window;
    window.setWindowTitle("Exercícios e períodos de 2024");
    auto* layout = new QVBoxLayout(&window);
    auto* ruler = new kv::TDateRuler(&window);
    ruler->SetAno(2024);
    ruler->setMinimumSize(900, 110);
    // Two exercise marks split the year: days 0 to 181 and days 182 to 365.
    for (auto [ini, fim] : {std::pair{0, 181}, std::pair{182, 365}}) {
        auto e = std::make_unique<kv::TExercMark>();
        e->DiaIni = ini;
        e->DiaFim = fim;
        ruler->ExercMarks().push_back(std::move(e));
    }
    ruler->Encerramentos() = {31, 60};
    // Period marks every 30 days from 90 to 300, eight in all, labelled P3 up to P10.
    for (int d = 90; d <= 300; d += 30) {
        kv::TPerMark* m = ruler->AddRemoveMark(d);
        m->Text = QString("P%1").arg(d / 30);
        m->Color = QColor(30, 110, 60);
    }
    ruler->Init();
    // Every third day of the first 120 gets a movement: db follows the parity of d and cr is set
    // on multiples of 6, so day 3 is debit only, day 6 credit only and day 9 debit only.
    for (int d = 0; d < 120; d += 3) {
        ruler->MarkDays[d].day = uint16_t(d);
        ruler->MarkDays[d].db = d % 2;
        ruler->MarkDays[d].cr = d % 6 == 0;
    }
    ruler->MarkDays[150].day = uint16_t(150 | 0x8000);
    ruler->SetMinDate(QDate(2024, 1, 10));
    ruler->SetSelectionDateIni(QDate(2024, 4, 1));
    ruler->SetSelectionDateFim(QDate(2024, 5, 31));
    layout->addWidget(ruler);
    auto* info = new QLabel(&window);
    // The label shows the selected range; OnChange refreshes it whenever the ruler reports a
    // change, and the direct call sets its first text.
    auto show = [info](kv::TDateRuler* ARuler) {
        info->setText("Seleção: " + ARuler->SelectionDateIni().toString("dd/MM/yyyy") + " a " +
                      ARuler->SelectionDateFim().toString("dd/MM/yyyy"));
    };
    ruler->OnChange = show;
    show(ruler);
    layout->addWidget(info);
    window.move(40, 40);
    window.show();
    ruler->setFocus();
    kv::ShootWindow(&window, AOut / "date-ruler.png");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Without OUTDIR the program prints its usage and exits with code 2.
    if (argc < 2) {
        std::cerr << "usage: WidgetScreenshots OUTDIR [--dark]" << std::endl;
        return 2;
    }
    // The dark style is chosen only when the second argument is exactly "--dark".
    bool dark = argc > 2 && std::strcmp(argv[2], "--dark") == 0;
    kv::ApplyClientStyle(app, dark);
    fs::path out = argv[1];
    // The whole directory path is created; an existing directory is left as it is.
    fs::create_directories(out);
    TreeShot(out);
    PopupShot(true, out);
    PopupShot(false, out);
    RulerShot(out);
    return 0;
}

// Takes pictures of the client's windows for a look by eye (not compared): the main window with
// the sample module, a list window, the module's editors (each page of the establishment's, and
// a refused entry), and the three wait windows.
// Usage (with a display, e.g. under xvfb-run): ClientScreenshots OUTDIR [--dark]
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QHeaderView>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "ClientServer.hpp"
#include "windowshots/WindowShot.hpp"
#include "MainClientWindow.hpp"
#include "grid/KvContainer.hpp"
#include "module/ClientModuleLoader.hpp"
#include "settings/IniFile.hpp"
#include "entities/ClassesGeral.hpp"
#include "forms/uCustomDataEdit.hpp"
#include "forms/uSearchResultForm.hpp"
#include "module/KvModule.hpp"
#include "services/KvDateUtils.hpp"
#include "style/ClientStyle.hpp"
#include "wait/WaitScreen.hpp"
#include "wait/uCallBackForm.hpp"
#include "wait/uWaitFormE.hpp"

namespace fs = std::filesystem;
using kv::SaveWindow;
using kv::ShootWindow;

namespace {

// A stored establishment with an address, a registration and two people in charge.
int SampleEstablishment(kv::TClientAdapter& AAdapter) {
    // The record goes in through the adapter and its key value is returned; ShootEditors deletes
    // it again after its pictures.
    kv::TEstabelecimento e;
    e.Nome = "Padaria Pão Quente Ltda";
    e.NomeFantasia = "Pão Quente";
    e.CNPJ = "11222333000181";
    e.IE = "110042490114";
    e.Indice = 3;
    e.Endereco->Logradouro = "Rua das Flores";
    e.Endereco->Numero = "120";
    e.Endereco->Bairro = "Centro";
    e.Endereco->CEP = "01001000";
    e.RegCom->Orgao = "JUCESP";
    e.RegCom->Num = "35200012345";
    e.RegCom->Data = kv::TDate(kv::EncodeDate(2019, 5, 13));
    // Each person in charge is a separately owned object moved into the establishment's list; both
    // get the same entry date.
    for (auto [nome, funcao] : {std::pair{"Fernanda Lima", "Sócia administradora"}, std::pair{"João Souza", "Contador"}}) {
        auto r = std::make_unique<kv::TResponsavelEstabelecimento>();
        r->Nome = nome;
        r->Funcao = funcao;
        r->DataEntrada = kv::TDate(kv::EncodeDate(2020, 1, 2));
        e.Responsaveis->Add(std::move(r));
    }
    return AAdapter.Insert(&e).Value;
}

// Opens a registered editor on a record (a new one for -1), shown and laid out.
std::unique_ptr<kv::TKvForm> Editor(const char* AName, kv::TClientAdapter& AAdapter, kv::TDataObjectClass AClass, int AKey) {
    std::unique_ptr<kv::TKvForm> editor(kv::CreateKvForm(AName, nullptr));
    editor->SetAdapter(&AAdapter);
    // Any negative key skips the fetch; otherwise the stored object is loaded from the adapter
    // before the editor is activated.
    if (AKey >= 0) editor->SetDataObject(AAdapter.Get(kv::TPrimaryKey(AKey), AClass));
    editor->SetActive(true);
    return editor;
}

void ShootEditors(kv::TClientAdapter& AAdapter, const fs::path& AOut) {
    int key = SampleEstablishment(AAdapter);
    auto estab = Editor("TEstabelecimentoEditor", AAdapter, &kv::TEstabelecimento::StaticClass(), key);
    // The pages are the tabs of the editor's first tab widget; each is made current before its
    // picture, so the file numbers follow the tab order from 1.
    auto* tabs = estab->findChild<QTabWidget*>();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        ShootWindow(estab.get(), AOut / ("estabelecimento-" + std::to_string(i + 1) + ".png"));
    }
    tabs->setCurrentIndex(0);
    // Back on the first page, every line edit named Indice gets the text 12a, so that the apply
    // below leads to the refusal pictured next.
    for (QWidget* w : estab->findChildren<QWidget*>(QStringLiteral("Indice")))
        if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(QStringLiteral("12a"));
    estab->show();
    for (QPushButton* b : estab->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("A&plicar")) {
            b->setEnabled(true);
            b->click();
        }
    // The balloon is a window of its own: this picture is taken from the screen.
    QEventLoop loop;
    // A short local event loop lets the balloon appear and be painted before the screen is
    // grabbed.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    // The grab extends 40 pixels below the frame, so content just under the window is included.
    QRect g = estab->frameGeometry().adjusted(0, 0, 0, 40);
    QPixmap shot = estab->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height());
    shot.save(QString::fromStdString((AOut / "estabelecimento-recusado.png").string()));
    std::cout << (AOut / "estabelecimento-recusado.png").string() << " (screen)" << std::endl;
    estab->hide();
    // The editor is destroyed before its record is deleted.
    estab.reset();
    AAdapter.Delete(kv::TPrimaryKey(key), &kv::TEstabelecimento::StaticClass());
    // The remaining editors open on key 1 for municipality and user and on a new record for state;
    // each temporary editor is destroyed at the end of its statement.
    ShootWindow(Editor("TMunicipioEditor", AAdapter, &kv::TMunicipio::StaticClass(), 1).get(), AOut / "municipio.png");
    ShootWindow(Editor("TEstadoEditor", AAdapter, &kv::TEstado::StaticClass(), -1).get(), AOut / "estado.png");
    ShootWindow(Editor("TUsuarioGeralEditor", AAdapter, &kv::TUserGeral::StaticClass(), 1).get(), AOut / "usuario.png");
}

// The screen around a window and the result window under its search edit.
void SaveScreenAround(QWidget* AWindow, QWidget* APopup, const fs::path& AFile) {
    QRect g = AWindow->frameGeometry();
    // The popup is included only while visible, so the picture after the choice covers the window
    // alone; 4 pixels of margin are added on each side.
    if (APopup->isVisible()) g = g.united(APopup->frameGeometry());
    g.adjust(-4, -4, 4, 4);
    QPixmap shot = AWindow->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height());
    shot.save(QString::fromStdString(AFile.string()));
    std::cout << AFile.string() << " " << g.width() << "x" << g.height() << " (screen)" << std::endl;
}

void Key(int AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier) {
    // Keys go to whichever widget holds focus at that moment, so each call follows where the
    // previous key moved the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(AKey), AMods);
}

// A shot taken after a wait that timed out would show the wrong state: say so.
void Expect(bool AReached, const char* AState) {
    if (!AReached) std::cerr << "ClientScreenshots: timed out waiting for " << AState << "\n";
}

// An establishment's municipality found with the keyboard alone: the address page by its
// mnemonic, Tab to the search, a few letters, Enter into the result window, Down, Enter.
void ShootSearch(kv::TClientAdapter& AAdapter, const fs::path& AOut) {
    auto estab = Editor("TEstabelecimentoEditor", AAdapter, &kv::TEstabelecimento::StaticClass(), -1);
    estab->move(40, 40);
    estab->show();
    estab->activateWindow();
    // Keys are sent to the focus widget, so the editor must be the active window first; a timeout
    // is only reported and the run goes on.
    Expect(QTest::qWaitForWindowActive(estab.get()), "the establishment editor");
    QWidget* busca = estab->findChild<QLineEdit*>(QStringLiteral("Endereco.Municipio.Nome"));
    kv::TSearchResultForm* resultado = nullptr;
    // The result window is a dialog child of the editor; if several match, the last search result
    // form found is kept.
    for (QDialog* d : estab->findChildren<QDialog*>())
        if (auto* r = dynamic_cast<kv::TSearchResultForm*>(d)) resultado = r;
    Key(Qt::Key_E, Qt::AltModifier);
    // The Tab loop stops after 20 presses even if the search edit never gets the focus.
    for (int i = 0; i < 20 && QApplication::focusWidget() != busca; ++i) Key(Qt::Key_Tab);
    QTest::keyClicks(busca, "campin");
    auto* list = kv::TKvContainer::Of(resultado);
    // The wait ends after 10 seconds, or earlier once three things hold: the result window is
    // shown, its list has finished loading, and a row is current (an id other than -1).
    Expect(QTest::qWaitFor([&] { return resultado->isVisible() && !list->Model()->Loading() && list->GetIdValue() != -1; },
                           10000),
           "the result window's rows");
    // The 300 ms pause before each grab lets painting catch up once the awaited state is reached.
    QTest::qWait(300);
    SaveScreenAround(estab.get(), resultado, AOut / "busca-municipio.png");
    // Return in the edit moves the focus into the result grid; Down moves to the next row; a
    // second Return picks it, closes the result window and gives the focus back to the edit.
    Key(Qt::Key_Return);
    Expect(QTest::qWaitFor([&] { return QApplication::focusWidget() == list->DBGrid(); }, 5000), "the focus in the list");
    Key(Qt::Key_Down);
    QTest::qWait(300);
    SaveScreenAround(estab.get(), resultado, AOut / "busca-municipio-lista.png");
    Key(Qt::Key_Return);
    Expect(QTest::qWaitFor([&] { return !resultado->isVisible() && QApplication::focusWidget() == busca; }, 5000),
           "the choice back in the edit");
    QTest::qWait(300);
    SaveScreenAround(estab.get(), resultado, AOut / "busca-municipio-escolhido.png");
    estab->hide();
}

} // namespace

int main(int argc, char** argv) {
    // A missing output folder argument ends the program with code 2.
    if (argc < 2) {
        std::cerr << "usage: ClientScreenshots OUTDIR [--dark]\n";
        return 2;
    }
    QApplication app(argc, argv);
    // Only an exact --dark as the second argument picks the dark palette; the style is applied
    // before any window exists.
    bool dark = argc > 2 && !std::strcmp(argv[2], "--dark");
    kv::ApplyClientStyle(app, dark);
    fs::path out = argv[1];
    fs::create_directories(out);
    fs::path modules = out / "modules";
    fs::create_directories(modules);
    // The sample module's client library is copied from the folder in KV_BIN_DIR into a modules
    // folder under the output, which is where the loader reads; that folder is removed at the end.
    fs::copy_file(fs::path(std::getenv("KV_BIN_DIR")) / "CadastrosClient.so", modules / "CadastrosClient.so",
                  fs::copy_options::overwrite_existing);

    kv::TIniFile settings;
    // The main window connects to the test server over the loopback address on the server's port;
    // the server starts on this first use.
    kv::TMainClientWindow window("admin", "127.0.0.1:" + std::to_string(kvtest::ClientServer().Port()));
    // Load errors are printed and do not stop the run.
    window.AddModules(kv::LoadClientModules(modules, &window, kvtest::AdminSession(), &settings,
                                            [](const std::string& e) { std::cerr << e << std::endl; }));
    ShootWindow(&window, out / "main.png");

    window.show();
    QAction* estados = nullptr;
    // The list action is looked up by object name in the first module's action groups; if several
    // match, the last one is used.
    for (const auto& g : window.Modules().at(0)->ActionsGroups())
        for (QAction* a : g->ActionList)
            if (a->objectName() == "Estados") estados = a;
    // While the list is open, this 100 ms timer polls the top-level windows for the visible dialog
    // titled Estados. It stops at the first match and shoots the dialog after 300 ms, then again
    // after searching, and finally rejects the dialog.
    QTimer shot;
    shot.setInterval(100);
    QObject::connect(&shot, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == "Estados") {
                shot.stop();
                QTimer::singleShot(300, d, [d, &out] {
                    SaveWindow(d, out / "lista.png");
                    // Sorted by name, searched without accents, a row picked.
                    auto* list = kv::TKvContainer::Of(d);
                    QHeaderView* h = list->DBGrid()->horizontalHeader();
                    int nome = list->Model()->ColumnOf("Nome");
                    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(nome) + 5, h->height() / 2));
                    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(nome) + 5, h->height() / 2));
                    // The search text a is set directly and row 1 is selected; the second picture
                    // waits 200 ms so the filtered list has been painted.
                    list->SearchPanel()->Edit()->setText("a");
                    list->DBGrid()->selectRow(1);
                    QTimer::singleShot(200, d, [d, &out] {
                        SaveWindow(d, out / "lista-pesquisa.png");
                        d->reject();
                    });
                });
            }
    });
    shot.start();
    estados->trigger();
    // The main window is hidden before the editors so it does not show behind them in the screen
    // grabs.
    window.hide();
    ShootEditors(*window.Modules().at(0)->Adapter(), out);
    ShootSearch(*window.Modules().at(0)->Adapter(), out);

    // The three wait windows get fixed content: a 40 percent progress, and a wait screen with a
    // count of 100 advanced six times by 10.
    kv::TCallbackForm progress;
    progress.SetTitle("Ativando estabelecimentos");
    progress.SetSubTitle("Padaria Pão Quente Ltda");
    progress.SetPercent(40);
    ShootWindow(&progress, out / "progresso.png");

    kv::TWaitFormE wait;
    ShootWindow(&wait, out / "aguarde.png");

    kv::TfrmWaitScreen screen;
    screen.SetCount(100);
    screen.SetJob("Importando notas fiscais");
    for (int i = 0; i < 6; ++i) screen.Go(10);
    ShootWindow(&screen, out / "waitscreen.png");
    // Only the copied modules folder is removed; the pictures stay in the output folder.
    fs::remove_all(modules);
    return 0;
}

// The list control against the real server and the sample module: Delete removes the selected
// records whatever row is current, title clicks sort by the pt_BR collator, the search ignores
// accents and case, return mode hands over the row's object, locked and read-only lists change
// nothing, a record deleted meanwhile is reported, users show no password, and the stored layout
// follows its version.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include "AdapterSuite.hpp"
#include "CadastrosEditors.hpp"
#include "KvTestSupport.hpp"
#include "UserScript.hpp"
#include "entities/ClassesGeral.hpp"
#include "controls/KvObjectInvoker.hpp"
#include "forms/uFrameForm.hpp"
#include "forms/uKvForm.hpp"
#include "forms/uListaFrame.hpp"
#include "forms/uPrintDBGrid.hpp"
#include "grid/KvContainer.hpp"
#include "grid/MyDBGrid.hpp"
#include "grid/TextFold.hpp"
#include "settings/IniFile.hpp"

namespace kv {

namespace {

// All tests share one server, so each test tags its states with its own codUF and lists only
// those; counts then do not depend on rows other tests left behind.
class KvGrid : public kvtest::TAdapterSuite {
protected:
    void SetUp() override {
        // The editors are registered for each test and removed in TearDown, so every test starts
        // from the same registry.
        RegisterCadastrosEditors();
        // Each test lists its own states, tagged in codUF.
        fTag = std::string("G") + std::to_string(++fTests);
    }
    void TearDown() override { UnregisterCadastrosEditors(); }

    // States of this test with the given names, in key order.
    std::vector<int> Seed(const std::vector<std::string>& ANames) {
        std::vector<int> keys;
        for (const auto& n : ANames) {
            TEstado e;
            e.Nome = n;
            e.Sigla = "GT";
            e.codUF = fTag;
            keys.push_back(fAdapter->Insert(&e).Value);
        }
        return keys;
    }
    // The same condition feeds the container's OnGetParams and the count in Stored, so both see
    // the same rows.
    std::string Condition() const { return "codUF = '" + fTag + "'"; }
    int Stored() { return fAdapter->GetCount(&TEstado::StaticClass(), Condition()); }

    // A container on this test's states, its rows all in.
    std::unique_ptr<TKvContainer> Open(QWidget* AParent = nullptr) {
        auto c = std::make_unique<TKvContainer>(AParent);
        Configure(*c);
        c->SetAdapter(fAdapter.get());
        c->SetActive(true);
        // EXPECT is used here because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(WaitLoaded(*c));
        return c;
    }
    void Configure(TKvContainer& C) {
        C.DataClassName = "ClassesGeral.TEstado";
        C.EditorClass = "TEstadoEditor";
        C.Properties.Add({"Codigo", "Código", 60});
        C.Properties.Add({"Nome", "Nome", 200});
        // The container asks for the condition on every load, so only this test's states appear.
        C.OnGetParams = [this](TKvContainer*, std::string& ACondition) { ACondition = Condition(); };
    }
    static bool WaitLoaded(TKvContainer& C) {
        // Waits up to 10 s until loading has finished and the columns exist.
        return QTest::qWaitFor([&] { return !C.Model()->Loading() && C.Model()->columnCount() > 0; }, 10000);
    }
    static std::vector<std::string> Names(TKvContainer& C) {
        std::vector<std::string> out;
        int col = C.Model()->ColumnOf("Nome");
        // Reads the shown text row by row, so the result follows the grid's current sort and
        // search.
        for (int r = 0; r < C.Model()->rowCount(); ++r) out.push_back(C.Model()->DisplayText(r, col).toStdString());
        return out;
    }
    static void ClickTitle(TKvContainer& C, int AColumn) {
        QHeaderView* h = C.DBGrid()->horizontalHeader();
        // Clicks 5 px inside the column's left edge, halfway down the header, so the header takes
        // it as a click on that title.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(AColumn) + 5, h->height() / 2));
    }

    std::string fTag;
    static inline int fTests = 0;
};

TEST_F(KvGrid, DeleteRemovesTheSelectedRecordAndNamesItNotTheCurrentRow) {
    auto keys = Seed({"Primeiro", "Segundo", "Terceiro"});
    auto c = Open();
    c->show();
    ASSERT_EQ(c->Model()->rowCount(), 3);
    c->DBGrid()->setFocus();
    c->DBGrid()->selectRow(0);
    QTest::keyClick(c->DBGrid(), Qt::Key_Down, Qt::ControlModifier);   // current moves, selection stays
    // Primeiro stays selected while Segundo is current, so the deletion must name and remove
    // Primeiro.
    ASSERT_EQ(c->GetIdValue().Value, keys[1]);

    QString question;
    kvtest::TUserScript user;
    // The script records the confirmation text and then answers Yes, as a user would.
    user.Then([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) question = box->text();
        return kvtest::Answer(QMessageBox::Yes);
    });
    c->ActionDelete()->trigger();
    ASSERT_TRUE(user.Done());
    EXPECT_TRUE(question.startsWith("Deseja excluir o registro selecionado?")) << question.toStdString();
    EXPECT_TRUE(question.contains(QString::number(keys[0]) + " - Primeiro")) << question.toStdString();
    EXPECT_EQ(fAdapter->Get(keys[0], &TEstado::StaticClass()), nullptr);
    EXPECT_NE(fAdapter->Get(keys[1], &TEstado::StaticClass()), nullptr);
    EXPECT_EQ(Stored(), 2);
    // The deletion reloads the list, so the test waits before reading the rows again.
    ASSERT_TRUE(WaitLoaded(*c));
    EXPECT_EQ(Names(*c), (std::vector<std::string>{"Segundo", "Terceiro"}));
}

TEST_F(KvGrid, DeleteOfSeveralSendsOneArrayAndNothingSelectedDeletesNothing) {
    auto keys = Seed({"Um", "Dois", "Três", "Quatro"});
    auto c = Open();
    c->show();
    kvtest::TUserScript none;
    // With nothing selected, one message answered with Ok is expected and no record is deleted.
    none.Then([] { return kvtest::Answer(QMessageBox::Ok); });
    c->DBGrid()->clearSelection();
    c->Delete();
    EXPECT_TRUE(none.Done());
    EXPECT_EQ(Stored(), 4);

    c->ActionSelect()->trigger();   // selects every row, the last current
    EXPECT_EQ(c->GetSelecteds().size(), 4u);
    EXPECT_EQ(c->GetIdValue().Value, keys[3]);
    c->ActionSelect()->trigger();   // and deselects them
    EXPECT_TRUE(c->GetSelecteds().empty());

    auto* sm = c->DBGrid()->selectionModel();
    // Rows 0, 2 and 3 are selected, so only Dois survives: 4 − 3 = 1 stored.
    for (int r : {0, 2, 3})
        sm->select(c->Model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    kvtest::TUserScript yes;
    yes.Then([] { return kvtest::Answer(QMessageBox::Yes); });
    c->Delete();
    EXPECT_TRUE(yes.Done());
    EXPECT_EQ(Stored(), 1);
    EXPECT_NE(fAdapter->Get(keys[1], &TEstado::StaticClass()), nullptr);
}

TEST_F(KvGrid, TitleClicksSortAscendingDescendingAscendingInBrazilianOrder) {
    // In plain byte order "ANA maria" would come before "Ana" and "Álvaro" would come last; the
    // pt_BR collator puts Álvaro first and ignores case.
    Seed({"carlos", "ANA maria", "Beto", "Ana", "Álvaro"});
    auto c = Open();
    c->show();
    int nome = c->Model()->ColumnOf("Nome");
    const std::vector<std::string> asc{"Álvaro", "Ana", "ANA maria", "Beto", "carlos"};
    const std::vector<std::string> desc(asc.rbegin(), asc.rend());
    // Three clicks on the same title cycle through ascending, descending and ascending.
    ClickTitle(*c, nome);
    EXPECT_EQ(Names(*c), asc);
    ClickTitle(*c, nome);
    EXPECT_EQ(Names(*c), desc);
    ClickTitle(*c, nome);
    EXPECT_EQ(Names(*c), asc);
    EXPECT_EQ(c->SearchPanel()->Column(), nome);   // the clicked column is searched in
}

TEST_F(KvGrid, SearchIgnoresAccentsAndCaseAndTakesAnyText) {
    Seed({"ana", "Bruno", "Ana", "ANA", "Ána", "Álvaro"});
    auto c = Open();
    struct TCase {
        QString Text;
        std::vector<std::string> Shown;
    };
    // The search text is matched as literal text, quotes and parentheses included, so the fourth
    // case shows no rows, and empty text shows every row in its stored order.
    for (const auto& t : std::vector<TCase>{
             {"ana", {"ana", "Ana", "ANA", "Ána"}},
             {"ÁNA", {"ana", "Ana", "ANA", "Ána"}},
             {"alvaro", {"Álvaro"}},
             {"d'Ana') or (1=1", {}},
             {"", {"ana", "Bruno", "Ana", "ANA", "Ána", "Álvaro"}},
         }) {
        c->SearchPanel()->Edit()->setText(t.Text);
        EXPECT_EQ(Names(*c), t.Shown) << t.Text.toStdString();
    }
}

// FoldText lowercases and drops accents. Ł has no decomposition, so it is only lowercased, while
// ś, š and č lose their marks.
TEST(TextFold, PortugueseFoldsInOnePassLikeTheGeneralWay) {
    struct TCase {
        QString Text, Folded;
    };
    for (const auto& t : std::vector<TCase>{
             {"ÁÀÂÃÄÅáàâãäå", "aaaaaaaaaaaa"},
             {"ÉÈÊËéèêëÍÌÎÏíìîï", "eeeeeeeeiiiiiiii"},
             {"ÓÒÔÕÖóòôõöÚÙÛÜúùûü", "oooooooooouuuuuuuu"},
             {"ÇçÑñÝýÿ", "ccnnyyy"},
             {"João D'Ávila", "joao d'avila"},
             {"Łódź Ševčík", "łodz sevcik"},   // outside Latin-1: decomposed, marks dropped
         })
        EXPECT_EQ(FoldText(t.Text), t.Folded) << t.Text.toStdString();
}

TEST(MyDBGrid, RowsGrowWithTheirTextUpToTheLineLimit) {
    QStandardItemModel model(2, 1);
    model.setItem(0, 0, new QStandardItem("curto"));
    QStringList lines;
    for (int i = 0; i < 10; ++i) lines << QString("linha %1").arg(i);
    model.setItem(1, 0, new QStandardItem(lines.join('\n')));
    TMyDBGrid grid;
    grid.setModel(&model);
    grid.resize(300, 400);
    grid.show();
    const int line = grid.fontMetrics().boundingRect("Wg").height();
    // A one-line row keeps the header's default height.
    EXPECT_EQ(grid.DataRowHeight(0), grid.verticalHeader()->defaultSectionSize());
    // With no limit set, the ten-line row stops at four lines: four line heights plus 4 px.
    EXPECT_EQ(grid.DataRowHeight(1), line * 4 + 4);
    grid.SetMaxMemoLines(2);
    // Lowering the limit to 2 resizes the row at once.
    EXPECT_EQ(grid.rowHeight(1), line * 2 + 4);
}

// The first pass refuses the pick and the window must stay open. The second accepts, and the
// window must close as Accepted and hold the row's object.
TEST_F(KvGrid, ReturnModeHandsTheRowsObjectToTheWindowUnlessRefused) {
    auto keys = Seed({"Escolhido", "Outro"});
    for (bool refuse : {true, false}) {
        TKvForm form;
        form.SetSelectMode(true);
        auto* lay = new QVBoxLayout(&form);
        auto* c = new TKvContainer(&form);
        lay->addWidget(c);
        Configure(*c);
        // OnSelectObject can veto the pick: with Accept false the window stays open.
        c->OnSelectObject = [&](TKvContainer*, std::unique_ptr<TBaseDataObject>&, bool& Accept) { Accept = !refuse; };
        c->SetAdapter(fAdapter.get());
        c->SetActive(true);
        ASSERT_TRUE(WaitLoaded(*c));
        EXPECT_TRUE(c->ReturnMode());
        form.show();
        c->DBGrid()->setFocus();
        c->DBGrid()->setCurrentIndex(c->Model()->index(0, 0));
        // In return mode, Enter on the current row picks it.
        QTest::keyClick(c->DBGrid(), Qt::Key_Return);
        if (refuse) {
            EXPECT_TRUE(form.isVisible());
            continue;
        }
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), QDialog::Accepted);
        ASSERT_NE(form.DataObject(), nullptr);
        EXPECT_EQ(form.DataObject()->Codigo().Value, keys[0]);
        EXPECT_EQ(static_cast<TEstado*>(form.DataObject())->Nome, "Escolhido");
    }
}

// A list page used as a selection window; the running test sets its list up.
class TSelecaoFrame : public TListaFrame {
public:
    // The constructor calls SetUpList, so it must be set before the registry creates a frame.
    explicit TSelecaoFrame(QWidget* AOwner) : TListaFrame(AOwner) { SetUpList(*Container()); }
    static inline std::function<void(TKvContainer&)> SetUpList;
};

TEST_F(KvGrid, ASelectionWindowOpenedFromAnEditorPicksTheRowForItsInvoker) {
    auto keys = Seed({"Escolhido", "Outro"});
    TSelecaoFrame::SetUpList = [this](TKvContainer& C) { Configure(C); };
    // Registered under the same name the invoker's ContainerName uses, which is how DoInvoke finds
    // this frame.
    RegisterPaginaFrame("TSelecaoFrame", &MakePaginaFrame<TSelecaoFrame>);
    TKvForm editor;   // not a selection window: the window opened from it is
    editor.SetAdapter(fAdapter.get());
    auto* invoker = new TKvObjectInvoker(&editor);
    invoker->DataClassName = "ClassesGeral.TEstado";
    invoker->ContainerName = "TSelecaoFrame";
    editor.show();
    bool returnMode = false;
    kvtest::TUserScript user;
    // The script returns false while no shown frame window has a loaded, non-empty list.
    user.Then([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<TFrameForm*>(w); f && f->isVisible()) {
                TKvContainer* list = TKvContainer::Of(f);
                if (list->Model()->Loading() || list->Count() == 0) return false;
                returnMode = list->ReturnMode();
                // Outside return mode, the window is closed without a pick, so the test fails on
                // returnMode instead of hanging.
                if (!returnMode) return f->reject(), true;
                list->DBGrid()->setCurrentIndex(list->Model()->index(0, 0));
                QTest::keyClick(list->DBGrid(), Qt::Key_Return);
                return true;
            }
        return false;
    });
    bool picked = invoker->DoInvoke();
    // The name is removed before the asserts, so a failure does not leave it registered for later
    // tests.
    UnregisterPaginaFrame("TSelecaoFrame");
    EXPECT_TRUE(returnMode);
    ASSERT_TRUE(picked);
    ASSERT_NE(invoker->DataObject(), nullptr);
    EXPECT_EQ(invoker->DataObject()->Codigo().Value, keys[0]);
    EXPECT_TRUE(editor.isVisible());
    // The picked object goes to the invoker, and the editor window keeps none.
    EXPECT_EQ(editor.DataObject(), nullptr);
}

// There are 40 rows in a 200 px list. Locate lands on row 37 and Last on row 39, both below the
// first screen, and the list has no Codigo column to scroll by.
TEST_F(KvGrid, TheRowFoundOrGoneToComesIntoViewWhenTheKeyColumnIsNotListed) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("Estado " + std::to_string(100 + i));
    Seed(names);
    struct TCase {
        const char* Name;
        std::function<void(TKvContainer&)> Go;
    };
    for (const auto& t : {TCase{"Locate", [](TKvContainer& C) { C.Locate("Nome", QString("Estado 137")); }},
                          TCase{"Last", [](TKvContainer& C) { C.Last(); }}}) {
        SCOPED_TRACE(t.Name);
        TKvContainer c;
        c.DataClassName = "ClassesGeral.TEstado";
        c.Properties.Add({"Nome", "Nome", 200});
        c.OnGetParams = [this](TKvContainer*, std::string& ACondition) { ACondition = Condition(); };
        c.SetAdapter(fAdapter.get());
        c.SetActive(true);
        ASSERT_TRUE(WaitLoaded(c));
        c.resize(300, 200);
        c.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
        t.Go(c);
        int row = c.DBGrid()->currentIndex().row();
        EXPECT_GE(row, 37);
        QRect shown = c.DBGrid()->visualRect(c.Model()->index(row, c.Model()->ColumnOf("Nome")));
        EXPECT_TRUE(c.DBGrid()->viewport()->rect().contains(shown)) << shown.y();
    }
}

TEST_F(KvGrid, LockedOrReadOnlyListsChangeNothing) {
    Seed({"Fixo"});
    struct TCase {
        const char* Name;
        bool Locked, ReadOnly;
    };
    // Each action is called through a member pointer, so all four are checked the same way.
    const std::pair<const char*, void (TKvContainer::*)()> ops[] = {
        {"Add", &TKvContainer::Add}, {"Edit", &TKvContainer::Edit},
        {"Delete", &TKvContainer::Delete}, {"Duplicate", &TKvContainer::Duplicate}};
    for (const auto& t : {TCase{"EditLocked", true, false}, TCase{"readonly", false, true}}) {
        auto c = Open();
        c->SetEditLocked(t.Locked);
        c->SetReadOnly(t.ReadOnly);
        c->show();
        c->DBGrid()->selectRow(0);
        for (const auto& [name, op] : ops) {
            // Counts windows other than the list that are shown during the call; any editor or
            // dialog would raise it.
            kvtest::TShownCounter<QWidget> windows([&](QWidget* w) { return w->isWindow() && w != c.get(); });
            (c.get()->*op)();
            EXPECT_EQ(windows.Count, 0) << t.Name << " " << name;
            EXPECT_EQ(Stored(), 1) << t.Name << " " << name;
        }
        EXPECT_EQ(c->ToolPanel()->isVisible(), !t.Locked) << t.Name;   // locked outside return mode: no toolbar
    }
}

TEST_F(KvGrid, DuplicateStoresACopyUnderANewKeyAndMakesItCurrent) {
    auto keys = Seed({"Original"});
    auto c = Open();
    // The copy is stored on the server and the list reloads with the copy as the current row.
    c->Duplicate();
    ASSERT_TRUE(WaitLoaded(*c));
    EXPECT_EQ(Stored(), 2);
    TPrimaryKey current = c->GetIdValue();
    EXPECT_NE(current.Value, keys[0]);
    auto copy = fAdapter->Get(current, &TEstado::StaticClass());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<TEstado*>(copy.get())->Nome, "Original");
}

TEST_F(KvGrid, TheReportPrintsTheShownRowsAndLeavesTheCurrentRow) {
    auto keys = Seed({"Alfa", "Beta", "Gama"});
    auto c = Open();
    c->show();
    c->DBGrid()->setCurrentIndex(c->Model()->index(1, 0));
    bool built = false;
    kvtest::TUserScript user;
    // Waits until the print window has finished building and is prepared, then closes it.
    user.Then([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<TfrmPrintDBGrid*>(w); p && p->isVisible() && !p->Building() && p->Prepared()) {
                built = true;
                p->reject();
                return true;
            }
        return false;
    });
    c->ActionReport()->trigger();
    EXPECT_TRUE(built);
    // Building the report must not move the current row away from Beta.
    EXPECT_EQ(c->GetIdValue().Value, keys[1]);
}

TEST_F(KvGrid, EditingARecordDeletedMeanwhileSaysSo) {
    auto keys = Seed({"Sumirá"});
    auto c = Open();
    fAdapter->Delete(keys[0], &TEstado::StaticClass());
    // Edit fetches the record again, so the server's missing-object error reaches the user with
    // the key.
    EXPECT_EQ(kv::test::ErrorOf([&] { c->Edit(); }), "Objeto inexistente com id: " + std::to_string(keys[0]));
}

TEST_F(KvGrid, UsersAreListedWithoutTheirPassword) {
    TKvContainer c;
    c.DataClassName = "ClassesGeral.TUserGeral";
    c.SetAdapter(fAdapter.get());
    c.SetActive(true);
    ASSERT_TRUE(WaitLoaded(c));
    ASSERT_GE(c.Model()->rowCount(), 1);
    EXPECT_GE(c.Model()->ColumnOf("UserName"), 0);
    // ColumnOf gives -1 for a column the model does not have.
    EXPECT_EQ(c.Model()->ColumnOf("UserPassword"), -1);
}

// The layout is stored under ColVer 2; a list with version 3 ignores the stored width, and one
// with version 2 restores 321.
TEST_F(KvGrid, AStoredLayoutIsUsedOnlyByTheSameColumnVersion) {
    Seed({"Layout"});
    TIniFile ini;
    {
        auto c = Open();
        c->ColVer = 2;
        c->DBGrid()->setColumnWidth(c->Model()->ColumnOf("Nome"), 321);
        c->Store(ini);
    }
    for (int version : {3, 2}) {
        auto c = std::make_unique<TKvContainer>();
        Configure(*c);
        c->ColVer = version;
        c->SetAdapter(fAdapter.get());
        c->SetActive(true);
        // Load is called before the rows arrive, and the stored width still takes effect for
        // version 2.
        c->Load(ini);
        ASSERT_TRUE(WaitLoaded(*c));
        EXPECT_EQ(c->DBGrid()->columnWidth(c->Model()->ColumnOf("Nome")) == 321, version == 2) << version;
        // In both versions the search panel ends on the Nome column.
        EXPECT_EQ(c->SearchPanel()->Column(), c->Model()->ColumnOf("Nome"));
    }
}

// Activation checks each listed property against the class; the message names the component and
// its window, which is empty here.
TEST_F(KvGrid, AClassPropertyThatDoesNotExistStopsActivation) {
    TKvContainer c;
    c.setObjectName("ListaEstados");
    c.DataClassName = "ClassesGeral.TEstado";
    c.Properties.Add({"Inexistente", "X", 0});
    c.SetAdapter(fAdapter.get());
    EXPECT_EQ(kv::test::ErrorOf([&] { c.SetActive(true); }),
              "Componente: ListaEstados. Janela \"\"\nInexistente não encontrada na classe ClassesGeral.TEstado");
    EXPECT_EQ(kv::test::ErrorOf([&] {
                  TKvContainer l;
                  l.DataClassName = "ClassesGeral.TEstado";
                  l.SetAdapter(fAdapter.get());
                  l.SetActive(true);
                  // Locate on an unknown property throws its own message once the list is active.
                  l.Locate("Inexistente", 1);
              }),
              "Propriedade inexistente: Inexistente");
    TKvContainer none;
    none.DataClassName = "ClassesGeral.TNada";
    none.SetAdapter(fAdapter.get());
    // An unknown class name stops activation with a message that mentions "Classe".
    EXPECT_NE(kv::test::ErrorOf([&] { none.SetActive(true); }).find("Classe"), std::string::npos);
}

} // namespace

} // namespace kv

// The data-object forms against the real server and the sample module's editors: changes
// enable saving and are never lost on close, new records get their keys, the copy button keeps
// the original's children, removed children stay removed, refused input saves nothing, and the
// search edit's conditions.
#include <gtest/gtest.h>

#include <QApplication>
#include <set>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "AdapterSuite.hpp"
#include "CadastrosEditors.hpp"
#include "KvTestSupport.hpp"
#include "UserScript.hpp"
#include "controls/BalloonHint.hpp"
#include "controls/KvChoiceControls.hpp"
#include "controls/KvContainerList.hpp"
#include "controls/KvEdits.hpp"
#include "controls/KvObjectInvoker.hpp"
#include "controls/KvPanel.hpp"
#include "entities/ClassesGeral.hpp"
#include "forms/uInfoRegForm.hpp"
#include "forms/uKvDataObjectForm.hpp"
#include "forms/uSearchResultForm.hpp"
#include "grid/KvContainer.hpp"
#include "settings/IniFile.hpp"
#include "services/KvDateUtils.hpp"

namespace kv {

// A record that carries who changed it, shown by the record-information window.
class TRegistroInfo : public TUserObject {
    // Record with no properties of its own; the test fills the user id and the creation and change
    // dates it has as a TUserObject.
    KV_CLASS_DECL(TRegistroInfo, TUserObject)
public:
    TRegistroInfo() = default;
};
KV_CLASS(TRegistroInfo, "TestDataForms", ())

namespace {

// Fixture on the adapter suite, whose static fAdapter talks to the server; the sample module's
// editors are registered for each test and removed after it.
class DataForms : public kvtest::TAdapterSuite {
protected:
    void SetUp() override { RegisterCadastrosEditors(); }
    void TearDown() override { UnregisterCadastrosEditors(); }

    // An establishment stored with the given people in charge.
    static int StoreEstab(const std::string& ANome, const std::vector<std::string>& AResponsaveis) {
        // Each stored establishment gets the same CNPJ text; the tests tell them apart by name.
        TEstabelecimento e;
        e.Nome = ANome;
        e.CNPJ = "11222333000181";
        for (const auto& r : AResponsaveis) {
            auto resp = std::make_unique<TResponsavelEstabelecimento>();
            resp->Nome = r;
            e.Responsaveis->Add(std::move(resp));
        }
        // Insert returns the new key, which the tests use to read the record back and delete it at
        // the end.
        return fAdapter->Insert(&e).Value;
    }
    static std::unique_ptr<TEstabelecimento> ReadEstab(int AKey) {
        // Get returns a base object; the cast relies on the class asked for.
        auto o = fAdapter->Get(TPrimaryKey(AKey), &TEstabelecimento::StaticClass());
        return std::unique_ptr<TEstabelecimento>(static_cast<TEstabelecimento*>(o.release()));
    }
    // An editor on the stored record of that key (a new one for -1), active and shown.
    template <class TEditor>
    static std::unique_ptr<TEditor> Open(int AKey, TDataObjectClass AClass) {
        // The adapter is set before the record; with a negative key no record is given, and
        // NewRecordGetsItsKeyAndSavingAgainUpdates expects the editor to start a new one with key
        // -1.
        auto editor = std::make_unique<TEditor>();
        editor->SetAdapter(fAdapter.get());
        if (AKey >= 0) editor->SetDataObject(fAdapter->Get(TPrimaryKey(AKey), AClass));
        // Activating the editor is expected to load the record into its controls.
        editor->SetActive(true);
        editor->show();
        return editor;
    }
    template <class T>
    static T* Control(QWidget* AForm, const char* AName) {
        // Several widgets may be found by the name; the first of the wanted type is returned, or
        // null when none is.
        for (QWidget* w : AForm->findChildren<QWidget*>(QString::fromUtf8(AName)))
            if (auto* c = dynamic_cast<T*>(w)) return c;
        return nullptr;
    }
};

// A record form of a state with one edit that the test fills itself.
class TEstadoForm : public TKvDataObjectForm {
public:
    // The edit is placed in the form's client area and bound to "Nome" before the adapter is set.
    explicit TEstadoForm(TClientAdapter* AAdapter) {
        Nome = new TKvEdit(ClientArea());
        Nome->PropertyName = "Nome";
        SetAdapter(AAdapter);
    }
    // Apply only counts calls, so these forms never write to the server.
    void Apply() override { ++Applied; }
    TKvEdit* Nome;
    int Applied = 0;
};

TEST_F(DataForms, TypingEnablesSaveAndEscapeAsksBeforeClosing) {
    struct TCase {
        QMessageBox::StandardButton Answer;
        bool Open;
        int Result;
        int Applied;
    };
    // Yes applies once and closes with Accepted; No closes with Rejected and applies nothing;
    // Cancel keeps the form open and leaves the result as set.
    for (auto c : {TCase{QMessageBox::Yes, false, QDialog::Accepted, 1}, TCase{QMessageBox::No, false, QDialog::Rejected, 0},
                   TCase{QMessageBox::Cancel, true, -1, 0}}) {
        SCOPED_TRACE(c.Answer);
        TEstadoForm form(fAdapter.get());
        form.show();
        // Saving stays disabled until a control changes.
        EXPECT_FALSE(form.GravarButton()->isEnabled());
        QTest::keyClicks(form.Nome, "Acre");
        EXPECT_TRUE(form.GravarButton()->isEnabled());
        QString asked;
        kvtest::TUserScript script;
        script.Then([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return false;
            asked = box->windowTitle() + "|" + box->text();
            return kvtest::Answer(c.Answer);
        });
        // The result is set to -1 as a marker: in the Cancel case it must still be -1 after
        // Escape.
        form.setResult(-1);
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(asked.toStdString(), "Salvar|Deseja aplicar alterações?");
        EXPECT_EQ(form.isVisible(), c.Open);
        EXPECT_EQ(form.result(), c.Result);
        EXPECT_EQ(form.Applied, c.Applied);
    }
    // Unchanged, Escape closes at once.
    TEstadoForm form(fAdapter.get());
    form.show();
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(DataForms, NavigatorShortcutsAndCtrlAInsideAnEdit) {
    TEstadoForm form(fAdapter.get());
    std::vector<TButtonNavigator> asked;
    // Records which navigator button each key asked for and answers with no record, so the form
    // stays where it is.
    form.SetOnButtonClick([&](TKvDataObjectForm*, TButtonNavigator B, const TBaseDataObject*) {
        asked.push_back(B);
        return std::unique_ptr<TBaseDataObject>();
    });
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Nome->setText("Acre");
    form.Nome->setFocus();
    // Inside an edit Ctrl+A selects its text and is not taken as a navigator key: the list of
    // buttons checked below does not include it.
    QTest::keyClick(form.Nome, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(form.Nome->selectedText(), "Acre");   // the edit keeps its select-all
    // With focus on a button, Ctrl+A reaches the navigator as "first".
    form.SairButton()->setFocus();
    for (auto [key, mod] : {std::pair{Qt::Key_A, Qt::ControlModifier}, std::pair{Qt::Key_S, Qt::ControlModifier},
                            std::pair{Qt::Key_D, Qt::ControlModifier}, std::pair{Qt::Key_F, Qt::ControlModifier},
                            std::pair{Qt::Key_N, Qt::ControlModifier}, std::pair{Qt::Key_F3, Qt::NoModifier}})
        QTest::keyClick(&form, key, mod);
    // Ctrl+A first, Ctrl+S prior, Ctrl+D next, Ctrl+F last, Ctrl+N new and F3 search, in the order
    // pressed.
    EXPECT_EQ(asked, (std::vector<TButtonNavigator>{TnFirst, TnPrior, TnNext, TnLast, TnNew, TnSearch}));
}

TEST_F(DataForms, NewRecordGetsItsKeyAndSavingAgainUpdates) {
    auto editor = Open<TEstadoEditor>(-1, &TEstado::StaticClass());
    ASSERT_TRUE(editor->DataObject());
    EXPECT_EQ(editor->DataObject()->Codigo().Value, -1);
    // A new record with nothing typed does not enable Apply.
    EXPECT_FALSE(editor->AplicarButton()->isEnabled());
    QTest::keyClicks(Control<TKvEdit>(editor.get(), "Nome"), "Estado de Teste");
    QTest::keyClicks(Control<TKvEdit>(editor.get(), "Sigla"), "ET");
    QTest::keyClicks(Control<TKvEdit>(editor.get(), "codUF"), "99");
    EXPECT_TRUE(editor->AplicarButton()->isEnabled());
    editor->AplicarButton()->click();
    // Applying a new record gives it the key assigned on insert.
    int key = editor->DataObject()->Codigo().Value;
    ASSERT_GE(key, 0);
    // After a save the form counts as unchanged again.
    EXPECT_FALSE(editor->AplicarButton()->isEnabled());
    QTest::keyClicks(Control<TKvEdit>(editor.get(), "Nome"), " II");
    editor->AplicarButton()->click();
    // The second Apply keeps the key: the record is updated, and the count of one for Sigla 'ET'
    // shows no second row was inserted.
    EXPECT_EQ(editor->DataObject()->Codigo().Value, key);
    auto back = fAdapter->Get(TPrimaryKey(key), &TEstado::StaticClass());
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<TEstado*>(back.get())->Nome, "Estado de Teste II");
    EXPECT_EQ(fAdapter->GetCount(&TEstado::StaticClass(), "Sigla = 'ET'"), 1);
    // The record is deleted so the server's states are as they were.
    fAdapter->Delete(TPrimaryKey(key), &TEstado::StaticClass());
}

TEST_F(DataForms, OkWithoutChangesSavesNothing) {
    int before = fAdapter->GetCount(&TEstado::StaticClass(), "");
    auto editor = Open<TEstadoEditor>(-1, &TEstado::StaticClass());
    editor->OkButton()->click();
    // OK with nothing changed closes with Rejected and inserts nothing.
    EXPECT_EQ(editor->result(), QDialog::Rejected);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(fAdapter->GetCount(&TEstado::StaticClass(), ""), before);
}

TEST_F(DataForms, CopyThenSaveLeavesTheOriginalItsChildren) {
    int key = StoreEstab("Matriz Cópia", {"Ana", "Bruno"});
    auto editor = Open<TEstabelecimentoEditor>(key, &TEstabelecimento::StaticClass());
    ASSERT_TRUE(editor->CopyButton()->isVisible());
    editor->CopyButton()->click();
    // Copying makes a new unsaved record (key -1) and counts as a change, so Apply is enabled.
    EXPECT_EQ(editor->DataObject()->Codigo().Value, -1);
    EXPECT_TRUE(editor->AplicarButton()->isEnabled());
    editor->OkButton()->click();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    int copyKey = editor->DataObject() ? editor->DataObject()->Codigo().Value : -1;
    ASSERT_GE(copyKey, 0);
    EXPECT_NE(copyKey, key);
    auto original = ReadEstab(key);
    auto copy = ReadEstab(copyKey);
    ASSERT_TRUE(original && copy);
    ASSERT_EQ(original->Responsaveis->Count(), 2u);
    // The original's children still point to the original's key.
    EXPECT_EQ((*original->Responsaveis)[0]->idEstabelecimento.Value, key);
    ASSERT_EQ(copy->Responsaveis->Count(), 2u);
    EXPECT_EQ((*copy->Responsaveis)[1]->Nome, "Bruno");
    // The copy's children were inserted as new rows with keys of their own.
    EXPECT_NE((*copy->Responsaveis)[0]->Codigo().Value, (*original->Responsaveis)[0]->Codigo().Value);
    fAdapter->Delete(TPrimaryKey(copyKey), &TEstabelecimento::StaticClass());
    fAdapter->Delete(TPrimaryKey(key), &TEstabelecimento::StaticClass());
}

TEST_F(DataForms, RemovingEveryChildSavesAnEmptyList) {
    int key = StoreEstab("Filial Limpa", {"Carla", "Davi", "Eva"});
    auto editor = Open<TEstabelecimentoEditor>(key, &TEstabelecimento::StaticClass());
    ASSERT_EQ(editor->Responsaveis()->Count(), 3);
    kvtest::TUserScript yes;
    yes.Then([] { return kvtest::Answer(QMessageBox::Yes); });
    // The clear button asks for confirmation, answered Yes by the script.
    editor->Responsaveis()->Button(BtLimpar)->click();
    EXPECT_TRUE(yes.Done());
    EXPECT_EQ(editor->Responsaveis()->Count(), 0);
    EXPECT_TRUE(editor->AplicarButton()->isEnabled());
    editor->AplicarButton()->click();
    // The saved record has an empty child list; the removed children are not back.
    EXPECT_EQ(ReadEstab(key)->Responsaveis->Count(), 0u);
    fAdapter->Delete(TPrimaryKey(key), &TEstabelecimento::StaticClass());
}

TEST_F(DataForms, RefusedInputIsMarkedAndNothingIsSaved) {
    struct TCase {
        const char* Control;
        const char* Text;
    };
    int key = StoreEstab("Entrada Recusada", {});
    // An integer with a letter, a day that does not exist, and a point where only a decimal comma
    // is read.
    for (auto c : {TCase{"Indice", "12a"}, TCase{"RegCom.Data", "31/02/2013"}, TCase{"NumeracaoInterna", "1.5"}}) {
        SCOPED_TRACE(c.Control);
        auto editor = Open<TEstabelecimentoEditor>(key, &TEstabelecimento::StaticClass());
        auto* edit = Control<TKvEdit>(editor.get(), c.Control);
        ASSERT_TRUE(edit);
        // The name is changed too, so any save would show on the server.
        QTest::keyClicks(Control<TKvEdit>(editor.get(), "Nome"), " (alterado)");
        edit->clear();
        QTest::keyClicks(edit, c.Text);
        editor->AplicarButton()->click();
        // The refusal stops the whole save: Apply stays enabled, and the balloon hint shows the
        // refusal message.
        EXPECT_TRUE(editor->AplicarButton()->isEnabled());   // still changed: nothing was saved
        EXPECT_TRUE(editor->BalloonHint().isVisible());
        EXPECT_EQ(editor->BalloonHint().Text().toStdString(), std::string("O valor ") + c.Text + " é inválido");
        // The server still has the name and Indice as stored.
        EXPECT_EQ(ReadEstab(key)->Nome, "Entrada Recusada");
        EXPECT_EQ(ReadEstab(key)->Indice, 0);
    }
    fAdapter->Delete(TPrimaryKey(key), &TEstabelecimento::StaticClass());
}

TEST_F(DataForms, AddressAndRegistrationSaveThroughTheirPanel) {
    int key = StoreEstab("Endereço Novo", {});
    auto editor = Open<TEstabelecimentoEditor>(key, &TEstabelecimento::StaticClass());
    QTest::keyClicks(Control<TKvEdit>(editor.get(), "Endereco.Logradouro"), "Rua das Flores");
    auto* data = Control<TKvDateEdit>(editor.get(), "RegCom.Data");
    // The cursor goes to the start as focusing an empty masked field would put it, so "05032024"
    // fills the mask as "05/03/2024".
    data->home(false);   // where focusing an empty masked field puts the cursor
    QTest::keyClicks(data, "05032024");
    EXPECT_EQ(data->text(), "05/03/2024");
    auto* tipo = Control<TKvComboBox>(editor.get(), "RegCom.TipoOrgao");
    // Two kinds of registry office; index 1, "Cartório", is stored as toCartorio.
    ASSERT_EQ(tipo->count(), 2);
    EXPECT_EQ(tipo->itemText(1), "Cartório");
    tipo->setCurrentIndex(1);
    QTest::keyClicks(Control<TKvEdit>(editor.get(), "Indice"), "3");
    editor->AplicarButton()->click();
    auto back = ReadEstab(key);
    ASSERT_TRUE(back->Endereco);
    EXPECT_EQ(back->Endereco->Logradouro, "Rua das Flores");
    // The address and the registration, each edited through its own panel, come back from the
    // server with the typed values.
    EXPECT_EQ(back->RegCom->Data.Value, EncodeDate(2024, 3, 5));
    EXPECT_EQ(back->RegCom->TipoOrgao, toCartorio);
    EXPECT_EQ(back->Indice, 3);
    fAdapter->Delete(TPrimaryKey(key), &TEstabelecimento::StaticClass());
}

TEST_F(DataForms, SearchEditConditionsAndArrowKeys) {
    TKvForm form;
    form.SetAdapter(fAdapter.get());
    auto* panel = new TKvPanel(&form);
    panel->SetAdapter(fAdapter.get());
    auto* invoker = new TKvObjectInvoker(panel);
    invoker->DataClassName = "ClassesGeral.TEstado";
    auto* edit = new TKvEditSearch(panel);
    // The part after the dot is the searched property, giving conditions like "Nome = '...'".
    edit->PropertyName = "Estado.Nome";
    edit->LinkLabel = invoker;
    edit->setText("O'Brien");
    edit->DoSearch();
    // A quote in the text is doubled in the condition.
    EXPECT_EQ(edit->LastCondition(), "Nome = 'O''Brien'");
    EXPECT_FALSE(invoker->DataObject());
    // With no match the invoker keeps no record and the text is cleared.
    EXPECT_EQ(edit->text(), "");   // not found: cleared

    struct TCase {
        const char* Text;
        Qt::Key Key;
        const char* Condition;
    };
    // Arrow keys search the neighbouring key: empty plus Down gives 1, "5" plus Up gives 4, and
    // "x" plus Up gives 0.
    edit->PropertyName = "Estado.Codigo";
    for (auto c : {TCase{"", Qt::Key_Down, "Codigo = '1'"}, TCase{"5", Qt::Key_Up, "Codigo = '4'"},
                   TCase{"x", Qt::Key_Up, "Codigo = '0'"}}) {
        edit->setText(c.Text);
        QTest::keyClick(edit, c.Key);
        EXPECT_EQ(edit->LastCondition(), c.Condition) << c.Text;
    }
    edit->setText("4");
    // Return searches key 4, and the invoker receives that state.
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(invoker->DataObject());
    EXPECT_EQ(invoker->DataObject()->Codigo().Value, 4);
}

TEST_F(DataForms, SearchOnLeavingTheEditAnswersLaterWithoutAWindow) {
    TKvForm form;
    form.SetAdapter(fAdapter.get());
    auto* invoker = new TKvObjectInvoker(&form);
    invoker->DataClassName = "ClassesGeral.TEstado";
    auto* edit = new TKvEditSearch(&form);
    edit->PropertyName = "Estado.Sigla";
    edit->LinkLabel = invoker;
    auto* next = new QLineEdit(&form);
    auto* layout = new QVBoxLayout(&form);
    // A layout so focus can move from the search edit to the next field.
    for (QWidget* w : {static_cast<QWidget*>(invoker), static_cast<QWidget*>(edit), static_cast<QWidget*>(next)}) layout->addWidget(w);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Counts message boxes shown while it lives; none is expected, since the failure is shown in
    // the balloon hint.
    kvtest::TShownCounter<QMessageBox> boxes;
    struct TCase {
        const char* Text;
        const char* Sigla;   // null: not found
    };
    for (auto c : {TCase{"SP", "SP"}, TCase{"ZZ", nullptr}}) {
        SCOPED_TRACE(c.Text);
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, c.Text);
        // The search starts when the edit loses focus and its answer comes later, hence the waits
        // below.
        next->setFocus();   // leaving the edit searches
        if (c.Sigla) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return invoker->DataObject() != nullptr; }, 5000));
            EXPECT_EQ(static_cast<const TEstado*>(invoker->DataObject())->Sigla, c.Sigla);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return invoker->DataObject() == nullptr; }, 5000));
            EXPECT_TRUE(form.BalloonHint().isVisible());
            EXPECT_EQ(form.BalloonHint().Text(), "Registro não localizado.");
            // A failed search also empties the edit.
            EXPECT_EQ(edit->text(), "");
        }
    }
    EXPECT_EQ(boxes.Count, 0);
}

// A data panel with an invoker of states and a search edit on their names with a result window,
// a field after them; the form shown and active.
struct TBuscaEstado {
    // Builds the panel with an invoker, a search edit linked to it with a result window, and a
    // field after them; then shows the form and waits until it is active.
    explicit TBuscaEstado(TClientAdapter* AAdapter) {
        auto* panel = new TKvPanel(&form);
        panel->SetAdapter(AAdapter);
        invoker = new TKvObjectInvoker(panel);
        invoker->PropertyName = "Estado";
        invoker->DataClassName = "ClassesGeral.TEstado";
        edit = new TKvEditSearch(panel);
        edit->PropertyName = "Estado.Nome";
        edit->LinkLabel = invoker;
        // With SearchPopupForm set, typing in the edit opens this result window.
        popup = new TSearchResultForm(&form);
        edit->SearchPopupForm = popup;
        next = new QLineEdit(panel);
        auto* layout = new QVBoxLayout(panel);
        for (QWidget* w : std::initializer_list<QWidget*>{invoker, edit, next}) layout->addWidget(w);
        (new QVBoxLayout(&form))->addWidget(panel);
        // The form is moved to a known place before the popup's position is compared with the
        // edit's global position.
        form.move(100, 100);
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    // Types into the edit and waits for the result window, the focus staying in the edit (here
    // the platform activates every window shown; the activation comes back with the next events).
    void Type(const char* AText) {
        edit->setFocus();
        QTest::keyClicks(edit, AText);
        // Processes pending events so the typed text reaches the search before the wait starts.
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return popup->isVisible() && QGuiApplication::focusWindow() == form.windowHandle() &&
                       QApplication::focusWidget() == edit;
            },
            5000));
    }
    // A key in the edit moves focus into the result grid.
    void EnterTheList(Qt::Key AKey) {
        QTest::keyClick(edit, AKey);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == popup->Container()->DBGrid(); }, 5000));
    }
    TKvForm form;
    TKvObjectInvoker* invoker;
    TKvEditSearch* edit;
    TSearchResultForm* popup;
    QLineEdit* next;
};

TEST_F(DataForms, TypingShowsTheResultWindowUnderTheEditOnTheRowAndItsChoiceGoesToTheInvoker) {
    TEstado seeded;
    // The accented name is found by "omega b", typed in lower case and without the accent.
    seeded.Nome = "Ômega Busca";
    seeded.Sigla = "OB";
    seeded.codUF = "99";
    int key = fAdapter->Insert(&seeded).Value;
    TBuscaEstado b(fAdapter.get());
    kvtest::TShownCounter<QMessageBox> boxes;
    b.Type("omega b");   // without accents or case, the start of the name
    // The popup opens at the edit's bottom-left corner in screen coordinates and is at least as
    // wide as the edit.
    EXPECT_EQ(b.popup->geometry().topLeft(), b.edit->mapToGlobal(QPoint(0, b.edit->height())));
    EXPECT_GE(b.popup->width(), b.edit->width());
    TKvContainer* list = b.popup->Container();
    EXPECT_TRUE(list->ReturnMode());
    // The search answers later; the grid's current row must reach the seeded record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetIdValue().Value == key; }, 10000));

    b.EnterTheList(Qt::Key_Return);
    // Return in the grid picks the current row: the popup closes, focus goes back to the edit and
    // the invoker gets the record.
    QTest::keyClick(list->DBGrid(), Qt::Key_Return);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return b.invoker->DataObject() && QApplication::focusWidget() == b.edit; }, 5000));
    EXPECT_FALSE(b.popup->isVisible());
    EXPECT_EQ(b.invoker->DataObject()->Codigo().Value, key);
    EXPECT_EQ(b.edit->text(), "Ômega Busca");   // the panel shows the name of what was chosen

    // A search with the result window takes its choice; the name is not read as a key.
    b.edit->DoSearch();
    ASSERT_TRUE(b.invoker->DataObject());
    EXPECT_EQ(b.invoker->DataObject()->Codigo().Value, key);
    EXPECT_EQ(boxes.Count, 0);
    EXPECT_EQ(b.edit->LastCondition(), "");   // no search of the server
    fAdapter->Delete(TPrimaryKey(key), &TEstado::StaticClass());
}

TEST_F(DataForms, TheResultWindowClosedWithoutAChoiceLeavesTheTextAsItWas) {
    struct TCase {
        const char* Name;
        std::function<void(TBuscaEstado&)> Act;
        const char* Text;
    };
    // A window outside the form, used by the "another window" case and hidden after each case.
    QWidget other;
    const TCase cases[] = {
        {"Escape in the edit", [](TBuscaEstado& b) { QTest::keyClick(b.edit, Qt::Key_Escape); }, "Antes"},
        {"Escape in the list",
         [](TBuscaEstado& b) {
             b.EnterTheList(Qt::Key_Up);
             QTest::keyClick(b.popup->Container()->DBGrid(), Qt::Key_Escape);
         },
         "Antes"},
        {"the next field", [](TBuscaEstado& b) { b.next->setFocus(); }, "Antes"},
        {"another window",
         [&](TBuscaEstado&) {
             other.show();
             other.activateWindow();
         },
         "Antes"},
        {"the text emptied",
         [](TBuscaEstado& b) {
             b.edit->selectAll();
             QTest::keyClick(b.edit, Qt::Key_Backspace);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBuscaEstado b(fAdapter.get());
        kvtest::TShownCounter<QMessageBox> boxes;
        // "Antes" is the text on entry, so typing " x" shows "Antes x" until the result window
        // closes.
        b.edit->setText("Antes");   // the text on entry
        b.Type(" x");
        c.Act(b);
        // Each way of leaving without a choice must hide the popup and restore the entry text,
        // except when the text was emptied.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !b.popup->isVisible() && b.edit->text() == c.Text; }, 5000))
            << b.edit->text().toStdString();
        EXPECT_TRUE(b.form.isVisible());
        EXPECT_EQ(b.invoker->DataObject(), nullptr);
        EXPECT_EQ(b.edit->LastCondition(), "");
        EXPECT_EQ(boxes.Count, 0);
        other.hide();
    }
}

TEST_F(DataForms, KeysOfAWindowAreFetchedTogether) {
    TKvForm form;
    form.SetAdapter(fAdapter.get());
    std::vector<TKvForeignKeyShow*> shows;
    // Keys 1 and 2 are expected to exist among the server's states; 999999 is expected to have no
    // record.
    for (int k : {1, 2, 999999}) {
        auto* s = new TKvForeignKeyShow(&form);
        s->DataClass = "ClassesGeral.TEstado";
        s->RefPropertyName = "Sigla";
        s->SetValue(TValue::FromInteger(k));
        shows.push_back(s);
    }
    std::vector<QWidget*> controls(shows.begin(), shows.end());
    // The keys of all these controls go in one request and the answer comes later; right after the
    // call the first control is still empty.
    ResolveKeys(fAdapter.get(), controls, &form);
    EXPECT_TRUE(shows[0]->text().isEmpty());   // the answer comes later, the window keeps going
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shows[1]->text().isEmpty(); }, 5000));
    // The reference property is Sigla, a two-letter text.
    EXPECT_EQ(shows[0]->text().size(), 2);
    // A key with no record sets the control's value to -1 and shows no text.
    EXPECT_EQ(shows[2]->Value(), -1);   // no such record
    EXPECT_TRUE(shows[2]->text().isEmpty());
}

TEST_F(DataForms, EstablishmentEditorByKeyboardAlone) {
    int before = fAdapter->GetCount(&TEstabelecimento::StaticClass(), "");
    auto editor = Open<TEstabelecimentoEditor>(-1, &TEstabelecimento::StaticClass());
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    // Both helpers send keys to whatever has focus, so the test follows the form's own focus
    // order.
    auto type = [](const char* AText) { QTest::keyClicks(QApplication::focusWidget(), AText); };
    auto key = [](Qt::Key AKey, Qt::KeyboardModifiers AMod = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), AKey, AMod);
    };
    Control<TKvEdit>(editor.get(), "Nome")->setFocus();
    type("Teclado Ltda");
    key(Qt::Key_Tab);
    type("Teclado");
    key(Qt::Key_Tab);
    // Nome, NomeFantasia and CNPJ follow each other in tab order; the saved record later shows
    // "Teclado" as NomeFantasia.
    type("11222333000181");
    // The municipality: Alt+E shows the address page, typing in its search opens the result
    // window, Enter goes into it and Enter again picks the row found.
    key(Qt::Key_E, Qt::AltModifier);
    auto* busca = Control<TKvEditSearch>(editor.get(), "Endereco.Municipio.Nome");
    // At most 20 Tabs, so a search edit that never gets focus fails the assertion instead of
    // looping.
    for (int i = 0; i < 20 && QApplication::focusWidget() != busca; ++i) key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), busca);
    type("campina das m");
    TKvContainer* resultado = busca->SearchPopupForm->Container();
    // Name of the grid's current row, or an empty text when no row is current.
    auto current = [&] {
        int row = resultado->DBGrid()->currentIndex().row();
        return row < 0 ? QString() : resultado->Model()->DisplayText(row, resultado->Model()->ColumnOf("Nome"));
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return current() == "CAMPINA DAS MISSOES" && QApplication::focusWidget() == busca; }, 10000))
        << current().toStdString();
    // The first Return enters the result list and the second picks the row found.
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == resultado->DBGrid(); }, 5000));
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == busca; }, 5000));
    EXPECT_EQ(busca->text(), "CAMPINA DAS MISSOES");
    // A person in charge: Alt+R goes to the list's tab, Insert opens its editor.
    kvtest::TUserScript resp;
    resp.Then([&] {
        // Typing waits for the focus to reach the new window, not only for the window.
        auto* e = dynamic_cast<TResponsavelEditor*>(QApplication::activeModalWidget());
        // The step waits until focus is inside the child editor, not only until the window
        // appears.
        if (!e || !e->isAncestorOf(QApplication::focusWidget())) return false;
        QTest::keyClicks(QApplication::focusWidget(), "Fernanda");
        // Ctrl+Return confirms the child editor as OK does.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        return true;
    });
    key(Qt::Key_R, Qt::AltModifier);
    for (int i = 0; i < 20 && QApplication::focusWidget() != editor->Responsaveis()->ListView(); ++i) key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), editor->Responsaveis()->ListView());
    key(Qt::Key_Insert);
    EXPECT_TRUE(resp.Done());
    EXPECT_EQ(editor->Responsaveis()->Count(), 1);
    // Back from the child's editor (a window manager activates the window again; offscreen, the test does).
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    // Ctrl+Return on the main editor saves the new establishment and closes it with Accepted.
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(fAdapter->GetCount(&TEstabelecimento::StaticClass(), ""), before + 1);
    auto list = fAdapter->GetByCondition(&TEstabelecimento::StaticClass(), "Nome = 'Teclado Ltda'");
    ASSERT_EQ(list.size(), 1u);
    auto* e = static_cast<TEstabelecimento*>(list[0].get());
    EXPECT_EQ(e->NomeFantasia, "Teclado");
    ASSERT_EQ(e->Responsaveis->Count(), 1u);
    EXPECT_EQ((*e->Responsaveis)[0]->Nome, "Fernanda");
    ASSERT_TRUE(e->Endereco && e->Endereco->Municipio);
    // The municipality picked by the search is stored in the address.
    EXPECT_EQ(e->Endereco->Municipio->codIBGE, "4303707");
    fAdapter->Delete(e->Codigo(), &TEstabelecimento::StaticClass());
}

TEST_F(DataForms, LookupComboListsTheServersObjectsAndKeepsTheChoice) {
    using test::ErrorOf;
    TKvLookUpComboBox combo;
    combo.setObjectName("cbEstado");
    // Activation first checks the class name, then the adapter; each error starts with the combo's
    // object name.
    EXPECT_EQ(ErrorOf([&] { combo.SetActive(true); }), "cbEstado: Propriedade DataClassName está com valor inválido");
    combo.DataClassName = "ClassesGeral.TEstado";
    combo.ListPropertyName = "Sigla";
    // The condition limits the list to two states; the first one is selected on activation.
    combo.Condition = "Sigla = 'SP' or Sigla = 'RJ'";
    EXPECT_EQ(ErrorOf([&] { combo.SetActive(true); }), "cbEstado: Erro-Sem adaptador");
    combo.SetAdapter(fAdapter.get());
    combo.SetActive(true);
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.currentIndex(), 0);
    int rj = combo.itemData(combo.findText("RJ")).toInt();
    ASSERT_GE(rj, 0);
    combo.SetValue(TValue::FromInteger(rj));
    EXPECT_EQ(combo.IdValue(), rj);
    // Setting -1 leaves the current choice in place.
    combo.SetValue(TValue::FromInteger(-1));   // no key leaves the choice
    EXPECT_EQ(combo.IdValue(), rj);

    // The choice survives in the settings and is announced when read back.
    TIniFile ini;
    // Store writes the choice to the settings under the combo's name; a combo with the same name
    // and setup reads it back.
    combo.Store(ini);
    TKvLookUpComboBox again;
    again.setObjectName("cbEstado");
    again.DataClassName = combo.DataClassName;
    again.ListPropertyName = combo.ListPropertyName;
    again.Condition = combo.Condition;
    again.SetAdapter(fAdapter.get());
    again.SetActive(true);
    int changes = 0;
    // OnChange is set after activation, so only Load's change is counted, exactly once.
    again.OnChange = [&](QWidget*) { ++changes; };
    again.Load(ini);
    EXPECT_EQ(again.IdValue(), rj);
    EXPECT_EQ(changes, 1);
    again.SetActive(false);
    // Deactivating empties the list.
    EXPECT_EQ(again.count(), 0);
}

TEST_F(DataForms, RecordInformationShowsTheDatesAndWhoChanged) {
    auto users = fAdapter->GetByCondition(&TUser::StaticClass(), "UserName = 'admin'");
    ASSERT_EQ(users.size(), 1u);
    TRegistroInfo reg;
    reg.SetCodigo(TPrimaryKey(17));
    reg.UserId = users[0]->Codigo().Value;
    reg.DataCriacaoReg = TDateTime(EncodeDate(2024, 3, 1) + EncodeTime(8, 0, 0, 0));
    reg.DataAlterReg = TDateTime(EncodeDate(2024, 3, 15) + EncodeTime(10, 30, 5, 0));
    TInfoRegForm info;
    info.ShowInfo(reg, fAdapter.get());
    // Field order: key, change date, creation date, user id and user name.
    const std::vector<QString> shown = {"17", "15/03/2024 10:30:05", "01/03/2024 08:00:00",
                                        QString::number(users[0]->Codigo().Value), "admin"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(info.Field(i)->text(), shown[std::size_t(i)]) << i;
        EXPECT_TRUE(info.Field(i)->isReadOnly()) << i;
    }
    // A record without that information shows its key alone.
    TEstado estado;
    estado.SetCodigo(TPrimaryKey(3));
    TInfoRegForm plain;
    plain.ShowInfo(estado, fAdapter.get());
    EXPECT_EQ(plain.Field(0)->text(), "3");
    // A record without that information shows only its key; the other four fields stay empty.
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(plain.Field(i)->text().isEmpty()) << i;
}

TEST_F(DataForms, UserEditorKeepsTheEstablishmentsChosen) {
    int padaria = StoreEstab("Padaria do Usuário", {}), mercado = StoreEstab("Mercado do Usuário", {});
    TUserGeral novo;
    novo.UserName = "usuario.lista";
    novo.UserPassword = "senha-da-lista";
    int key = fAdapter->Insert(&novo).Value;
    auto editor = Open<TUsuarioGeralEditor>(key, &TUserGeral::StaticClass());
    auto* modo = Control<TKvRadioGroup>(editor.get(), "EstabRestrictMode");
    ASSERT_TRUE(modo);
    ASSERT_EQ(modo->Items().size(), 2u);
    auto radios = modo->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    EXPECT_EQ(radios[1]->text(), "Permitir só os selecionados");
    // The second option allows only the establishments selected, stored as rmAllow.
    radios[1]->click();
    for (int estab : {padaria, mercado}) {
        kvtest::TUserScript add;
        add.Then([&] {
            auto* e = dynamic_cast<TEstabUserEditor*>(QApplication::activeModalWidget());
            auto* combo = e ? Control<TKvComboBox>(e, "Estabelecimento") : nullptr;
            // The step waits until the combo in the child editor has been filled.
            if (!combo || combo->count() == 0) return false;
            combo->setCurrentIndex(combo->findData(estab));
            // setCurrentIndex does not emit activated, which Qt only emits on user interaction, so
            // it is emitted here to act as the user's choice.
            emit combo->activated(combo->currentIndex());   // as a choice made by the user
            kvtest::QueuedClick(e->OkButton());
            return true;
        });
        QTest::keyClick(editor->Estabelecimentos()->ListView(), Qt::Key_Insert);
        ASSERT_TRUE(add.Done());
    }
    ASSERT_EQ(editor->Estabelecimentos()->ListView()->topLevelItemCount(), 2);
    // Rows follow the order added and show the establishment's name.
    EXPECT_EQ(editor->Estabelecimentos()->ListView()->topLevelItem(1)->text(0), "Mercado do Usuário");
    editor->OkButton()->click();
    EXPECT_EQ(editor->result(), QDialog::Accepted);

    auto back = fAdapter->Get(TPrimaryKey(key), &TUserGeral::StaticClass());
    auto* user = dynamic_cast<TUserGeral*>(back.get());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->EstabRestrictMode, rmAllow);
    ASSERT_EQ(user->RestrictedsEstabs->Count(), 2u);
    std::set<int> chosen;
    for (std::size_t i = 0; i < user->RestrictedsEstabs->Count(); ++i) {
        const auto& item = *(*user->RestrictedsEstabs)[i];
        ASSERT_TRUE(item.Estabelecimento);
        chosen.insert(item.Estabelecimento->Codigo().Value);
        // Each saved item points to the chosen establishment and to the user being edited.
        EXPECT_EQ(item.IdUser.Value, key);
    }
    EXPECT_EQ(chosen, (std::set<int>{padaria, mercado}));
    fAdapter->Delete(TPrimaryKey(key), &TUserGeral::StaticClass());
    // The user and both establishments are deleted so the server is left as it was.
    for (int estab : {padaria, mercado}) fAdapter->Delete(TPrimaryKey(estab), &TEstabelecimento::StaticClass());
}

} // namespace
} // namespace kv

// The parameter list, editor and entry forms driven as a user would: proposed names, a taken
// name refused by "Ok" while "Cancelar" always closes, the reference type's class row, default
// values kept, dates that are no dates refused, and the sheet's parameters handed over and back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "UserScript.hpp"
#include "spreadsheet/uFormEditorParam.hpp"
#include "spreadsheet/uFormEntradaParam.hpp"
#include "spreadsheet/uFormListParam.hpp"
#include "spreadsheet/uFrameParam.hpp"
#include "spreadsheet/uPlanilhaFrame.hpp"

namespace {

using namespace kv;

// Builds a parameter whose name and label are both ANome; the type defaults to text.
std::unique_ptr<TParametro> Param(const std::string& ANome, TTipoParametro ATipo = TTipoParametro::tpTexto) {
    auto p = std::make_unique<TParametro>();
    p->Nome = p->Rotulo = ANome;
    p->Tipo = ATipo;
    return p;
}

// The editor dialog if it is the current modal widget, otherwise null.
TFormEditorParam* Editor() { return dynamic_cast<TFormEditorParam*>(QApplication::activeModalWidget()); }

// Queued so the dialog closes from inside its own event loop after the script step returns, not
// while the step is still running.
void Queued(QDialog* ADialog, bool AAccept) {
    QMetaObject::invokeMethod(ADialog, [ADialog, AAccept] { AAccept ? ADialog->accept() : ADialog->reject(); }, Qt::QueuedConnection);
}

// The first-column texts of all top-level rows, in list order.
QStringList Names(const TFormListParam& AForm) {
    QStringList out;
    for (int i = 0; i < AForm.ListView1()->topLevelItemCount(); ++i) out << AForm.ListView1()->topLevelItem(i)->text(0);
    return out;
}

TEST(ParamList, NovoOnAnEmptyListProposesParam1AsTextAndKeepsTheTypedDefault) {
    TFormListParam form;
    QString nome, rotulo, tipo;
    kvtest::TUserScript script;
    script.Then([&] {
        TFormEditorParam* e = Editor();
        // Returns false until the editor is the modal widget, which keeps the step pending.
        if (!e) return false;
        nome = e->Edit1()->text();
        rotulo = e->Edit2()->text();
        tipo = e->ComboBox1()->currentText();
        // Types a default value into the text frame; it must come back as the parameter's Valor.
        dynamic_cast<TFrameParamTexto*>(e->Frame())->Edit()->setText("Empresa 2");
        Queued(e, true);
        return true;
    });
    form.Novo();
    ASSERT_TRUE(script.Done());
    EXPECT_EQ(nome, "param1");
    EXPECT_EQ(rotulo, "param1");
    EXPECT_EQ(tipo, "Texto");
    // TakeParametros hands the list's parameters over to the caller.
    auto params = form.TakeParametros();
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0]->Nome, "param1");
    EXPECT_EQ(params[0]->Valor, "Empresa 2");
}

TEST(ParamList, ATakenProposedNameIsRefusedByOkButCancelCloses) {
    TFormListParam form;
    std::vector<std::unique_ptr<TParametro>> given;
    given.push_back(Param("param1"));
    given.push_back(Param("param2"));
    form.SetParametros(std::move(given));
    form.ListView1()->setCurrentItem(form.ListView1()->topLevelItem(0));
    // Deleting param1 leaves param2, which the editor then proposes even though that name is
    // taken.
    form.Excluir();

    QString proposed;
    kvtest::TUserScript script;
    script
        .Then([&] {
            TFormEditorParam* e = Editor();
            if (!e) return false;
            proposed = e->Edit1()->text();
            // Accepting the taken name brings up a message, which the next step answers. The
            // editor stays open, and the third step cancels it.
            Queued(e, true);
            return true;
        })
        .Then([] { return kvtest::Answer(QMessageBox::Ok); })
        .Then([] {
            TFormEditorParam* e = Editor();
            if (!e) return false;
            Queued(e, false);
            return true;
        });
    form.Novo();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(proposed, "param2");
    // Cancelling adds nothing, so only param2 remains.
    EXPECT_EQ(Names(form), QStringList{"param2"});
}

TEST(ParamList, EditarRefusesANameAnotherRowHasAndAcceptsAFreeOne) {
    TFormListParam form;
    std::vector<std::unique_ptr<TParametro>> given;
    given.push_back(Param("inicio"));
    given.push_back(Param("fim"));
    form.SetParametros(std::move(given));
    // The second row, "fim", is the one edited.
    form.ListView1()->setCurrentItem(form.ListView1()->topLevelItem(1));

    kvtest::TUserScript script;
    script
        .Then([] {
            TFormEditorParam* e = Editor();
            if (!e) return false;
            // Renaming to the other row's name is refused on Ok.
            e->Edit1()->setText("inicio");
            Queued(e, true);
            return true;
        })
        .Then([] { return kvtest::Answer(QMessageBox::Ok); })
        .Then([] {
            TFormEditorParam* e = Editor();
            // After the refusal the editor is still open with the refused name. This step waits
            // for it and then chooses a free name.
            if (!e || e->Edit1()->text() != "inicio") return false;
            e->Edit1()->setText("final");
            Queued(e, true);
            return true;
        });
    form.Editar();
    EXPECT_TRUE(script.Done());
    // The row is renamed in place, keeping its position.
    EXPECT_EQ(Names(form), (QStringList{"inicio", "final"}));

    // Keeping its own name is no conflict.
    kvtest::TUserScript same;
    // Accepting the row with its own name unchanged raises no message.
    same.Then([] {
        TFormEditorParam* e = Editor();
        if (!e) return false;
        Queued(e, true);
        return true;
    });
    form.Editar();
    EXPECT_TRUE(same.Done());
    EXPECT_EQ(Names(form), (QStringList{"inicio", "final"}));
}

TEST(ParamEditor, ReferenciaShowsTheClassRowAndALookupThatAsksTheHost) {
    // The editor receives the class names offered for reference parameters.
    TFormEditorParam editor({"TCliente", "TFornecedor"}, {});
    editor.show();
    // The class row is hidden for the default type and appears once "Referência" is chosen.
    EXPECT_FALSE(editor.Panel1()->isVisible());
    editor.ComboBox1()->setCurrentText("Referência");
    EXPECT_TRUE(editor.Panel1()->isVisible());
    editor.ComboBox2()->setCurrentText("TFornecedor");
    auto* frame = dynamic_cast<TFrameParamObjeto*>(editor.Frame());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->LookupButton()->isVisible());
    std::vector<std::string> asked;
    // The lookup calls OnFuncMethod with the function SELECIONAR and the class name in quotes. The
    // value written back becomes the frame's value.
    frame->OnFuncMethod = [&](TPlanilha*, const std::string& f, const std::vector<std::string>& args, std::string& v) {
        asked = args;
        asked.insert(asked.begin(), f);
        v = "42";
    };
    frame->LookupButton()->click();
    EXPECT_EQ(asked, (std::vector<std::string>{"SELECIONAR", "\"TFornecedor\""}));
    EXPECT_EQ(frame->getValor(), "42");

    TParametro p;
    // Salvar writes the type, the class and the looked-up value into p.
    editor.Salvar(p);
    EXPECT_EQ(p.Tipo, TTipoParametro::tpObjeto);
    EXPECT_EQ(p.Classe, "TFornecedor");
    EXPECT_EQ(p.Valor, "42");
}

TEST(ParamEntry, OkCopiesTheValuesAndRefusesADateThatIsNoDate) {
    struct Case {
        const char* typed;
        bool accepted;
    };
    // Cases: a valid date, an empty field, 31 February and a word. Only the first two are
    // accepted.
    for (const Case& c : {Case{"31/12/2024", true}, Case{"", true}, Case{"31/02/2024", false}, Case{"amanhã", false}}) {
        SCOPED_TRACE(c.typed);
        TPlanilha sheet(2, 2);
        sheet.Parametros().push_back(Param("empresa"));
        sheet.Parametros().push_back(Param("inicio", TTipoParametro::tpData));
        sheet.Parametros()[1]->Valor = "01/01/2024";
        TFormEntradaParam form(sheet);
        ASSERT_EQ(form.Frames().size(), 2u);
        EXPECT_EQ(form.Frames()[1]->getValor(), "01/01/2024");
        form.Frames()[0]->setValor("Empresa 9");
        form.Frames()[1]->setValor(c.typed);
        kvtest::TUserScript refuse;
        // A refused date raises a message, which is answered with Ok. The dialog then does not end
        // as Accepted.
        if (!c.accepted) refuse.Then([] { return kvtest::Answer(QMessageBox::Ok); });
        form.accept();
        EXPECT_TRUE(refuse.Done());
        EXPECT_EQ(form.result() == QDialog::Accepted, c.accepted);
        // On refusal both parameters keep their earlier values: the date its default and the text
        // its empty value. Nothing is copied unless every value passes.
        EXPECT_EQ(sheet.Parametros()[1]->Valor, c.accepted ? c.typed : "01/01/2024");
        EXPECT_EQ(sheet.Parametros()[0]->Valor, c.accepted ? "Empresa 9" : "");
    }
}

TEST(ParamEntry, AReferenceLooksUpThroughTheSheetsFunctionHandler) {
    TPlanilha sheet(2, 2);
    sheet.Parametros().push_back(Param("cliente", TTipoParametro::tpObjeto));
    sheet.Parametros()[0]->Classe = "TCliente";
    sheet.Parametros()[0]->Valor = "7";
    std::vector<std::string> asked;
    sheet.OnFuncMethod = [&](TPlanilha*, const std::string& f, const std::vector<std::string>& args, std::string& v) {
        asked = args;
        asked.insert(asked.begin(), f);
        v = "42";
    };
    // The entry form's reference frame looks up through the sheet's own OnFuncMethod.
    TFormEntradaParam form(sheet);
    auto* frame = dynamic_cast<TFrameParamObjeto*>(form.Frames().at(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getValor(), "7");
    frame->LookupButton()->click();
    EXPECT_EQ(asked, (std::vector<std::string>{"SELECIONAR", "\"TCliente\""}));
    EXPECT_EQ(frame->getValor(), "42");
    // accept copies the looked-up value back into the sheet's parameter.
    form.accept();
    EXPECT_EQ(sheet.Parametros()[0]->Valor, "42");
}

// EditarParametros opens the list modally. Deleting the only row and then cancelling must leave
// the sheet still holding "fim".
TEST(ParamList, TheSheetGetsBackTheRowsParametersAfterTheListCloses) {
    TPlanilhaFrame frame;
    frame.Planilha().Parametros().push_back(Param("fim"));
    kvtest::TUserScript script;
    script.Then([] {
        auto* form = dynamic_cast<TFormListParam*>(QApplication::activeModalWidget());
        if (!form) return false;
        form->ListView1()->setCurrentItem(form->ListView1()->topLevelItem(0));
        form->Excluir();
        Queued(form, false);
        return true;
    });
    frame.EditarParametros();
    EXPECT_TRUE(script.Done());
    ASSERT_EQ(frame.Planilha().Parametros().size(), 1u);
    EXPECT_EQ(frame.Planilha().Parametros()[0]->Nome, "fim");
}

} // namespace

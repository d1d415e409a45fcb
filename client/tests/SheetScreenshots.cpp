// Pictures of the sheet editor and its dialogs for a look by eye (not compared): the sample
// statement in the editor, a command focused from the keyboard, the size and paper dialog, the
// parameter list and editor, the entry form, and the statement's first page as printed.
// Usage (with a display, e.g. under xvfb-run): SheetScreenshots OUTDIR
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <QToolButton>
#include <QTest>

#include "DemonstrativoForm.hpp"
#include "reports/ReportRender.hpp"
#include "spreadsheet/PlanilhaGrid.hpp"
#include "spreadsheet/PlanilhaUtils.hpp"
#include "spreadsheet/uFormConfig.hpp"
#include "spreadsheet/uFormEditorParam.hpp"
#include "spreadsheet/uFormEntradaParam.hpp"
#include "spreadsheet/uFormListParam.hpp"
#include "spreadsheet/uPlanilhaFrame.hpp"
#include "windowshots/WindowShot.hpp"

using namespace kv;

namespace {
std::string Name(const char* AWhat) { return std::string(AWhat) + "@" + ShotScale() + ".png"; }
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const auto out = ShotFolder(argc, argv);

    TDemonstrativoForm form;
    TPlanilhaFrame& frame = *form.Frame();
    frame.Grid()->SelectBlock(QRect(1, 8, 1, 1));
    ShootWindow(&form, out / Name("sheet-editor"));
    // A command reached with Tab shows its focus (only a keyboard move draws it).
    form.show();
    QApplication::setActiveWindow(&form);
    for (QToolButton* b : frame.findChildren<QToolButton*>())
        if (b->text() == "Nenhuma") {
            b->setFocus();
            QTest::keyClick(b, Qt::Key_Tab);
        }
    ShootWindow(&form, out / Name("sheet-keyboard-focus"));

    // A sheet taller than a page shows the page guides.
    form.show();
    frame.Planilha().AlturaPapel = 60;
    frame.Planilha().LarguraPapel = 100;
    frame.Grid()->viewport()->update();
    ShootWindow(&form, out / Name("sheet-page-guides"));
    frame.Planilha().AlturaPapel = 297;
    frame.Planilha().LarguraPapel = 210;

    TFormConfig config(nullptr, {});
    config.eNumCols->setText("4");
    config.eNumLinhas->setText("20");
    ShootWindow(&config, out / Name("sheet-config"));

    TFormListParam list;
    list.SetParametros(std::move(frame.Planilha().Parametros()));
    ShootWindow(&list, out / Name("param-list"));
    frame.Planilha().Parametros() = list.TakeParametros();

    TFormEditorParam editor({"TCliente", "TFornecedor"}, {});
    editor.ComboBox1()->setCurrentIndex(int(TTipoParametro::tpObjeto));
    ShootWindow(&editor, out / Name("param-editor"));

    TFormEntradaParam entrada(frame.Planilha());
    ShootWindow(&entrada, out / Name("param-entry"));

    frame.Planilha().Calcular();
    const auto report = BuildReport(frame.Planilha());
    const QString page = QString::fromStdString((out / Name("sheet-report-page")).string());
    report::PageImage(*report, 0, 96 * app.devicePixelRatio()).save(page);
    return 0;
}

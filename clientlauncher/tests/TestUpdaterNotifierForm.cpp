// The update window: rows and counts, the end of the update, the walk over failures, the log.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "KvTestSupport.hpp"
#include "services/KvFiles.hpp"
#include "clientlauncher/uUpdaterNotifierForm.hpp"

using namespace kv;

// The test drives the form directly, as TFetchView would on the GUI thread: four files are
// expected, three rows are added, and two of them fail.
TEST(UpdaterNotifierForm, RowsCountsTheEndAndTheNextFailure) {
    TUpdaterNotifierForm form(4, "servidor");
    form.show();
    EXPECT_EQ(form.windowTitle(), "Atualização de arquivos do servidor");
    EXPECT_EQ(form.ProgressText(), "0 de 4");
    form.AddRow("pacotes/a.so");
    EXPECT_EQ(form.Rows()->topLevelItem(0)->text(1), "Transferindo arquivo...");
    // 50 of 200 bytes is 50*100/200 = 25, hence "25%".
    form.RowProgress(50, 200);
    EXPECT_EQ(form.Rows()->topLevelItem(0)->text(1), "Transferindo arquivo... 25%");
    form.RowFailed("Erro ao atualizar arquivo a.so. falhou");
    form.AddRow("pacotes/b.so");
    form.RowDone(2, 7);
    form.AddRow("pacotes/c.so");
    form.RowFailed("Erro ao atualizar arquivo c.so. falhou");
    // Each RowDone or RowFailed shows the row count, so three rows read "3 de 4" whether they
    // failed or not.
    EXPECT_EQ(form.ProgressText(), "3 de 4");
    EXPECT_EQ(form.ErrorCount(), 2);
    EXPECT_EQ(form.Rows()->topLevelItem(1)->text(1), "Atualizado para versão: 2.7");
    EXPECT_EQ(form.ButtonText(), "Cancelar");
    // Before Finish the next-failure link stays hidden even with two failures.
    EXPECT_FALSE(form.NextFailureShown());
    // Enter during the update does not cancel it.
    QTest::keyClick(form.Rows(), Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.Cancelled());
    form.Finish();
    EXPECT_EQ(form.ButtonText(), "Continuar >>");
    // It is shown now because two rows failed, more than one.
    EXPECT_TRUE(form.NextFailureShown());
    std::vector<int> walk;
    for (int i = 0; i < 3; ++i) {
        form.GoToNextFailure();
        walk.push_back(form.Rows()->indexOfTopLevelItem(form.Rows()->currentItem()));
    }
    // The walk starts at row 0, passes row 1, which succeeded, to row 2, then wraps back to row 0.
    EXPECT_EQ(walk, (std::vector<int>{0, 2, 0}));
    // After Finish the button is the default, so Return accepts the dialog.
    QTest::keyClick(&form, Qt::Key_Return);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.Cancelled());

    test::TTempDir dir;
    form.WriteLog((dir / "log.txt").string());
    std::string log = ReadFile((dir / "log.txt").string());
    // rfind at position 0 checks that the log starts with the header line.
    EXPECT_EQ(log.rfind("Host: servidor  Data/Hora: ", 0), 0u) << log;
    EXPECT_NE(log.find("\n*pacotes/a.so: Erro ao atualizar arquivo a.so. falhou\npacotes/b.so: Atualizado para versão: "
                       "2.7\n*pacotes/c.so: Erro ao atualizar arquivo c.so. falhou\n"),
              std::string::npos)
        << log;
}

TEST(UpdaterNotifierForm, CancelStopsTheUpdateAndEscapeLetsItFinish) {
    {
        TUpdaterNotifierForm form(3, "servidor");
        form.show();
        // Escape calls reject(), which accepts, so the update is not cancelled.
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_FALSE(form.Cancelled());
    }
    {
        TUpdaterNotifierForm form(3, "servidor");
        form.show();
        // This relies on the last push-button child being fButton, which is created after
        // fSaveLog.
        QTest::mouseClick(form.findChildren<QPushButton*>().back(), Qt::LeftButton);
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_TRUE(form.Cancelled());
    }
}

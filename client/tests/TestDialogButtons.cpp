// A dialog's closing buttons: accepting runs the dialog's own step first, once; leaving by
// Cancelar or Escape runs nothing.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/DialogButtons.hpp"

namespace {

// Each case builds a fresh dialog and runs its own modal exec loop, so one way of closing never
// leaves state behind for the next.
TEST(DialogButtons, AcceptRunsTheDialogsStepOnceAndLeavingRunsNothing) {
    enum class TWay { ClickAccept, EnterKey, ClickCancel, EscapeKey };
    const struct {
        TWay Way;
        int Result;
        int Applied;
    } cases[] = {{TWay::ClickAccept, QDialog::Accepted, 1},
                 {TWay::EnterKey, QDialog::Accepted, 1},
                 {TWay::ClickCancel, QDialog::Rejected, 0},
                 {TWay::EscapeKey, QDialog::Rejected, 0}};
    for (const auto& c : cases) {
        // Failures are tagged with the enum's index, e.g. 2 for ClickCancel.
        SCOPED_TRACE(int(c.Way));
        QDialog dialog;
        int applied = 0;
        // The callback counts how many times it runs, and its visibility check shows that it runs
        // while the dialog is still shown.
        auto* buttons = kv::NewDialogButtons(&dialog, QStringLiteral("Ok"), [&] {
            EXPECT_TRUE(dialog.isVisible());   // before the dialog closes
            ++applied;
        });
        (new QVBoxLayout(&dialog))->addWidget(buttons);
        // The zero-delay timer fires only after exec() has started its event loop, so the click or
        // key reaches a shown, modal dialog; sent before exec, nothing would close it and exec
        // would not return.
        QTimer::singleShot(0, &dialog, [&] {
            // Finds the box's button by its label and yields null when no button has that text.
            auto byText = [&](const char* Text) {
                for (auto* b : buttons->buttons())
                    if (b->text() == QLatin1String(Text)) return b;
                return static_cast<QAbstractButton*>(nullptr);
            };
            switch (c.Way) {
            case TWay::ClickAccept: QTest::mouseClick(byText("Ok"), Qt::LeftButton); break;
            case TWay::EnterKey: QTest::keyClick(&dialog, Qt::Key_Return); break;
            case TWay::ClickCancel: QTest::mouseClick(byText("Cancelar"), Qt::LeftButton); break;
            case TWay::EscapeKey: QTest::keyClick(&dialog, Qt::Key_Escape); break;
            }
        });
        // exec returns Accepted or Rejected depending on how the dialog was left, and applied must
        // then be 1 or 0.
        EXPECT_EQ(dialog.exec(), c.Result);
        EXPECT_EQ(applied, c.Applied);
    }
}

} // namespace

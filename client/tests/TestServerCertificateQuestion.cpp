// The question of a first contact, as the keyboard answers it: Enter and Escape decline wherever
// the focus is, only the trust button pressed trusts; the fingerprint is shown whole.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <utility>
#include <vector>

#include "trust/ServerCertificateQuestion.hpp"

namespace kv {
namespace {

const std::string kSha = "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9";

TEST(ServerCertificateQuestion, OnlyTheTrustButtonTrusts) {
    struct Case {
        const char* Name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> Keys;
        int Result;
    } cases[] = {
        {"Enter", {{Qt::Key_Return, Qt::NoModifier}}, QDialog::Rejected},
        {"Escape", {{Qt::Key_Escape, Qt::NoModifier}}, QDialog::Rejected},
        {"Enter on the trust button", {{Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Return, Qt::NoModifier}}, QDialog::Rejected},
        {"Space on the trust button", {{Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Space, Qt::NoModifier}}, QDialog::Accepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TServerCertificateQuestion question("loja:8211", kSha);
        question.show();
        question.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&question));
        QString shown = question.findChild<QLabel*>("fingerprint")->text();
        EXPECT_EQ(shown.remove('\n'), QString::fromStdString(kSha).remove(47, 1)) << shown.toStdString();
        for (auto [key, modifiers] : c.Keys) QTest::keyClick(question.focusWidget(), key, modifiers);
        EXPECT_FALSE(question.isVisible());
        EXPECT_EQ(question.result(), c.Result);
    }
}

} // namespace
} // namespace kv

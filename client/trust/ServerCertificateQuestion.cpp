/*
 * Builds the modal question shown on first contact with a server: an intro naming the server, the
 * SHA-256 fingerprint in a fixed-width, selectable label, an advice line, and the trust and cancel
 * buttons. AskToTrustServer creates one on the stack, runs it with exec and reports true only when
 * the dialog ends accepted, which only the trust button does.
 */
#include "ServerCertificateQuestion.hpp"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace kv {

namespace {

// "AB:CD:…" in two lines of sixteen bytes, easier to read out and compare.
QString Lines(const std::string& ASha256) {
    QString text = QString::fromStdString(ASha256);
    // The text is split only when it is longer than 48 characters, and the separator at the middle
    // is dropped. For 32 bytes as "AB:CD:…" the text is 95 characters, half is 48, left(47) holds
    // the first 16 bytes and mid(48) skips the colon at index 47, leaving the other 16.
    int half = (text.size() + 1) / 2;
    return text.size() > 48 ? text.left(half - 1) + "\n" + text.mid(half) : text;
}

} // namespace

TServerCertificateQuestion::TServerCertificateQuestion(const std::string& AServer, const std::string& ASha256,
                                                       QWidget* AParent)
    : QDialog(AParent) {
    setWindowTitle(QStringLiteral("Certificado do servidor"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Primeira conexão com o servidor %1.\n\nConfira com o administrador a impressão digital "
                       "(SHA-256) do certificado do servidor:")
            .arg(QString::fromStdString(AServer)),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* fingerprint = new QLabel(Lines(ASha256), this);
    fingerprint->setObjectName(QStringLiteral("fingerprint"));
    // A fixed-width font keeps the byte pairs in columns across both lines, and selection lets the
    // user copy the fingerprint to compare it.
    fingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    fingerprint->setAlignment(Qt::AlignCenter);
    fingerprint->setMargin(fontMetrics().height() / 2);
    layout->addWidget(fingerprint);
    auto* advice = new QLabel(QStringLiteral("Se for a mesma, confie no servidor; ela fica guardada e não será "
                                             "perguntada de novo. Se for diferente, cancele: outro computador pode "
                                             "estar se passando pelo servidor."),
                              this);
    advice->setWordWrap(true);
    layout->addWidget(advice);
    auto* buttons = new QDialogButtonBox(this);
    // Enter never trusts, wherever the focus is: the safe answer is the default and has the focus.
    auto* trust = buttons->addButton(QStringLiteral("&Confiar neste servidor"), QDialogButtonBox::AcceptRole);
    trust->setAutoDefault(false);
    auto* cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setDefault(true);
    cancel->setFocus();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The intro is held at about 60 average characters wide, and the fixed size constraint sizes
    // the dialog to its layout, so the wrapped text sets the width and the user cannot resize it.
    int width = fontMetrics().averageCharWidth() * 60;
    intro->setMinimumWidth(width);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool AskToTrustServer(QWidget* AParent, const std::string& AServer, const std::string& ASha256) {
    TServerCertificateQuestion question(AServer, ASha256, AParent);
    // Escape and the window's close button reject the dialog, so they give false just as Cancelar
    // does.
    return question.exec() == QDialog::Accepted;
}

} // namespace kv

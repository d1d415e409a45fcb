/*
 * Builds pages that show a message in place of data. TBlockFrame stacks a 64-pixel image row, a
 * bold centred title and a wrapping info text in a vertical layout on the palette's Dark colour.
 * TErrorFrame reuses that layout: it swaps the icon and texts and appends a centred button that
 * copies the title and the info to the clipboard. SetMessage replaces only the info text.
 */
#include "forms/uBlockFrame.hpp"

#include <QApplication>
#include <QClipboard>
#include <QStyle>
#include <QVBoxLayout>

namespace kv {

namespace {

// The size is set in pixels rather than points.
QFont LabelFont(int APixels, bool ABold) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(APixels);
    f.setBold(ABold);
    return f;
}

} // namespace

TBlockFrame::TBlockFrame(QWidget* AOwner)
    : TPaginaFrame(AOwner), ImgBlock(new QLabel(this)), lbTitle(new QLabel(QStringLiteral("Title"), this)),
      lbInfo(new QLabel(QStringLiteral("Info"), this)) {
    setObjectName(QStringLiteral("BlockFrame"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Dark));
    setPalette(pal);
    // Without autoFillBackground the Window colour set above would not be painted behind the
    // labels.
    setAutoFillBackground(true);

    ImgBlock->setObjectName(QStringLiteral("ImgBlock"));
    ImgBlock->setFixedHeight(64);
    ImgBlock->setAlignment(Qt::AlignCenter);
    // A 48-pixel icon, centred in the 64-pixel-high row.
    ImgBlock->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));

    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    lbTitle->setFont(LabelFont(16, true));
    lbTitle->setAlignment(Qt::AlignCenter);
    lbTitle->setStyleSheet(QStringLiteral("color: white"));
    // The texts can be selected, so the message can also be copied by hand.
    lbTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);

    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbInfo->setFont(LabelFont(13, false));
    lbInfo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbInfo->setWordWrap(true);
    lbInfo->setStyleSheet(QStringLiteral("color: #e0e0e0"));
    lbInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(ImgBlock);
    lay->addWidget(lbTitle);
    lay->addWidget(lbInfo, 1);
}

TErrorFrame::TErrorFrame(QWidget* AOwner)
    : TBlockFrame(AOwner), btCopy(new QPushButton(QStringLiteral("&Copiar detalhes"), this)) {
    setObjectName(QStringLiteral("ErrorFrame"));
    ImgBlock->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    lbTitle->setText(QStringLiteral("Ops! Um erro inesperado aconteceu."));
    lbInfo->setText(QStringLiteral("Erro"));
    btCopy->setObjectName(QStringLiteral("btCopy"));
    // layout() is the QVBoxLayout made by the TBlockFrame constructor, which is why the cast
    // holds. The button lands below the info label.
    static_cast<QVBoxLayout*>(layout())->addWidget(btCopy, 0, Qt::AlignHCenter);
    connect(btCopy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(lbTitle->text() + '\n' + lbInfo->text()); });
}

void TErrorFrame::SetMessage(const std::string& AText) { lbInfo->setText(QString::fromStdString(AText)); }

} // namespace kv

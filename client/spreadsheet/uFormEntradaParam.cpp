/*
 * Builds a form with one value frame per sheet parameter, in the sheet's order, under a two-column
 * header whose first section sets the label width of every frame. The constructor creates the
 * frames through CreateFrameParam and fills each one from its parameter. Ajustar keeps the header
 * and the frames' labels in step whenever the header or the window is resized. On Ok, accept
 * checks every frame first and only then writes the values back by position.
 */
#include "spreadsheet/uFormEntradaParam.hpp"

#include <QHeaderView>
#include <QMessageBox>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "spreadsheet/ClassesPlanilha.hpp"
#include "spreadsheet/uFrameParam.hpp"
#include "widgets/DialogButtons.hpp"

namespace kv {

TFormEntradaParam::TFormEntradaParam(TPlanilha& APlanilha, QWidget* AParent) : QDialog(AParent), fPlanilha(APlanilha) {
    setWindowTitle(tr("Entrada de parâmetros"));
    auto* lay = new QVBoxLayout(this);
    fHeader = new QHeaderView(Qt::Horizontal, this);
    auto* headModel = new QStandardItemModel(0, 2, fHeader);
    headModel->setHorizontalHeaderLabels({tr("Nome"), tr("Valor")});
    fHeader->setModel(headModel);
    fHeader->resizeSection(0, 160);
    fHeader->resizeSection(1, 300);
    fHeader->setSectionsClickable(false);
    fHeader->setFixedHeight(fHeader->sizeHint().height());
    lay->addWidget(fHeader);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* box = new QWidget(scroll);
    auto* boxLay = new QVBoxLayout(box);
    boxLay->setContentsMargins(0, 0, 0, 0);
    boxLay->setSpacing(0);
    int n = 0;
    for (const auto& p : APlanilha.Parametros()) {
        TFrameParam* f = CreateFrameParam(p->Tipo, box);
        // Frames are named frame1, frame2, … in parameter order.
        f->setObjectName(QStringLiteral("frame%1").arg(++n));
        f->setValor(p->Valor);
        f->setRotulo(p->Rotulo);
        // Only object frames need the class and the sheet's function handler, for their lookup
        // button.
        if (auto* o = dynamic_cast<TFrameParamObjeto*>(f)) {
            o->Classe = p->Classe;
            o->OnFuncMethod = APlanilha.OnFuncMethod;
        }
        boxLay->addWidget(f);
        fFrames.push_back(f);
    }
    boxLay->addStretch();
    scroll->setWidget(box);
    lay->addWidget(scroll, 1);
    lay->addWidget(NewDialogButtons(this, tr("Ok")));
    // Dragging the first header section resizes the label column of every frame.
    connect(fHeader, &QHeaderView::sectionResized, this, &TFormEntradaParam::Ajustar);
    resize(480, 320);
    Ajustar();
}

void TFormEntradaParam::resizeEvent(QResizeEvent* AEvent) {
    QDialog::resizeEvent(AEvent);
    Ajustar();
}

void TFormEntradaParam::Ajustar() {
    const int first = fHeader->sectionSize(0);
    // resizeSection below would emit sectionResized again and re-enter Ajustar; the blocker stops
    // that loop.
    const QSignalBlocker block(fHeader);
    // The value section takes the rest of the width, e.g. width 480 with a 160 label section gives
    // 320; frame labels get 159.
    fHeader->resizeSection(1, std::max(0, width() - first));
    for (TFrameParam* f : fFrames) f->SetLabelWidth(std::max(0, first - 1));
}

void TFormEntradaParam::accept() {
    // Every frame is validated before any value is written, so either all values are copied or
    // none are.
    for (TFrameParam* f : fFrames)
        if (const QString erro = f->Invalido(); !erro.isEmpty()) {
            QMessageBox::critical(this, windowTitle(), erro);
            return;
        }
    auto& params = fPlanilha.Parametros();
    // Frame i belongs to parameter i, as built in the constructor.
    for (size_t i = 0; i < fFrames.size(); ++i) params[i]->Valor = fFrames[i]->getValor();
    QDialog::accept();
}

} // namespace kv

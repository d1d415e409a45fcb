/*
 * Provides the row widget used to enter one parameter value: a fixed-height strip with a label
 * panel on the left and an editor panel on the right. Subclasses put a line edit, and for objects
 * a lookup button, into the right panel and implement getValor/setValor. TFrameParamData also
 * overrides Invalido to refuse text that is not a date. CreateFrameParam picks the subclass from
 * the parameter type.
 */
#include "spreadsheet/uFrameParam.hpp"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace kv {

namespace {
// Every frame has the same height, so the rows line up under the entry form's header.
constexpr int kFrameHeight = 29;
const QString kDateFormat = QStringLiteral("dd/MM/yyyy");
} // namespace

TFrameParam::TFrameParam(QWidget* AParent) : QWidget(AParent) {
    setFixedHeight(kFrameHeight);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    fPnl1 = new QWidget(this);
    fPnl2 = new QWidget(this);
    auto* l1 = new QHBoxLayout(fPnl1);
    l1->setContentsMargins(4, 0, 4, 0);
    fLabel = new QLabel(fPnl1);
    l1->addWidget(fLabel);
    auto* l2 = new QHBoxLayout(fPnl2);
    l2->setContentsMargins(2, 2, 2, 2);
    l2->setSpacing(2);
    lay->addWidget(fPnl1);
    // The editor panel takes all width left after the label panel, whose width is fixed by
    // SetLabelWidth.
    lay->addWidget(fPnl2, 1);
}

void TFrameParam::setRotulo(const std::string& ARotulo) { fLabel->setText(QString::fromStdString(ARotulo)); }

void TFrameParam::SetLabelWidth(int AWidth) { fPnl1->setFixedWidth(AWidth); }

// The edit is parented to the right panel; the base constructor has already given that panel its
// layout.
TFrameParamTexto::TFrameParamTexto(QWidget* AParent, bool ARightAligned) : TFrameParam(AParent), fEdit(new QLineEdit(pnl2())) {
    if (ARightAligned) fEdit->setAlignment(Qt::AlignRight);
    pnl2()->layout()->addWidget(fEdit);
}

std::string TFrameParamTexto::getValor() const { return fEdit->text().toStdString(); }
void TFrameParamTexto::setValor(const std::string& AValor) { fEdit->setText(QString::fromStdString(AValor)); }

TFrameParamData::TFrameParamData(QWidget* AParent) : TFrameParam(AParent), fEdit(new QLineEdit(pnl2())) {
    fEdit->setPlaceholderText(QObject::tr("dd/mm/aaaa"));
    // Ten characters fit exactly the dd/MM/yyyy form.
    fEdit->setMaxLength(10);
    pnl2()->layout()->addWidget(fEdit);
}

std::string TFrameParamData::getValor() const { return fEdit->text().trimmed().toStdString(); }
void TFrameParamData::setValor(const std::string& AValor) { fEdit->setText(QString::fromStdString(AValor)); }

QString TFrameParamData::Invalido() const {
    const QString t = fEdit->text().trimmed();
    // Empty text is accepted; otherwise the text must parse in dd/MM/yyyy and be a real calendar
    // date, so day 31 in a 30-day month is refused.
    if (t.isEmpty() || QDate::fromString(t, kDateFormat).isValid()) return {};
    return QObject::tr("Data inválida: %1").arg(t);
}

TFrameParamObjeto::TFrameParamObjeto(QWidget* AParent) : TFrameParamTexto(AParent, true), fLookup(new QToolButton(pnl2())) {
    // Only digits can be typed; an empty value also matches.
    fEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), fEdit));
    fLookup->setText("...");
    pnl2()->layout()->addWidget(fLookup);
    connect(fLookup, &QToolButton::clicked, this, &TFrameParamObjeto::Selecionar);
}

void TFrameParamObjeto::Selecionar() {
    if (!OnFuncMethod) return;
    std::string valor;
    // The one argument is the class name wrapped in double quotes; whatever the handler leaves in
    // valor replaces the text, including an empty string.
    OnFuncMethod(nullptr, "SELECIONAR", {"\"" + Classe + "\""}, valor);
    setValor(valor);
}

TFrameParam* CreateFrameParam(TTipoParametro ATipo, QWidget* AParent) {
    switch (ATipo) {
    case TTipoParametro::tpTexto: return new TFrameParamTexto(AParent);
    case TTipoParametro::tpNumero:
    case TTipoParametro::tpMoeda: return new TFrameParamTexto(AParent, true);
    case TTipoParametro::tpData: return new TFrameParamData(AParent);
    case TTipoParametro::tpObjeto: return new TFrameParamObjeto(AParent);
    }
    // A type value outside the cases above gets a plain text frame.
    return new TFrameParamTexto(AParent);
}

} // namespace kv

/*
 * Edits the user's report options in a modal dialog. The constructor loads the report settings
 * from the given settings file into fSettings and fills the widgets from them. Apply copies the
 * widgets back into fSettings, writes them to the same file and saves it. Until Apply reads it,
 * the chosen line colour exists only on its button, as the "tcolor" property set by ShowColor.
 * Margins are kept in range twice: once when the user leaves an edit and again in Apply.
 */
#include "reports/uEstiloRelForm.hpp"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/IniFile.hpp"
#include "widgets/DialogButtons.hpp"

namespace kv {

namespace {

// Unpacks a 0x00BBGGRR value with red in the low byte: 0x00123456 gives red 0x56, green 0x34 and
// blue 0x12.
QColor FromTColor(int32_t AValue) { return QColor(AValue & 0xff, (AValue >> 8) & 0xff, (AValue >> 16) & 0xff); }
// The inverse of FromTColor, with alpha dropped: red 0x56, green 0x34 and blue 0x12 give back
// 0x00123456.
int32_t ToTColor(const QColor& AColor) { return AColor.red() | (AColor.green() << 8) | (AColor.blue() << 16); }

// Paints a swatch icon of the colour and stores the raw value on the button, where both the colour
// dialog and Apply read it back.
void ShowColor(QPushButton* AButton, int32_t AValue) {
    QPixmap swatch(32, 14);
    swatch.fill(FromTColor(AValue));
    AButton->setIcon(QIcon(swatch));
    AButton->setProperty("tcolor", AValue);
}

} // namespace

TEstiloRelForm::TEstiloRelForm(TIniFile& AIniFile, QWidget* AParent)
    : QDialog(AParent), fIni(AIniFile), fSettings(TReportSettings::Load(AIniFile)) {
    setWindowTitle(QStringLiteral("Opções de relatório"));
    setObjectName(QStringLiteral("EstiloRelForm"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    fStyle = new QComboBox(this);
    const char* names[] = {"Azul", "Laranja", "Bordô", "Verde", "Preto"};
    for (int i = 0; i < 5; ++i) {
        QPixmap swatch(14, 14);
        swatch.fill(FromTColor(StyleColors[i]));
        fStyle->addItem(QIcon(swatch), QString::fromUtf8(names[i]));
    }
    // A stored style outside the five items, such as 7 or -1, selects the nearest end (Preto or
    // Azul), so the box never starts empty.
    fStyle->setCurrentIndex(std::clamp(fSettings.Style, 0, 4));
    form->addRow(QStringLiteral("&Estilo:"), fStyle);
    fLineColor = new QPushButton(QStringLiteral("Cor das &linhas..."), this);
    ShowColor(fLineColor, fSettings.LineColor);
    connect(fLineColor, &QPushButton::clicked, this, [this] {
        // The dialog opens on the colour last shown. A cancelled dialog returns an invalid colour,
        // so the button keeps its previous value.
        const QColor c = QColorDialog::getColor(FromTColor(fLineColor->property("tcolor").toInt()), this);
        if (c.isValid()) ShowColor(fLineColor, ToTColor(c));
    });
    form->addRow(QStringLiteral("Linhas:"), fLineColor);
    lay->addLayout(form);

    // Captures lay by reference, so it may only be called while the constructor runs. Each box is
    // appended below the form in call order.
    const auto check = [&](const char* AText, bool AValue) {
        auto* c = new QCheckBox(QString::fromUtf8(AText), this);
        c->setChecked(AValue);
        lay->addWidget(c);
        return c;
    };
    fAlternate = check("Cores al&ternadas nas linhas", fSettings.AlternateColor);
    fHorz = check("Linhas de grade &horizontais", fSettings.HorzGridLines);
    fVert = check("Linhas de grade &verticais", fSettings.VertGridLines);
    fDataNames = check("&Nomes amigáveis para o período", fSettings.UseDataNames);
    fAssinaturas = check("Exibir a&ssinaturas", fSettings.ShowAssinaturas);
    fAutoLoad = check("Atuali&zar ao mudar o período", fSettings.AutoLoad);
    fFrenteVerso = check("Impressão &frente e verso", fSettings.FrenteVerso);
    fSemAvisos = check("Não &informar avisos", fSettings.SuprimirAvisos);

    auto* margins = new QGroupBox(QStringLiteral("Margens (mm)"), this);
    auto* mform = new QFormLayout(margins);
    const char* sides[] = {"Es&querda:", "&Direita:", "S&uperior:", "Inferi&or:"};
    const int values[] = {fSettings.LeftMargin, fSettings.RightMargin, fSettings.TopMargin, fSettings.BottomMargin};
    for (int i = 0; i < 4; ++i) {
        fMargins[i] = new QLineEdit(QString::number(values[i]), margins);
        fMargins[i]->setObjectName(QStringLiteral("edMargem%1").arg(i));
        // The validator accepts any integer of up to three digits, so out-of-range values can be
        // typed. The editingFinished handler below pulls them back in.
        fMargins[i]->setValidator(new QIntValidator(-999, 999, fMargins[i]));
        QLineEdit* edit = fMargins[i];
        // A margin outside 0..25 becomes the nearest limit as soon as the user leaves the edit.
        connect(edit, &QLineEdit::editingFinished, edit,
                [edit] { edit->setText(QString::number(TReportSettings::ClampMargin(edit->text().toInt()))); });
        mform->addRow(QString::fromUtf8(sides[i]), edit);
    }
    auto* restore = new QPushButton(QStringLiteral("&Restaurar padrões"), margins);
    restore->setObjectName(QStringLiteral("btRestaurar"));
    connect(restore, &QPushButton::clicked, this, [this] { RestoreDefaultMargins(); });
    mform->addRow(restore);
    lay->addWidget(margins);

    auto* buttons = NewDialogButtons(this, QStringLiteral("&Aplicar"), [this] { Apply(); });
    buttons->buttons().front()->setObjectName(QStringLiteral("btAplicar"));   // the accept role comes first
    lay->addWidget(buttons);
}

void TEstiloRelForm::RestoreDefaultMargins() {
    // Only the edits change here; nothing reaches the file until Apply.
    for (QLineEdit* e : fMargins) e->setText(QString::number(TReportSettings::DefaultMargin));
}

void TEstiloRelForm::Apply() {
    fSettings.Style = fStyle->currentIndex();
    fSettings.LineColor = fLineColor->property("tcolor").toInt();
    fSettings.AlternateColor = fAlternate->isChecked();
    fSettings.HorzGridLines = fHorz->isChecked();
    fSettings.VertGridLines = fVert->isChecked();
    fSettings.UseDataNames = fDataNames->isChecked();
    fSettings.ShowAssinaturas = fAssinaturas->isChecked();
    fSettings.AutoLoad = fAutoLoad->isChecked();
    fSettings.FrenteVerso = fFrenteVerso->isChecked();
    fSettings.SuprimirAvisos = fSemAvisos->isChecked();
    int* margins[] = {&fSettings.LeftMargin, &fSettings.RightMargin, &fSettings.TopMargin, &fSettings.BottomMargin};
    // Clamped again because an edit's text can change without editingFinished, for instance
    // through MarginEdit or RestoreDefaultMargins. Only this step decides what is stored.
    for (int i = 0; i < 4; ++i) *margins[i] = TReportSettings::ClampMargin(fMargins[i]->text().toInt());
    // Store must run before UpdateFile so that the saved file holds the new values.
    fSettings.Store(fIni);
    fIni.UpdateFile();
}

bool TEstiloRelForm::Execute(TIniFile& AIniFile, QWidget* AParent) {
    // The dialog lives on the stack and is destroyed on return. The result is true only when it
    // closed as accepted.
    TEstiloRelForm form(AIniFile, AParent);
    return form.exec() == QDialog::Accepted;
}

} // namespace kv

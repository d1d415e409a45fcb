#pragma once
// "Opções de relatório": the user's report style (colour scheme, grid lines, alternating rows,
// line colour, margins, period names, signatures, warnings, double-sided printing) kept in the
// settings file's report section. GUI thread only.
#include <QDialog>

#include "reports/ReportSettings.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kv {

class TEstiloRelForm : public QDialog {
public:
    explicit TEstiloRelForm(TIniFile& AIniFile, QWidget* AParent = nullptr);
    // Shows the dialog over AIniFile; true when the user applied (the file is then saved).
    static bool Execute(TIniFile& AIniFile, QWidget* AParent = nullptr);

    // The style colours by index: Azul, Laranja, Bordô, Verde, Preto (0x00BBGGRR).
    static constexpr int32_t StyleColors[] = {8388608, 33023, 128, 8421376, 0};

    // "Aplicar": writes every value to the file and saves it.
    void Apply();
    void RestoreDefaultMargins();
    QLineEdit* MarginEdit(int AIndex) const { return fMargins[AIndex]; }

private:
    TIniFile& fIni;
    TReportSettings fSettings;
    QComboBox* fStyle;
    QCheckBox *fAlternate, *fHorz, *fVert, *fDataNames, *fAssinaturas, *fAutoLoad, *fFrenteVerso, *fSemAvisos;
    QPushButton* fLineColor;
    QLineEdit* fMargins[4];
};

} // namespace kv

#pragma once
// "Configurações": a sheet's size (rows, columns) and paper (size, orientation, margins in mm).
// "Aplicar" and "Ok" call the apply procedure; the owner reads the edits. GUI thread only.
#include <QDialog>
#include <functional>

class QComboBox;
class QLineEdit;
class QButtonGroup;

namespace kv {

class TFormConfig : public QDialog {
public:
    TFormConfig(QWidget* AOwner, std::function<void()> AOnApply);

    QLineEdit *eNumCols, *eNumLinhas, *eLarg, *eAlt, *eEsq, *eDir, *eSup, *eInf;
    QComboBox* cbTam;
    // 0 "Retrato", 1 "Paisagem".
    int Orientacao() const;
    void SetOrientacao(int AValue);
    void Aplicar();

private:
    std::function<void()> fOnApply;
    QButtonGroup* rgOrient;
};

} // namespace kv

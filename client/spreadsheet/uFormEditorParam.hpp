#pragma once
// "Parâmetro": one parameter's name, label, type, class (for references) and default value.
// "Ok" is refused while the name is taken by another parameter; "Cancelar" always closes.
// GUI thread only.
#include <QDialog>
#include <functional>

#include "spreadsheet/ClassesPlanilha.hpp"

class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace kv {

class TFrameParam;

class TFormEditorParam : public QDialog {
public:
    // ANomeOcupado tells whether a name is taken by another parameter.
    TFormEditorParam(const std::vector<std::string>& AClasses, std::function<bool(const std::string&)> ANomeOcupado,
                     QWidget* AParent = nullptr);

    // Fills the editor from a parameter / copies the editor into one.
    void Carregar(const TParametro& AParametro);
    void Salvar(TParametro& AParametro) const;

    TFrameParam* Frame() const { return fFrame; }
    QLineEdit* Edit1() const { return fEdit1; }
    QLineEdit* Edit2() const { return fEdit2; }
    QComboBox* ComboBox1() const { return fComboBox1; }
    QComboBox* ComboBox2() const { return fComboBox2; }
    QWidget* Panel1() const { return fPanel1; }

    void accept() override;

private:
    void TipoAlterado();
    void ClasseAlterada();

    std::function<bool(const std::string&)> fNomeOcupado;
    QLineEdit *fEdit1, *fEdit2;
    QComboBox *fComboBox1, *fComboBox2;
    QWidget* fPanel1;
    QVBoxLayout* fFrameArea;
    TFrameParam* fFrame = nullptr;
};

} // namespace kv

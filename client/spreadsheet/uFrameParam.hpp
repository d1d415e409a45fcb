#pragma once
// One parameter's value in a row: its label on the left, an editor for its type on the right.
// CreateFrameParam is the one mapping from a parameter type to its frame. GUI thread only.
#include <QWidget>
#include <string>

#include "spreadsheet/PlanilhaTypes.hpp"

class QLabel;
class QLineEdit;
class QToolButton;

namespace kv {

class TFrameParam : public QWidget {
public:
    explicit TFrameParam(QWidget* AParent);

    virtual std::string getValor() const = 0;
    virtual void setValor(const std::string& AValor) = 0;
    void setRotulo(const std::string& ARotulo);
    // Empty when the value may be used; else why not.
    virtual QString Invalido() const { return {}; }
    void SetLabelWidth(int AWidth);

protected:
    QWidget* pnl2() const { return fPnl2; }

private:
    QWidget* fPnl1;
    QWidget* fPnl2;
    QLabel* fLabel;
};

// Text, number and money: a line edit (numbers right-aligned).
class TFrameParamTexto : public TFrameParam {
public:
    TFrameParamTexto(QWidget* AParent, bool ARightAligned = false);
    std::string getValor() const override;
    void setValor(const std::string& AValor) override;
    QLineEdit* Edit() const { return fEdit; }

protected:
    QLineEdit* fEdit;
};

// A date typed as dd/mm/aaaa; a text that is no date stays as typed and is refused, never
// replaced by another date.
class TFrameParamData : public TFrameParam {
public:
    explicit TFrameParamData(QWidget* AParent);
    std::string getValor() const override;
    void setValor(const std::string& AValor) override;
    QString Invalido() const override;
    QLineEdit* Edit() const { return fEdit; }

private:
    QLineEdit* fEdit;
};

// The key of an object of Classe: digits, and a lookup that asks the sheet's function
// handler for "SELECIONAR" with the class name.
class TFrameParamObjeto : public TFrameParamTexto {
public:
    explicit TFrameParamObjeto(QWidget* AParent);
    TOnFuncMethod OnFuncMethod;
    std::string Classe;
    QToolButton* LookupButton() const { return fLookup; }
    void Selecionar();

private:
    QToolButton* fLookup;
};

// The frame is owned by AParent.
TFrameParam* CreateFrameParam(TTipoParametro ATipo, QWidget* AParent);

} // namespace kv

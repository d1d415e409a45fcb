#pragma once
// "Parâmetros": the author's list of a sheet's parameters with "Novo", "Excluir" and "Editar".
// The form holds the parameters while it is open (the sheet hands them over and takes them back
// in the rows' order), so a deleted parameter is released exactly once. Names stay unique.
// GUI thread only.
#include <QDialog>
#include <memory>
#include <vector>

#include "spreadsheet/ClassesPlanilha.hpp"

class QTreeWidget;
class QTreeWidgetItem;

namespace kv {

class TFormListParam : public QDialog {
public:
    explicit TFormListParam(QWidget* AParent = nullptr);

    std::vector<std::string> Classes;
    // Takes the parameters over, one row each, in order.
    void SetParametros(std::vector<std::unique_ptr<TParametro>> AParametros);
    // Gives the parameters back in the rows' order.
    std::vector<std::unique_ptr<TParametro>> TakeParametros();

    QTreeWidget* ListView1() const { return fList; }
    void Novo();
    void Editar();
    void Excluir();

private:
    void AddRow(std::unique_ptr<TParametro> AParametro);
    static void ShowRow(QTreeWidgetItem* AItem, const TParametro& AParametro);
    TParametro* RowParametro(QTreeWidgetItem* AItem) const;
    bool NomeOcupado(const std::string& ANome, const TParametro* AExceto) const;

    QTreeWidget* fList;
    std::vector<std::unique_ptr<TParametro>> fParametros; // same order as the rows
};

} // namespace kv

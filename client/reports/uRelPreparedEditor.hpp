#pragma once
// The editor of a composite report ("book"): its title and number, the list of reports it
// holds, in order, each with its configuration edited in a property grid built from the
// configuration's annotations (label, editor kind, choices, a class the host picks through
// OnEditButtonClick). TConfVisualRelPrep is the "Relatório composto" dialog around it.
// GUI thread only.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "entities/ReportClasses.hpp"

class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTableWidget;

namespace kv {

class TRelPreparedEditor : public QWidget {
public:
    explicit TRelPreparedEditor(QWidget* AParent = nullptr);

    // The book edited; not owned.
    TPreparedReportTemplate* Template() const { return fTemplate; }
    void SetTemplate(TPreparedReportTemplate* AValue);
    // The reports the user may add, by their titles.
    void SetReportList(const std::vector<TCustomParamReportClass>& AClasses);
    // Picks the value of a property that names a class: receives the current text, returns the new one.
    std::function<void(QObject* ASender, TDataObjectClass AClass, std::string& ATexto)> OnEditButtonClick;

    // "Adicionar": a new configuration of the chosen class at the end, selected. Fails with
    // "Template não atribuída" without a book.
    void Adicionar();
    void Excluir();
    void Subir() { Move(-1); }
    void Descer() { Move(+1); }
    // Stores a text typed for a property row of the selected configuration, by the property's type.
    void SetPropertyText(int ARow, const QString& AText);

    QComboBox* ReportChoice() const { return fChoice; }
    QListWidget* ItemList() const { return fItems; }
    QTableWidget* PropertyGrid() const { return fProps; }
    QLineEdit* TitleEdit() const { return fTitle; }
    QSpinBox* NumberEdit() const { return fNumber; }

private:
    void RefreshItems(int ASelect);
    void ShowProperties();
    void Move(int ADelta);
    void MoveItem(int AFrom, int ATo);
    TCustomParamReport* Current() const;

    TPreparedReportTemplate* fTemplate = nullptr;
    std::vector<TCustomParamReportClass> fClasses;
    std::vector<const TRttiProperty*> fShown;
    QComboBox* fChoice;
    QListWidget* fItems;
    QTableWidget* fProps;
    QLineEdit* fTitle;
    QSpinBox* fNumber;
};

class TConfVisualRelPrep : public QDialog {
public:
    explicit TConfVisualRelPrep(QWidget* AParent = nullptr);
    TRelPreparedEditor* Editor() const { return fEditor; }

private:
    TRelPreparedEditor* fEditor;
};

} // namespace kv

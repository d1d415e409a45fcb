#pragma once
// "Exportação de relatório": the user picks the format a report is exported to, in the order of
// the report frame's export indexes. GUI thread only.
#include <QDialog>

class QLabel;
class QListWidget;

namespace kv {

class TExportSelector : public QDialog {
public:
    explicit TExportSelector(QWidget* AParent = nullptr);
    // The chosen index, or -1 when the user cancelled.
    static int Execute(QWidget* AParent = nullptr);
    int Selected() const;
    // "Avançar>>": with nothing chosen the dialog stays and says "Selecione uma opção".
    void Advance();
    QListWidget* List() const { return fList; }
    QLabel* Message() const { return fMessage; }

private:
    QListWidget* fList;
    QLabel* fMessage;
};

} // namespace kv

#pragma once
// A window listing the records of one class of the module: a search box over the shown columns
// and a table, filled from the server when the window is activated. "Novo" (Ins) and "Editar"
// (Enter, double click) open the class's editor, registered by name; the list is read again
// after a save.
#include <QDialog>
#include <string>
#include <vector>

#include "proxy/KvClientClasses.hpp"

class QLabel;
class QLineEdit;
class QTableWidget;

namespace kv {

struct TListaColuna {
    std::string Titulo;
    std::string Propriedade;   // a property path of the class ("Estado.Sigla")
};

class TListaCadastroForm : public QDialog, public IKvActiveControl, public IKvPersistentControl {
public:
    TListaCadastroForm(QWidget* AParent, std::string ATitulo, TDataObjectClass AClass, std::vector<TListaColuna> AColunas,
                       std::string AEditor);

    void SetActive(bool AValue) override;
    void SetAdapter(TClientAdapter* AAdapter) override { fAdapter = AAdapter; }
    void SetLocalAdapter(TClientAdapter* AAdapter) override { fAdapter = AAdapter; }
    void Store(TIniFile& AIniFile) override;
    void Load(const TIniFile& AIniFile) override;

    QTableWidget* Table() const { return fTable; }
    QLineEdit* Search() const { return fSearch; }
    // Opens the editor on the record of that key (a new record for -1); true when it saved.
    bool OpenEditor(int AKey);

private:
    void Fill(const TDataObjectArray& AList);
    void ApplyFilter();
    std::string SettingsSection() const;
    int CurrentKey() const;

    TClientAdapter* fAdapter = nullptr;
    TDataObjectClass fClass;
    std::vector<TListaColuna> fColunas;
    std::string fEditor;
    TIniFile* fIniFile = nullptr;
    QLineEdit* fSearch;
    QTableWidget* fTable;
    QLabel* fCount;
};

} // namespace kv

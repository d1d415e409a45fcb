#pragma once
// The child list of a data object on its form: one row per item of the object's own list, the
// chosen properties in columns, and buttons to add, remove, change and clear items through an
// editor form. Rows refer to the list's items, in the list's order; an edited item replaces the
// old one inside the list, which stays the only owner. GUI thread only.
#include <QWidget>
#include <map>

#include "controls/KvDataControl.hpp"

class QTreeWidget;
class QToolButton;
class QHBoxLayout;

namespace kv {

class TKvForm;

enum TKvListButton { BtAdd = 1, BtDelete = 2, BtEdit = 4, BtLimpar = 8 };

class TKvContainerList : public QWidget, public TKvDataControl, public IKvPersistentControl {
public:
    explicit TKvContainerList(QWidget* AParent = nullptr);

    TDataObjectClass DataClass = nullptr;   // the items' class; taken from the list when unset
    std::string EditorClass;                // registered name of the editor form
    bool AlternateColor = true;

    using TObjAccept = std::function<void(TKvContainerList*, TBaseDataObject*, bool&)>;
    TObjAccept OnBeforeDelete;
    TObjAccept OnValidate;
    std::function<void(TKvContainerList*, int, std::string&, const std::string&)> OnSetText;
    std::function<void(TKvContainerList*, std::unique_ptr<TBaseDataObject>&)> OnNew;
    std::function<void(TKvContainerList*, TObjectListBase*)> OnSetList;
    std::function<void(TKvContainerList*, TObjectListBase*)> OnGetList;
    std::function<void(TKvContainerList*, TKvForm*)> OnBeforeCreateEditor;
    std::function<void(TKvContainerList*, TKvForm*)> OnCreateEditor;
    // Adds or changes without an editor: the object by reference, the answer whether to go on.
    std::function<bool(TKvContainerList*, std::unique_ptr<TBaseDataObject>&)> OnCustomEditor;
    std::function<void(TKvContainerList*)> OnAfterAdd, OnAfterDelete, OnAfterEdit;
    std::function<void(TKvContainerList*, int)> OnCustomButtonClick;

    QTreeWidget* ListView() const { return fList; }
    void SetColumns(const QStringList& ACaptions);
    // Column 0 is the row caption. An index past the columns:
    // "<name> - Índice da coluna é maior que o total de colunas".
    void MapPropertyToColumn(const std::string& APropertyPath, int AColumnIndex);
    int GetColIndex(const QString& ACaption) const;
    void SetVisibleButtons(int AButtons);
    void SetReadOnly(bool AValue);
    bool ReadOnly() const { return fReadOnly; }
    QToolButton* AddButton(const QString& ACaption, int AButtonId);
    QToolButton* Button(TKvListButton AButton) const;

    int Count() const;
    TBaseDataObject* GetObject(int AIndex) const;
    TBaseDataObject* GetObjectById(int AId) const;
    TBaseDataObject* GetSelected() const;
    // Adds the object to the bound list and shows it as a row.
    void AddObject(std::unique_ptr<TBaseDataObject> AObject);
    void Add();
    void Edit();
    void Delete();
    void Clear();

    // The bound list while it has items; an empty value without rows.
    TValue GetValue() const override;
    // The list becomes the bound list (the control edits it in place) and is shown.
    void SetValue(const TValue& AValue) override;
    bool IsReadOnly() const override { return false; }
    void Store(TIniFile& AIniFile) override;
    void Load(const TIniFile& AIniFile) override;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void Refill();
    void UpdateRow(int ARow);
    void Changed();
    bool Confirm(const QString& AText, const QString& ATitle);
    std::unique_ptr<TKvForm> NewEditor();
    int RunEditor(TKvForm& AEditor, std::unique_ptr<TBaseDataObject> AObject);
    std::string Section() const;

    QTreeWidget* fList;
    QHBoxLayout* fButtons;
    QWidget* fButtonPanel;
    std::map<TKvListButton, QToolButton*> fStdButtons;
    std::vector<std::pair<std::string, int>> fColumnMap;
    TObjectListBase* fBound = nullptr;
    bool fReadOnly = false;
};

} // namespace kv

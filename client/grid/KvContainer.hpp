#pragma once
// The list control: the records of one data class in a read-only grid, searched, sorted and
// selected in place, with actions to add, edit, duplicate and delete them through the class's
// editor form and the adapter. Rows come from the server module a page at a time (the first
// rows show while the rest arrive); every change to a record goes through data objects. In
// return mode (inside a selection window) Enter and double click pick the current record.
// Delete removes the selected records, never a current row outside the selection.
// GUI thread only.
#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grid/GridRowsModel.hpp"
#include "grid/KvGridParts.hpp"
#include "proxy/KvClientClasses.hpp"

class QLabel;
class QMenu;
class QToolButton;

namespace kv {

class TKvForm;

enum TSPosition { TsAbove, TsBellow };

// How Locate compares texts: without regard to case and accents; a key that starts the text.
enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };

class TKvContainer : public QWidget, public IKvPersistentControl, public IKvActiveControl {
public:
    using TContainerNotifyEvent = std::function<void(TKvContainer*, std::unique_ptr<TBaseDataObject>& Obj)>;
    using TOnCreateEditor = std::function<void(TKvContainer*, TKvForm*)>;
    using TOnAcceptObject = std::function<void(TKvContainer*, std::unique_ptr<TBaseDataObject>& Obj, bool& Accept)>;
    using TNotifyEvent = std::function<void(TKvContainer*)>;

    explicit TKvContainer(QWidget* AParent = nullptr);
    ~TKvContainer() override;
    // The first list control inside a widget; none when there is none.
    static TKvContainer* Of(QWidget* AWidget);

    // ---- what is listed ----
    std::string DataClassName;          // qualified name of the data class
    TDataObjectClass Dataclass = nullptr;   // found from DataClassName when unset
    TKvGridProperties Properties;       // the columns; empty lists every plain column
    std::string EditorClass;            // registered name of the editor form
    std::string ProviderName;           // part of the settings key (GetStoreName)
    std::string TitleRel = "<Título do relatório>";
    int ColVer = 0;                     // a new value discards every stored layout
    bool AutoSort = false;              // sort by the search column when the layout is loaded
    unsigned LocateOptions = loCaseInsensitive;

    // ---- events ----
    TContainerNotifyEvent OnBeforeInsert, OnDuplicate, OnCreateDataObject;
    TOnCreateEditor OnCreateEditor, OnCloseEditor;
    TOnAcceptObject OnAcceptObject, OnSelectObject;
    // The condition of the rows (the server's condition language); a failure aborts activation.
    std::function<void(TKvContainer*, std::string& ACondition)> OnGetParams;
    TNotifyEvent OnChange, OnActive, OnBeforeDelete, OnRefreshData, OnDelete, OnBeforeEdit, OnCustomDelete,
        OnSetFocus;

    // ---- IKvActiveControl, IKvPersistentControl ----
    void SetActive(bool AValue) override;
    void SetAdapter(TClientAdapter* AValue) override;
    void SetLocalAdapter(TClientAdapter*) override {}
    TClientAdapter* GetAdapter() const { return fAdapter; }
    void Store(TIniFile& AIniFile) override;
    void Load(const TIniFile& AIniFile) override;
    bool IsActive() const { return fActive; }

    // ---- operations ----
    void Add();
    void Edit();
    void Delete();
    void Duplicate();
    void First();
    void Last();
    void Next();
    void Previous();
    // Reads the rows again; OnRefreshData follows.
    void RefreshData();
    // Selects (true) or deselects every shown row; the last row ends current.
    void Select(bool AValue);
    // The first row whose property equals the value (texts as LocateOptions say) becomes current
    // and selected. While rows are still arriving, the row is found once they are in.
    bool Locate(const std::string& APropertyName, const QVariant& AValue);
    // The keys of the selected rows, in selection order, without -1 and repeats.
    std::vector<TPrimaryKey> GetSelecteds() const;
    // The current row's key; -1 without rows.
    TPrimaryKey GetIdValue() const;
    // The keys of every shown row, in order.
    std::vector<TPrimaryKey> GetTodosIds() const;
    // The current row's object (the adapter's Get); none on any failure. The caller owns it.
    std::unique_ptr<TBaseDataObject> DataObject() const;
    // Opens the grid print window over the shown rows, titled TitleRel, modally.
    void Report();
    std::string GetStoreName() const;
    int Count() const { return fModel->rowCount(); }
    // Picks the current record (return mode) or edits it.
    void DoubleClick();
    // The "Feito" action: hands the current record to the selection window and closes it.
    void Done();
    // Applies the search box to the rows (called by the search panel).
    void ApplySearch();

    // ---- look ----
    bool ReturnMode() const { return fReturnMode; }
    virtual void SetReturnMode(bool AValue);
    bool EditLocked() const { return fEditLocked; }
    void SetEditLocked(bool AValue);
    bool readonly() const { return fReadOnly; }
    void SetReadOnly(bool AValue) { fReadOnly = AValue; }
    void SetShowToolbar(bool AValue);
    void SetShowDuplicateButton(bool AValue);
    void SetShowTopPanel(bool AValue);
    void SetShowBottomPanel(bool AValue);
    void SetShowSearchPanel(bool AValue);
    TSPosition SearchFramePos() const { return fSearchFramePosition; }
    void SetSearchFramePos(TSPosition AValue);
    bool AlternateRowColors() const { return fAlternateRowColors; }
    void SetAlternateRowColors(bool AValue);
    QColor AlternatedColor() const { return fAlternatedColor; }
    void SetAlternatedColor(const QColor& AValue);
    virtual void UpdateSizeToolPanel();

    // ---- parts ----
    TKvDBGrid* DBGrid() const { return fDBGrid; }
    TGridRowsModel* Model() const { return fModel; }
    TSearchPanel* SearchPanel() const { return fSearchPanel; }
    QWidget* TopPanel() const { return fTopPanel; }
    QWidget* BottomPanel() const { return fBottomPanel; }
    QWidget* ToolPanel() const { return fToolPanel; }
    QMenu* PopupMenu() const { return fPopupMenuBase; }
    TActionContainer *ActionAdd() const { return fActionAdd; }
    TActionContainer *ActionEdit() const { return fActionEdit; }
    TActionContainer *ActionDelete() const { return fActionDelete; }
    TActionContainer *ActionClone() const { return fActionClone; }
    TActionContainer *ActionFirst() const { return fActionFirst; }
    TActionContainer *ActionLast() const { return fActionLast; }
    TActionContainer *ActionRefresh() const { return fActionRefresh; }
    TActionContainer *ActionSelect() const { return fActionSelect; }
    TActionContainer *ActionReport() const { return fActionReport; }
    TActionContainer *ActionDone() const { return fActionDone; }
    // Delete, edit, add, select, duplicate.
    QToolButton* Button(int AIndex) const { return fButtons[AIndex]; }

private:
    TActionContainer* NewAction(const QString& ACaption, const QString& AIcon, const QKeySequence& AKey,
                                std::function<void(TKvContainer&)> AExecute);
    QToolButton* NewBtn(TActionContainer* AAction);
    void CreatePopupMenu();
    void BuildColumns();
    void ColumnsArrived();
    void RowsArrived();
    void StartLoad(bool ANotify);
    void TitleClick(int AColumn);
    void SetSearchColumn(int AColumn);
    bool Blocked() const { return fEditLocked || fReadOnly; }
    // The form that holds the container inside its window, nearest or outermost; none when there is none.
    TKvForm* NearestForm() const;
    TKvForm* OutermostForm() const;
    TIniFile* FormIniFile() const;
    std::unique_ptr<TKvForm> CreateEditor(TBaseDataObject* AObject);
    void RunEditor(TBaseDataObject* AObject);
    std::unique_ptr<TBaseDataObject> OnFormBtnClick(TButtonNavigator AButton, const TBaseDataObject* AObject);
    // Shown texts of a row, for the questions that name records.
    QString RowName(long long AKey) const;
    void UpdateCountLabel();
    void KeepPosition(const std::function<void()>& AChange);
    // A row at its first shown column: the view neither scrolls to nor moves from a hidden
    // column (the key's, when only other properties are listed).
    QModelIndex RowIndex(int ARow) const;

    TClientAdapter* fAdapter = nullptr;
    TGridRowsModel* fModel;
    TKvDBGrid* fDBGrid;
    QWidget* fTopPanel;
    QWidget* fBottomPanel;
    QWidget* fToolPanel;
    QLabel* fCountLabel;
    TSearchPanel* fSearchPanel;
    QToolButton* fButtons[5];
    QMenu* fPopupMenuBase;
    TActionContainer *fActionDelete, *fActionAdd, *fActionEdit, *fActionLast, *fActionFirst, *fActionDone,
        *fActionRefresh, *fActionSelect, *fActionClone, *fActionReport;
    bool fSelectAll = false;
    bool fActive = false;
    bool fReturnMode = false;
    bool fEditLocked = false;
    bool fReadOnly = false;
    bool fShowToolbar = true;
    bool fAlternateRowColors = true;
    QColor fAlternatedColor{245, 245, 245};
    TSPosition fSearchFramePosition = TsAbove;
    TKvForm* fEditorForm = nullptr;
    std::string fCondition;
    // Waiting for the columns: a stored layout and search column.
    QByteArray fPendingLayout;
    std::string fPendingSearchField;
    bool fLayoutPending = false;
    // Waiting for the rows: a row to find.
    std::string fPendingLocateProp;
    QVariant fPendingLocateValue;
    bool fNotifyRefresh = false;
};

} // namespace kv

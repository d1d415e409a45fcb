/*
 * A list widget for one data class's records: a grid over TGridRowsModel with a search panel, a
 * count label and toolbar and context-menu actions to add, edit, delete, duplicate, move, select,
 * report and choose. SetActive resolves the class, checks the listed properties, takes the
 * condition from OnGetParams and starts the model's asynchronous load. When the first columns
 * arrive, ColumnsArrived applies the listed order, titles, widths and any stored header layout;
 * when every row is in, RowsArrived sets the current row, runs a locate deferred during loading
 * and reports a refresh. Records are read and written through the client adapter, and editors run
 * modally, followed by a reload that makes the saved record current. Sorting and searching go
 * through KeepPosition, so the current record and the selection survive the model's resets.
 */
#include "grid/KvContainer.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "dataobjects/DataObjectInfo.hpp"
#include "forms/uKvDataObjectForm.hpp"
#include "forms/uPrintDBGrid.hpp"
#include "grid/TextFold.hpp"
#include "settings/IniFile.hpp"

namespace kv {

namespace {

// Questions name at most this many records; the rest are counted.
constexpr int kNamedRecords = 10;

} // namespace

TKvContainer::TKvContainer(QWidget* AParent) : QWidget(AParent) {
    setObjectName(QStringLiteral("KvContainer"));
    fModel = new TGridRowsModel(this);
    fModel->OnFinished = [this] { RowsArrived(); };
    // A failed load only warns, titled with the window title or a fallback; the rows read so far
    // stay.
    fModel->OnFailed = [this](const QString& AMessage) {
        QMessageBox::warning(this, windowTitle().isEmpty() ? QStringLiteral("Erro") : windowTitle(), AMessage);
    };

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    fTopPanel = new QWidget(this);
    // The top panel is sized from the font, so it follows the font size.
    fTopPanel->setFixedHeight(fontMetrics().height() + 18);
    auto* top = new QHBoxLayout(fTopPanel);
    top->setContentsMargins(4, 0, 4, 0);
    fSearchPanel = new TSearchPanel(this);
    top->addStretch();
    top->addWidget(fSearchPanel);

    fDBGrid = new TKvDBGrid(this);
    fDBGrid->setModel(fModel);
    fDBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    fDBGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fDBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fDBGrid->setAlternatingRowColors(true);
    fDBGrid->setWordWrap(false);
    fDBGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    fDBGrid->verticalHeader()->hide();
    // Columns can be dragged, so visual and logical column positions differ; RowIndex and the
    // stored header state depend on this.
    fDBGrid->horizontalHeader()->setSectionsMovable(true);
    // The sort indicator stays hidden until the first TitleClick shows it.
    fDBGrid->horizontalHeader()->setSortIndicatorShown(false);
    fDBGrid->horizontalHeader()->setHighlightSections(false);
    fDBGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(fDBGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { TitleClick(c); });
    connect(fDBGrid, &QAbstractItemView::doubleClicked, this, [this] { RunGuarded(this, [this] { DoubleClick(); }); });
    connect(fDBGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { fPopupMenuBase->popup(fDBGrid->viewport()->mapToGlobal(p)); });
    connect(fDBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (OnChange) OnChange(this);
    });
    // The label is also refreshed on each inserted page, so the count grows while the rows stream
    // in.
    connect(fModel, &QAbstractItemModel::modelReset, this, [this] { UpdateCountLabel(); });
    connect(fModel, &QAbstractItemModel::rowsInserted, this, [this] { UpdateCountLabel(); });

    fBottomPanel = new QWidget(this);
    auto* bottom = new QHBoxLayout(fBottomPanel);
    bottom->setContentsMargins(4, 2, 4, 2);
    fCountLabel = new QLabel(fBottomPanel);
    bottom->addWidget(fCountLabel);
    bottom->addStretch();
    fToolPanel = new QWidget(fBottomPanel);
    auto* tools = new QHBoxLayout(fToolPanel);
    tools->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(fToolPanel);

    lay->addWidget(fTopPanel);
    lay->addWidget(fDBGrid, 1);
    lay->addWidget(fBottomPanel);

    // Member functions are passed as std::function<void(TKvContainer&)>, and each action runs its
    // function on this container.
    fActionAdd = NewAction(QStringLiteral("Adicionar"), QStringLiteral("list-add"), Qt::Key_Insert, &TKvContainer::Add);
    fActionEdit = NewAction(QStringLiteral("Editar/Visualizar"), QStringLiteral("document-edit"), Qt::Key_F2, &TKvContainer::Edit);
    fActionDelete = NewAction(QStringLiteral("Excluir"), QStringLiteral("list-remove"), Qt::Key_Delete, &TKvContainer::Delete);
    fActionClone = NewAction(QStringLiteral("Duplicar"), QStringLiteral("edit-copy"), QKeySequence(Qt::CTRL | Qt::Key_D),
                             &TKvContainer::Duplicate);
    fActionFirst = NewAction(QStringLiteral("Ir para primeiro registro"), QStringLiteral("go-top"),
                             QKeySequence(Qt::CTRL | Qt::Key_Home), &TKvContainer::First);
    fActionLast = NewAction(QStringLiteral("Ir para último registro"), QStringLiteral("go-bottom"),
                            QKeySequence(Qt::CTRL | Qt::Key_End), &TKvContainer::Last);
    fActionRefresh = NewAction(QStringLiteral("Atualizar"), QStringLiteral("view-refresh"), Qt::Key_F5, &TKvContainer::RefreshData);
    fActionSelect = NewAction(QStringLiteral("Selecionar/Desselecionar tudo"), QStringLiteral("edit-select-all"),
                              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), [this](TKvContainer& c) {
                                  // Each trigger alternates between selecting every row and
                                  // clearing the selection, whatever was selected by hand
                                  // meanwhile.
                                  fSelectAll = !fSelectAll;
                                  c.Select(fSelectAll);
                              });
    fActionReport = NewAction(QStringLiteral("Relatório"), QStringLiteral("document-print"), {}, &TKvContainer::Report);
    fActionDone = NewAction(QStringLiteral("Feito"), QStringLiteral("dialog-ok"), {}, &TKvContainer::Done);

    // Left to right as users read them; the array keeps its order (delete, edit, add, select, duplicate).
    fButtons[2] = NewBtn(fActionAdd);
    // The order of the NewBtn calls sets the left-to-right order on the toolbar; the array indexes
    // are what SetReturnMode and SetShowDuplicateButton use.
    fButtons[1] = NewBtn(fActionEdit);
    fButtons[4] = NewBtn(fActionClone);
    fButtons[0] = NewBtn(fActionDelete);
    fButtons[3] = NewBtn(fActionDone);
    auto* find = new QAction(QStringLiteral("Pesquisar"), this);
    find->setShortcut(QKeySequence::Find);
    // Active only while the focus is inside this container, so several containers on one window do
    // not compete for the key.
    find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QAction::triggered, this, [this] {
        fSearchPanel->Edit()->setFocus(Qt::ShortcutFocusReason);
        fSearchPanel->Edit()->selectAll();
    });
    addAction(find);
    fSearchPanel->Edit()->setToolTip(QStringLiteral("Pesquisar (%1)").arg(find->shortcut().toString(QKeySequence::NativeText)));
    // Duplicate and Done start hidden; SetShowDuplicateButton and SetReturnMode show them.
    fButtons[4]->hide();
    fButtons[3]->hide();
    fPopupMenuBase = new QMenu(this);
    // Must run after the buttons exist, because the menu reads whether the duplicate button is
    // hidden.
    CreatePopupMenu();
    UpdateSizeToolPanel();
    UpdateCountLabel();
}

TKvContainer::~TKvContainer() = default;

TKvContainer* TKvContainer::Of(QWidget* AWidget) {
    // Not a QObject subclass of its own: found by its C++ type.
    for (QWidget* w : AWidget->findChildren<QWidget*>())
        if (auto* c = dynamic_cast<TKvContainer*>(w)) return c;
    return nullptr;
}

TActionContainer* TKvContainer::NewAction(const QString& ACaption, const QString& AIcon, const QKeySequence& AKey,
                                          std::function<void(TKvContainer&)> AExecute) {
    auto* a = new TActionContainer(this, ACaption, std::move(AExecute));
    a->setIcon(QIcon::fromTheme(AIcon));
    // A tooltip carries the shortcut only when there is one.
    if (!AKey.isEmpty()) {
        a->setShortcut(AKey);
        a->setToolTip(QStringLiteral("%1 (%2)").arg(ACaption, AKey.toString(QKeySequence::NativeText)));
    }
    // Adding the action to the container is what makes its shortcut work.
    addAction(a);
    return a;
}

QToolButton* TKvContainer::NewBtn(TActionContainer* AAction) {
    auto* b = new QToolButton(fToolPanel);
    b->setDefaultAction(AAction);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    fToolPanel->layout()->addWidget(b);
    return b;
}

void TKvContainer::CreatePopupMenu() {
    // Rebuilt from scratch each time, so Duplicate appears only while its button is shown.
    fPopupMenuBase->clear();
    fPopupMenuBase->addAction(fActionAdd);
    fPopupMenuBase->addAction(fActionEdit);
    fPopupMenuBase->addAction(fActionDelete);
    if (!fButtons[4]->isHidden()) fPopupMenuBase->addAction(fActionClone);
    fPopupMenuBase->addSeparator();
    fPopupMenuBase->addAction(fActionFirst);
    fPopupMenuBase->addAction(fActionLast);
    fPopupMenuBase->addAction(fActionRefresh);
    fPopupMenuBase->addAction(fActionSelect);
    fPopupMenuBase->addAction(fActionReport);
}

// ---- forms around the container ----

// A window's parent is the widget it was opened from (a selection window's is its invoker), not a
// holder: the search stops at the container's own window.
TKvForm* TKvContainer::NearestForm() const {
    for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (auto* f = dynamic_cast<TKvForm*>(w)) return f;
    return nullptr;
}

// Keeps the last form found before the walk reaches a window, so the container's own window is
// returned when it is a form.
TKvForm* TKvContainer::OutermostForm() const {
    TKvForm* out = nullptr;
    for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (auto* f = dynamic_cast<TKvForm*>(w)) out = f;
    return out;
}

TIniFile* TKvContainer::FormIniFile() const {
    TKvForm* f = NearestForm();
    return f ? f->IniFile() : nullptr;
}

// ---- activation ----

void TKvContainer::SetAdapter(TClientAdapter* AValue) {
    // A null adapter raises; a valid one is passed on to an editor that is open.
    if (!AValue) throw Exception(objectName().toStdString() + ". Falta adaptador");
    fAdapter = AValue;
    if (fEditorForm) fEditorForm->SetAdapter(AValue);
}

void TKvContainer::BuildColumns() {
    // Only checks: every listed property must exist in the class, and the first one missing
    // raises. The grid's columns come from the first page, not from here.
    if (!Dataclass) throw Exception("Classe inexistente: " + DataClassName);
    TDataObjectInfo info(Dataclass);
    for (const auto& p : Properties)
        if (!info.FindProperty(p.PropertyName))
            throw Exception(p.PropertyName + " não encontrada na classe " + DataClassName);
}

void TKvContainer::SetActive(bool AValue) {
    // Deactivating empties the model; activating without an adapter does nothing and raises
    // nothing.
    if (!AValue) {
        fActive = false;
        fModel->Clear();
        return;
    }
    if (!fAdapter) return;
    CreatePopupMenu();
    try {
        // Either the class is found from its name or the name is taken from the class.
        if (!Dataclass) Dataclass = GetClass(DataClassName);
        if (DataClassName.empty() && Dataclass) DataClassName = Dataclass->QualifiedClassName();
        BuildColumns();
        fCondition.clear();
        if (OnGetParams) {
            try {
                // The handler fills the condition sent with the query. EAbort passes through
                // untouched; any other failure is replaced by a generic message without the
                // handler's text.
                OnGetParams(this, fCondition);
            } catch (const EAbort&) {
                throw;
            } catch (const std::exception&) {
                throw Exception("Erro ao atribuir parâmetros");
            }
        }
        // The load only starts here; the rows arrive later through RowsArrived.
        StartLoad(false);
        fActive = true;
        // Return mode follows the outermost form's select mode.
        if (TKvForm* f = OutermostForm()) SetReturnMode(f->SelectMode());
        if (OnActive) OnActive(this);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        TKvForm* f = NearestForm();
        // The message names the component and its window above the cause.
        throw Exception("Componente: " + objectName().toStdString() + ". Janela \"" +
                        (f ? f->objectName().toStdString() : std::string()) + "\"\n" + e.what());
    }
}

void TKvContainer::StartLoad(bool ANotify) {
    // Loading needs a proxy adapter, because the worker connection and server class come from it.
    auto* proxy = dynamic_cast<TProxyAdapter*>(fAdapter);
    if (!proxy) throw Exception(objectName().toStdString() + ". Falta adaptador");
    std::string props;
    // The listed properties go as one comma-separated list, e.g. A and B become "A,B"; an empty
    // list sends an empty text.
    for (const auto& p : Properties) props += (props.empty() ? "" : ",") + p.PropertyName;
    fNotifyRefresh = ANotify;
    // Reloads keep the old columns in the model, so only the first load waits for ColumnsArrived;
    // UniqueConnection stops repeated loads from connecting it twice.
    bool firstLoad = fModel->columnCount() == 0;
    if (firstLoad) {
        // The columns are known with the first page; the layout waits for them.
        connect(fModel, &QAbstractItemModel::modelReset, this, &TKvContainer::ColumnsArrived, Qt::UniqueConnection);
    }
    fModel->Load(proxy->Connection(), {proxy->ProxyContext().ServerClassName, Dataclass->ClassName(), props, fCondition});
}

void TKvContainer::ColumnsArrived() {
    // Load's own reset has no columns yet, so the method waits. It disconnects after the first
    // real columns, so later resets from sorting and searching do not redo the layout.
    if (fModel->columnCount() == 0) return;
    disconnect(fModel, &QAbstractItemModel::modelReset, this, &TKvContainer::ColumnsArrived);
    QHeaderView* h = fDBGrid->horizontalHeader();
    if (!Properties.Empty()) {
        // Only the listed properties show, in their order, with their titles and widths.
        std::vector<bool> listed(std::size_t(fModel->columnCount()), false);
        int visual = 0;
        for (const auto& p : Properties) {
            int c = fModel->ColumnOf(QString::fromStdString(p.PropertyName));
            if (c < 0) continue;
            listed[std::size_t(c)] = true;
            fModel->SetCaption(c, QString::fromStdString(p.Caption.empty() ? p.PropertyName : p.Caption));
            // Each listed column moves to the next visual position: a listed property at logical
            // column 3 that comes first in the list goes to position 0.
            h->moveSection(h->visualIndex(c), visual++);
            if (p.Width > 0) fDBGrid->setColumnWidth(c, p.Width);
        }
        // Columns the query returned but the list does not name stay in the model, hidden.
        for (int c = 0; c < fModel->columnCount(); ++c) fDBGrid->setColumnHidden(c, !listed[std::size_t(c)]);
    }
    h->setStretchLastSection(true);
    if (fLayoutPending) {
        fLayoutPending = false;
        // The stored state is applied after the listed order, so a matching stored layout wins
        // over it.
        if (!fPendingLayout.isEmpty()) h->restoreState(fPendingLayout);   // a layout that does not fit is ignored
        int column = -1;
        // The search column is the stored field when one is set, otherwise the first visible text
        // column. A stored field that is hidden or gone leaves no search column and so no sort.
        for (int c = 0; c < fModel->columnCount() && column < 0; ++c) {
            const auto& info = fModel->Columns()[std::size_t(c)];
            if (fDBGrid->isColumnHidden(c)) continue;
            if (fPendingSearchField.empty() ? info.Kind == TGridKind::gkText
                                            : info.Name.toStdString() == fPendingSearchField)
                column = c;
        }
        SetSearchColumn(column);
        // The model has no sort column yet, so this sorts ascending by the search column.
        if (column >= 0 && AutoSort) TitleClick(column);
    } else if (fSearchPanel->Column() < 0) {
        for (int c = 0; c < fModel->columnCount(); ++c)
            if (!fDBGrid->isColumnHidden(c) && fModel->Columns()[std::size_t(c)].Kind == TGridKind::gkText) {
                SetSearchColumn(c);
                break;
            }
    }
    if (fDBGrid->currentIndex().row() < 0 && fModel->rowCount() > 0) fDBGrid->setCurrentIndex(RowIndex(0));
}

void TKvContainer::RowsArrived() {
    UpdateCountLabel();
    if (!fPendingLocateProp.empty()) {
        // Taken and cleared before calling Locate, so a Locate that defers again stores a fresh
        // request instead of losing it.
        std::string prop = std::move(fPendingLocateProp);
        fPendingLocateProp.clear();
        Locate(prop, fPendingLocateValue);
    } else if (fDBGrid->currentIndex().row() < 0 && fModel->rowCount() > 0) {
        fDBGrid->setCurrentIndex(RowIndex(0));
    }
    // Only loads started by RefreshData report to OnRefreshData; activation and duplication do
    // not.
    if (fNotifyRefresh) {
        fNotifyRefresh = false;
        if (OnRefreshData) OnRefreshData(this);
    }
}

void TKvContainer::UpdateCountLabel() {
    int shown = fModel->rowCount();
    int loaded = fModel->LoadedRows();
    // E.g. 40 rows matching the search out of 1200 loaded reads "40 de 1200 registro(s)".
    QString text = shown == loaded ? QStringLiteral("%1 registro(s)").arg(shown)
                                   : QStringLiteral("%1 de %2 registro(s)").arg(shown).arg(loaded);
    if (fModel->Loading()) text += QStringLiteral(" (carregando...)");
    fCountLabel->setText(text);
}

// ---- settings ----

std::string TKvContainer::GetStoreName() const { return objectName().toStdString() + "_" + ProviderName; }

void TKvContainer::Store(TIniFile& AIniFile) {
    // Settings go under the outermost form's class name, or a fixed section when there is no form.
    TKvForm* f = OutermostForm();
    std::string section = f ? f->ClassName() : std::string("TKvContainer");
    if (fModel->columnCount() > 0) {
        AIniFile.WriteString(section, GetStoreName() + "_COLUMNS",
                             fDBGrid->horizontalHeader()->saveState().toBase64().toStdString());
        // ColVer is saved with the layout, so Load can discard a layout saved for other columns.
        AIniFile.WriteInteger(section, GetStoreName() + "_COLVER", ColVer);
    }
    int c = fSearchPanel->Column();
    if (c >= 0 && c < fModel->columnCount())
        AIniFile.WriteString(GetStoreName(), "DEFAULT_FIELD_SEARCH", fModel->Columns()[std::size_t(c)].Name.toStdString());
}

void TKvContainer::Load(const TIniFile& AIniFile) {
    TKvForm* f = OutermostForm();
    std::string section = f ? f->ClassName() : std::string("TKvContainer");
    fPendingLayout.clear();
    // A stored version that differs from ColVer, including a missing one read as 0, drops the
    // stored layout; the search field is read either way.
    if (AIniFile.ReadInteger(section, GetStoreName() + "_COLVER", 0) == ColVer)
        fPendingLayout = QByteArray::fromBase64(
            QByteArray::fromStdString(AIniFile.ReadString(section, GetStoreName() + "_COLUMNS", "")));
    fPendingSearchField = AIniFile.ReadString(GetStoreName(), "DEFAULT_FIELD_SEARCH", "");
    fLayoutPending = true;
    if (fModel->columnCount() > 0) {
        // The columns are here already: apply now.
        connect(fModel, &QAbstractItemModel::modelReset, this, &TKvContainer::ColumnsArrived, Qt::UniqueConnection);
        ColumnsArrived();
    }
}

// ---- sorting and searching ----

void TKvContainer::KeepPosition(const std::function<void()>& AChange) {
    // Positions are remembered by key, because the change resets the model and view rows then
    // point elsewhere.
    long long current = fModel->KeyAt(fDBGrid->currentIndex().row());
    std::vector<TPrimaryKey> selected = GetSelecteds();
    AChange();
    auto* sm = fDBGrid->selectionModel();
    QItemSelection sel;
    for (auto k : selected) {
        // Selected records the change filtered out are simply dropped from the selection.
        int r = fModel->RowOfKey(k.Value);
        if (r >= 0) sel.select(fModel->index(r, 0), fModel->index(r, fModel->columnCount() - 1));
    }
    int row = fModel->RowOfKey(current);
    // When the current record is no longer shown, the first row becomes current.
    if (row < 0 && fModel->rowCount() > 0) row = 0;
    if (row >= 0) {
        int column = fDBGrid->currentIndex().column();
        // The current column is kept if it is visible; otherwise the row's first visible column is
        // used.
        QModelIndex at = column >= 0 && !fDBGrid->isColumnHidden(column) ? fModel->index(row, column) : RowIndex(row);
        // NoUpdate moves the current row without touching the selection, which is restored next.
        sm->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        fDBGrid->scrollTo(at);
    }
    sm->select(sel, QItemSelectionModel::ClearAndSelect);
}

void TKvContainer::TitleClick(int AColumn) {
    // A second click on the same ascending column sorts descending; any other click sorts
    // ascending.
    Qt::SortOrder order = fModel->SortColumn() == AColumn && fModel->SortOrder() == Qt::AscendingOrder
                              ? Qt::DescendingOrder
                              : Qt::AscendingOrder;
    KeepPosition([&] { fModel->sort(AColumn, order); });
    fDBGrid->horizontalHeader()->setSortIndicatorShown(true);
    fDBGrid->horizontalHeader()->setSortIndicator(AColumn, order);
    // The clicked column also becomes the search column, and the search runs again on it.
    SetSearchColumn(AColumn);
}

void TKvContainer::SetSearchColumn(int AColumn) {
    fSearchPanel->SetColumn(AColumn, AColumn >= 0 ? fModel->headerData(AColumn, Qt::Horizontal).toString() : QString());
    ApplySearch();
}

void TKvContainer::ApplySearch() {
    KeepPosition([&] { fModel->SetSearch(fSearchPanel->Column(), fSearchPanel->Edit()->text()); });
}

// ---- moving and selecting ----

QModelIndex TKvContainer::RowIndex(int ARow) const {
    // The first visible column in visual order, so the current cell never sits on a hidden column;
    // column 0 is used if every column is hidden.
    QHeaderView* h = fDBGrid->horizontalHeader();
    for (int v = 0; v < h->count(); ++v)
        if (int c = h->logicalIndex(v); !h->isSectionHidden(c)) return fModel->index(ARow, c);
    return fModel->index(ARow, 0);
}

void TKvContainer::First() {
    if (fModel->rowCount() > 0) fDBGrid->setCurrentIndex(RowIndex(0));
}

void TKvContainer::Last() {
    if (fModel->rowCount() > 0) fDBGrid->setCurrentIndex(RowIndex(fModel->rowCount() - 1));
}

void TKvContainer::Next() {
    int r = fDBGrid->currentIndex().row();
    if (r + 1 < fModel->rowCount()) fDBGrid->setCurrentIndex(RowIndex(r + 1));
}

void TKvContainer::Previous() {
    int r = fDBGrid->currentIndex().row();
    if (r > 0) fDBGrid->setCurrentIndex(RowIndex(r - 1));
}

void TKvContainer::Select(bool AValue) {
    if (fModel->rowCount() == 0) return;
    if (AValue) fDBGrid->selectAll();
    else fDBGrid->clearSelection();
    // Moves the current row to the last row without changing the selection just made.
    fDBGrid->selectionModel()->setCurrentIndex(RowIndex(fModel->rowCount() - 1), QItemSelectionModel::NoUpdate);
}

bool TKvContainer::Locate(const std::string& APropertyName, const QVariant& AValue) {
    fDBGrid->clearSelection();
    // The property must exist in the class even if the grid does not show it; otherwise this
    // raises.
    if (!Dataclass || !TDataObjectInfo(Dataclass).FindProperty(APropertyName))
        throw Exception("Propriedade inexistente: " + APropertyName);
    // While loading, only the latest request is kept, and RowsArrived runs it once every row is
    // in; false here means deferred, not missing.
    if (fModel->Loading()) {
        fPendingLocateProp = APropertyName;
        fPendingLocateValue = AValue;
        return false;
    }
    int column = fModel->ColumnOf(QString::fromStdString(APropertyName));
    if (column < 0) return false;
    bool text = IsTextKind(fModel->Columns()[std::size_t(column)].Kind);
    auto comparable = [this](const QString& AText) {
        // Folding happens only with loCaseInsensitive; otherwise texts compare as they are.
        return LocateOptions & loCaseInsensitive ? FoldText(AText) : AText;
    };
    QString wanted = comparable(AValue.toString());
    for (int r = 0; r < fModel->rowCount(); ++r) {
        QVariant v = fModel->Value(r, column);
        // Numeric columns compare as doubles and ignore the options, and nulls never match; text
        // columns match a prefix under loPartialKey, otherwise the whole text.
        bool match = !text                          ? !v.isNull() && v.toDouble() == AValue.toDouble()
                     : LocateOptions & loPartialKey ? comparable(v.toString()).startsWith(wanted)
                                                    : comparable(v.toString()) == wanted;
        if (!match) continue;
        QModelIndex at = RowIndex(r);
        // The first match in view order becomes current and the only selected row.
        fDBGrid->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        fDBGrid->scrollTo(at);
        return true;
    }
    return false;
}

std::vector<TPrimaryKey> TKvContainer::GetSelecteds() const {
    std::vector<TPrimaryKey> out;
    std::set<long long> seen;
    for (const QModelIndex& i : fDBGrid->selectionModel()->selectedRows()) {
        long long k = fModel->KeyAt(i.row());
        // Each key is listed once, in the order the selection model gives, narrowed to 32 bits.
        if (k != -1 && seen.insert(k).second) out.push_back(TPrimaryKey(int32_t(k)));
    }
    return out;
}

TPrimaryKey TKvContainer::GetIdValue() const {
    // With no current row KeyAt returns -1 too, so -1 means no record either way.
    if (fModel->rowCount() == 0) return -1;
    return TPrimaryKey(int32_t(fModel->KeyAt(fDBGrid->currentIndex().row())));
}

std::vector<TPrimaryKey> TKvContainer::GetTodosIds() const {
    std::vector<TPrimaryKey> out;
    for (long long k : fModel->ShownKeys()) out.push_back(TPrimaryKey(int32_t(k)));
    return out;
}

std::unique_ptr<TBaseDataObject> TKvContainer::DataObject() const {
    try {
        TPrimaryKey id = GetIdValue();
        if (id == -1 || !fAdapter || !Dataclass) return nullptr;
        return fAdapter->Get(id, Dataclass);
    } catch (...) {
        return nullptr;
    }
}

void TKvContainer::RefreshData() {
    // An inactive container ignores refreshes; the reload reports to OnRefreshData when done.
    if (!fActive) return;
    StartLoad(true);
}

QString TKvContainer::RowName(long long AKey) const {
    int row = fModel->RowOfKey(AKey);
    QStringList parts;
    parts << QString::number(AKey);
    // The key followed by up to two visible text columns: key 15 with texts A and B gives "15 - A
    // - B"; a key not shown gives only the number.
    if (row >= 0)
        for (int c = 1; c < fModel->columnCount() && parts.size() < 3; ++c)
            if (!fDBGrid->isColumnHidden(c) && fModel->Columns()[std::size_t(c)].Kind == TGridKind::gkText)
                parts << fModel->DisplayText(row, c);
    return parts.join(QStringLiteral(" - "));
}

// ---- changing records ----

std::unique_ptr<TKvForm> TKvContainer::CreateEditor(TBaseDataObject* AObject) {
    if (EditorClass.empty()) throw Exception("Sem editor");
    // The editor is owned by the returned pointer; the Qt::Window flag makes it its own window
    // even with this container as parent.
    std::unique_ptr<TKvForm> editor(CreateKvForm(EditorClass, this));
    if (!editor) throw Exception("Sem editor");
    editor->setWindowFlag(Qt::Window);
    // The hook runs before the adapter, object and read-only state are set, and before activation.
    if (OnCreateEditor) OnCreateEditor(this, editor.get());
    editor->SetAdapter(fAdapter);
    editor->SetDataObject(AObject);
    editor->SetReadOnly(fReadOnly);
    editor->SetActive(true);
    if (TIniFile* ini = FormIniFile()) editor->load(ini);
    // The editor's navigator buttons are answered by OnFormBtnClick.
    if (auto* dof = dynamic_cast<TKvDataObjectForm*>(editor.get()))
        dof->SetOnButtonClick([this](TKvDataObjectForm*, TButtonNavigator B, const TBaseDataObject* O) {
            return OnFormBtnClick(B, O);
        });
    return editor;
}

// Returns the object the editor should show next; null means stay on the present one.
std::unique_ptr<TBaseDataObject> TKvContainer::OnFormBtnClick(TButtonNavigator AButton, const TBaseDataObject* AObject) {
    if (!AObject) return nullptr;
    if (AButton == TnRefresh) {
        RefreshData();
        return nullptr;
    }
    if (AButton == TnNew) {
        // New builds a fresh object for the editor without opening another editor.
        std::unique_ptr<TBaseDataObject> obj = NewDataObject(*Dataclass);
        if (OnBeforeInsert) OnBeforeInsert(this, obj);
        return obj;
    }
    fDBGrid->clearSelection();
    switch (AButton) {
    case TnFirst: First(); break;
    case TnPrior: Previous(); break;
    case TnNext: Next(); break;
    case TnLast: Last(); break;
    default: return nullptr;
    }
    int row = fDBGrid->currentIndex().row();
    if (row >= 0) fDBGrid->selectRow(row);
    TPrimaryKey id = GetIdValue();
    // Nothing is returned when the move found no record or stayed on the same one, so the editor
    // does not read it again.
    if (id == -1 || id == AObject->Codigo()) return nullptr;
    return fAdapter->Get(id, Dataclass);
}

// Shows the editor of AObject modally; after a save the list is read again and the saved record
// becomes current (AObject's own key when the editor holds no object).
void TKvContainer::RunEditor(TBaseDataObject* AObject) {
    auto editor = CreateEditor(AObject);
    fEditorForm = editor.get();
    // Clears fEditorForm on every way out of this method, exceptions included, so SetAdapter never
    // reaches a closed editor.
    struct TClear {
        TKvForm*& F;
        ~TClear() { F = nullptr; }
    } clear{fEditorForm};
    if (editor->exec() == QDialog::Accepted) {
        TBaseDataObject* saved = editor->DataObject();
        // After adding, the editor's saved object carries the new key; AObject's key is the
        // fallback.
        long long key = saved ? saved->Codigo().Value : AObject->Codigo().Value;
        RefreshData();
        // The reload has just started, so this locate is deferred until the rows arrive.
        Locate("Codigo", QVariant(double(key)));
    }
    // Editor settings are stored whether the editor was accepted or cancelled.
    if (TIniFile* ini = FormIniFile()) editor->store(ini);
    if (OnCloseEditor) OnCloseEditor(this, editor.get());
}

void TKvContainer::Add() {
    if (Blocked()) return;
    if (!Dataclass) throw Exception("Classe inexistente: " + DataClassName);
    std::unique_ptr<TBaseDataObject> obj = NewDataObject(*Dataclass);
    // Key -1 marks a record not yet stored.
    obj->SetCodigo(-1);
    if (OnCreateDataObject) OnCreateDataObject(this, obj);
    if (OnBeforeInsert) OnBeforeInsert(this, obj);
    RunEditor(obj.get());
}

void TKvContainer::Edit() {
    if (Blocked()) return;
    TPrimaryKey id = GetIdValue();
    if (id == -1) return;
    if (OnBeforeEdit) OnBeforeEdit(this);
    std::unique_ptr<TBaseDataObject> obj = fAdapter->Get(id, Dataclass);
    if (!obj) throw Exception("Objeto inexistente com id: " + std::to_string(id.Value));
    bool accept = true;
    // The hook can refuse the record or take it away; either way no editor opens.
    if (OnAcceptObject) OnAcceptObject(this, obj, accept);
    if (!accept || !obj) return;
    RunEditor(obj.get());
}

void TKvContainer::Delete() {
    if (Blocked() || fModel->rowCount() == 0) return;
    if (OnCustomDelete) {
        // A custom delete replaces everything below, including the question and the refresh.
        OnCustomDelete(this);
        return;
    }
    std::vector<TPrimaryKey> keys = GetSelecteds();
    if (keys.empty()) {
        QMessageBox::information(this, QStringLiteral("Excluir registros"),
                                 QStringLiteral("Nenhum registro foi selecionado.\n"
                                                "Se deseja selecionar apenas um registro, basta clicá-lo.\n"
                                                "Para selecionar múltiplos registros, clique nos registros mantendo a "
                                                "tecla [CTRL] pressionada."));
        return;
    }
    if (OnBeforeDelete) OnBeforeDelete(this);
    // The question names the records that will go: the selection, not the current row.
    QStringList names;
    // At most ten names are shown; 14 selected records show ten names and "... e mais 4".
    for (std::size_t i = 0; i < keys.size() && i < std::size_t(kNamedRecords); ++i) names << RowName(keys[i].Value);
    if (keys.size() > std::size_t(kNamedRecords))
        names << QStringLiteral("... e mais %1").arg(keys.size() - std::size_t(kNamedRecords));
    QString question = keys.size() == 1 ? QStringLiteral("Deseja excluir o registro selecionado?")
                                        : QStringLiteral("Deseja excluir os registros selecionados?");
    if (QMessageBox::warning(this, QStringLiteral("Excluir registros"), question + "\n\n" + names.join('\n'),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // A single deletion reloads only if it succeeds; for several records the reload runs in a
    // destructor, so it also happens when DeleteArray raises. OnDelete runs only when no exception
    // left.
    if (keys.size() == 1) {
        fAdapter->Delete(keys[0], Dataclass);
        fDBGrid->clearSelection();
        RefreshData();
    } else {
        struct TRefresh {
            TKvContainer* C;
            ~TRefresh() {
                C->fDBGrid->clearSelection();
                C->RefreshData();
            }
        } refresh{this};   // the rows are read again whether or not the deletion went through
        fAdapter->DeleteArray(keys, Dataclass);
    }
    if (OnDelete) OnDelete(this);
}

void TKvContainer::Duplicate() {
    if (Blocked() || fModel->rowCount() == 0) return;
    // The current row's record is read fresh before cloning.
    std::unique_ptr<TBaseDataObject> obj = fAdapter->Get(GetIdValue(), Dataclass);
    if (!obj) return;
    std::unique_ptr<TBaseDataObject> clone = TDataObjectInfo::CloneObject(obj.get(), true);
    clone->SetCodigo(-1);
    // The hook may change the clone or set it to null to stop.
    if (OnDuplicate) OnDuplicate(this, clone);
    if (!clone) return;
    // The clone is inserted directly, with no editor; the new key is located once the reload's
    // rows are in.
    TPrimaryKey key = fAdapter->Insert(clone.get());
    StartLoad(false);
    Locate("Codigo", QVariant(double(key.Value)));
}

void TKvContainer::Report() {
    // The window copies the shown rows in the grid's column order; the current row stays.
    TfrmPrintDBGrid print(fModel, fDBGrid->horizontalHeader(), this);
    print.SetTitulo(QString::fromStdString(TitleRel));
    print.ShowReport();
    print.exec();
}

void TKvContainer::DoubleClick() {
    // In return mode a double click chooses the record; otherwise it opens the editor.
    if (fReturnMode) Done();
    else Edit();
}

void TKvContainer::Done() {
    std::unique_ptr<TBaseDataObject> obj = DataObject();
    bool accept = true;
    // The hook may veto the choice or replace the object.
    if (OnSelectObject) OnSelectObject(this, obj, accept);
    if (!accept) return;
    // The outermost form receives the object and closes as accepted; with no form, nothing
    // happens.
    if (TKvForm* f = OutermostForm()) {
        f->SetDataObject(std::move(obj));
        f->accept();
    }
}

// ---- look ----

void TKvContainer::SetReturnMode(bool AValue) {
    fReturnMode = AValue;
    // Add, edit and delete show only when an editor class is set; Done follows return mode.
    bool editor = !EditorClass.empty();
    fButtons[0]->setVisible(editor);
    fButtons[1]->setVisible(editor);
    fButtons[2]->setVisible(editor);
    fButtons[3]->setVisible(AValue);
    if (AValue) {
        // Return mode forces the bottom panel visible, since the Done button lives there, and
        // hides Duplicate.
        fBottomPanel->setVisible(true);
        fButtons[4]->setVisible(false);
    }
    UpdateSizeToolPanel();
}

void TKvContainer::SetEditLocked(bool AValue) {
    fEditLocked = AValue;
    // Locking edits hides the tool panel outside return mode; in return mode it stays for Done.
    fToolPanel->setVisible(fShowToolbar && !(AValue && !fReturnMode));
}

void TKvContainer::SetShowToolbar(bool AValue) {
    fShowToolbar = AValue;
    fToolPanel->setVisible(AValue && !fEditLocked);
}

void TKvContainer::SetShowDuplicateButton(bool AValue) {
    fButtons[4]->setVisible(AValue);
    CreatePopupMenu();
    UpdateSizeToolPanel();
}

void TKvContainer::SetShowTopPanel(bool AValue) { fTopPanel->setVisible(AValue); }
void TKvContainer::SetShowBottomPanel(bool AValue) { fBottomPanel->setVisible(AValue); }
void TKvContainer::SetShowSearchPanel(bool AValue) { fSearchPanel->setVisible(AValue); }

void TKvContainer::SetSearchFramePos(TSPosition AValue) {
    fSearchFramePosition = AValue;
    auto* top = static_cast<QHBoxLayout*>(fTopPanel->layout());
    auto* bottom = static_cast<QHBoxLayout*>(fBottomPanel->layout());
    // removeWidget does nothing for a layout that does not hold the panel, so both are cleared
    // before it is placed again.
    top->removeWidget(fSearchPanel);
    bottom->removeWidget(fSearchPanel);
    if (AValue == TsAbove) {
        fSearchPanel->setParent(fTopPanel);
        top->addWidget(fSearchPanel);
    } else {
        fSearchPanel->setParent(fBottomPanel);
        // Below the grid, the panel goes first, before the count label.
        bottom->insertWidget(0, fSearchPanel);
    }
    fSearchPanel->show();
}

void TKvContainer::SetAlternateRowColors(bool AValue) {
    fAlternateRowColors = AValue;
    fDBGrid->setAlternatingRowColors(AValue);
}

void TKvContainer::SetAlternatedColor(const QColor& AValue) {
    fAlternatedColor = AValue;
    QPalette p = fDBGrid->palette();
    // Alternate rows take the color from the grid palette's AlternateBase.
    p.setColor(QPalette::AlternateBase, AValue);
    fDBGrid->setPalette(p);
}

void TKvContainer::UpdateSizeToolPanel() { fToolPanel->adjustSize(); }

} // namespace kv

/*
 * A list control over a bound object list: row i mirrors item i of fBound, and its column texts
 * are read through property paths mapped to columns. Add, Edit, Delete and Clear run from the
 * standard buttons, a double click or keys, each inside RunGuarded. They change fBound and the
 * rows together and then call Changed so the form sees an edit. Hooks can supply an editor, veto a
 * step or follow it. Column widths are kept per form class in the settings file.
 */
#include "controls/KvContainerList.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "controls/DataBinding.hpp"
#include "controls/KvGuiUtils.hpp"
#include "dataobjects/DataObjectInfo.hpp"
#include "forms/uKvForm.hpp"
#include "services/KvNumberFormat.hpp"
#include "services/KvStrings.hpp"
#include "settings/IniFile.hpp"

namespace kv {

namespace {

// The narrowest column width Load will restore.
constexpr int kMinColumnWidth = 20;
QString Q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

TKvContainerList::TKvContainerList(QWidget* AParent)
    : QWidget(AParent), TKvDataControl(this), fList(new QTreeWidget(this)), fButtons(new QHBoxLayout),
      fButtonPanel(new QWidget(this)) {
    resize(200, 150);
    fList->setRootIsDecorated(false);
    fList->setUniformRowHeights(true);
    // Alternate row colours follow AlternateColor as it stands when the control is built.
    fList->setAlternatingRowColors(AlternateColor);
    fList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fList->setSelectionBehavior(QAbstractItemView::SelectRows);
    fList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fList->header()->setStretchLastSection(true);
    setFocusProxy(fList);
    fButtonPanel->setLayout(fButtons);
    fButtons->setContentsMargins(3, 0, 0, 0);
    fButtons->setSpacing(2);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(fList, 1);
    l->addWidget(fButtonPanel);
    struct TStd {
        TKvListButton Id;
        const char* Caption;
        QStyle::StandardPixmap Icon;
        void (TKvContainerList::*Run)();
    };
    // The standard buttons go through AddButton with id -1 and then have its click connection
    // replaced.
    for (auto b : {TStd{BtAdd, "&Adicionar", QStyle::SP_FileDialogNewFolder, &TKvContainerList::Add},
                   TStd{BtDelete, "Remo&ver", QStyle::SP_TrashIcon, &TKvContainerList::Delete},
                   TStd{BtEdit, "Al&terar", QStyle::SP_FileDialogContentsView, &TKvContainerList::Edit},
                   TStd{BtLimpar, "&Limpar", QStyle::SP_DialogResetButton, &TKvContainerList::Clear}}) {
        QToolButton* button = AddButton(QString::fromUtf8(b.Caption), -1);
        button->setIcon(style()->standardIcon(b.Icon));
        fStdButtons[b.Id] = button;
        auto run = b.Run;
        // Drops AddButton's OnCustomButtonClick connection so a standard button runs only its own
        // action.
        disconnect(button, &QToolButton::clicked, nullptr, nullptr);
        connect(button, &QToolButton::clicked, this, [this, run] { RunGuarded(this, [this, run] { (this->*run)(); }); });
    }
    fButtons->addStretch(1);
    connect(fList, &QTreeWidget::itemDoubleClicked, this, [this] { RunGuarded(this, [this] { Edit(); }); });
}

QToolButton* TKvContainerList::AddButton(const QString& ACaption, int AButtonId) {
    auto* b = new QToolButton(fButtonPanel);
    b->setText(ACaption);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMinimumWidth(80);
    // New buttons go before the trailing stretch when there is one, so buttons added later stay
    // left of it: four buttons plus the stretch give a count of 5 and an insert at 4.
    int at = fButtons->count() && fButtons->itemAt(fButtons->count() - 1)->spacerItem() ? fButtons->count() - 1 : fButtons->count();
    fButtons->insertWidget(at, b);
    connect(b, &QToolButton::clicked, this, [this, AButtonId] {
        if (OnCustomButtonClick) OnCustomButtonClick(this, AButtonId);
    });
    return b;
}

QToolButton* TKvContainerList::Button(TKvListButton AButton) const { return fStdButtons.at(AButton); }

void TKvContainerList::SetColumns(const QStringList& ACaptions) { fList->setHeaderLabels(ACaptions); }

void TKvContainerList::MapPropertyToColumn(const std::string& APropertyPath, int AColumnIndex) {
    if (AColumnIndex > fList->columnCount())
        throw Exception(objectName().toStdString() + " - Índice da coluna é maior que o total de colunas");
    fColumnMap.emplace_back(APropertyPath, AColumnIndex);
}

int TKvContainerList::GetColIndex(const QString& ACaption) const {
    for (int c = 0; c < fList->columnCount(); ++c)
        if (fList->headerItem()->text(c).compare(ACaption, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

void TKvContainerList::SetVisibleButtons(int AButtons) {
    // Button ids act as bit flags: each standard button shows when its bit is set, and the panel
    // stays hidden with no bits or while read-only.
    for (auto& [id, b] : fStdButtons) b->setVisible(AButtons & id);
    fButtonPanel->setVisible(AButtons != 0 && !fReadOnly);
}

void TKvContainerList::SetReadOnly(bool AValue) {
    fReadOnly = AValue;
    fButtonPanel->setVisible(!AValue);
}

int TKvContainerList::Count() const { return fList->topLevelItemCount(); }

TBaseDataObject* TKvContainerList::GetObject(int AIndex) const {
    // Rows and fBound items share indexes; no list or an out-of-range index gives null.
    return fBound && AIndex >= 0 && std::size_t(AIndex) < fBound->Count() ? fBound->GetItem(std::size_t(AIndex)) : nullptr;
}

TBaseDataObject* TKvContainerList::GetObjectById(int AId) const {
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i)->Codigo().Value == AId) return GetObject(i);
    return nullptr;
}

TBaseDataObject* TKvContainerList::GetSelected() const {
    QTreeWidgetItem* item = fList->currentItem();
    // The current item counts only if it is selected; otherwise the first selected item is used,
    // else none.
    if (!item || !item->isSelected()) {
        auto sel = fList->selectedItems();
        item = sel.isEmpty() ? nullptr : sel.front();
    }
    return item ? GetObject(fList->indexOfTopLevelItem(item)) : nullptr;
}

void TKvContainerList::UpdateRow(int ARow) {
    QTreeWidgetItem* row = fList->topLevelItem(ARow);
    TBaseDataObject* obj = GetObject(ARow);
    for (const auto& [path, column] : fColumnMap) {
        const TRttiProperty* p = TDataObjectInfo::GetPropertyFor(obj->ClassType(), path);
        TObject* holder = p ? TDataObjectInfo::GetInstanceFor(obj, path) : nullptr;
        std::string text;
        if (p && holder) {
            TValue v = p->GetValue(holder);
            std::string_view type = v.TypeName();
            // A date or date-time of 0 shows as an empty cell instead of a formatted zero date.
            bool zeroDate = v.Kind() == TTypeKind::tkFloat && (type == "TDate" || type == "TDateTime") && v.AsFloat() == 0;
            if (!zeroDate) text = ValueToStr(v, 2);
        }
        // OnSetText may rewrite the cell text, and it sees the path the text came from.
        if (OnSetText) OnSetText(this, ARow, text, path);
        // The column index is checked per mapped path, so one bad mapping throws while the row is
        // being filled.
        if (column >= fList->columnCount())
            throw Exception("Índice " + std::to_string(column) + " da coluna \"" + path +
                            "\" é inválido para o Componente \"" + objectName().toStdString() + "\"");
        row->setText(column, Q(text));
    }
}

void TKvContainerList::Refill() {
    fList->clear();
    if (!fBound) return;
    // When DataClass is not set, the list's item class is taken, which Add needs to create
    // objects.
    if (!DataClass) DataClass = fBound->ItemClass();
    if (!DataClass) throw Exception("Não foi possível localizar a classe dos objetos da lista");
    for (std::size_t i = 0; i < fBound->Count(); ++i) {
        // Each row starts with one empty text per column so setText can fill any mapped column.
        fList->addTopLevelItem(new QTreeWidgetItem(QStringList(QVector<QString>(fList->columnCount()).toList())));
        UpdateRow(int(i));
    }
}

TValue TKvContainerList::GetValue() const {
    // An empty or missing list gives an empty value, which StoreValue does not store; OnGetList
    // may adjust the list before it is handed out.
    if (!fBound || Count() == 0) return {};
    if (OnGetList) OnGetList(const_cast<TKvContainerList*>(this), fBound);
    return TValue::FromObject(fBound, "TObjectListBase");
}

void TKvContainerList::SetValue(const TValue& AValue) {
    fList->clear();
    // Anything but an object list unbinds the control; OnSetList sees the new list before the rows
    // are rebuilt.
    fBound = AValue.Kind() == TTypeKind::tkClass ? dynamic_cast<TObjectListBase*>(AValue.AsObject()) : nullptr;
    if (OnSetList) OnSetList(this, fBound);
    Refill();
}

void TKvContainerList::AddObject(std::unique_ptr<TBaseDataObject> AObject) {
    if (!fBound) throw Exception("Não foi possível localizar a classe dos objetos da lista");
    // The new item takes the parent of the items already there; added to an empty list, it keeps
    // its own.
    if (fBound->Count()) AObject->SetParent(fBound->GetItem(0)->GetParent());
    fBound->AddObject(std::move(AObject));
    fList->addTopLevelItem(new QTreeWidgetItem(QStringList(QVector<QString>(fList->columnCount()).toList())));
    UpdateRow(Count() - 1);
}

void TKvContainerList::Changed() { NotifyChange(); }

bool TKvContainerList::Confirm(const QString& AText, const QString& ATitle) {
    return QMessageBox::question(this, ATitle, AText, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::unique_ptr<TKvForm> TKvContainerList::NewEditor() {
    // The editor is parented to this control, uses the window form's adapter, works in select mode
    // and is read-only when the list is.
    std::unique_ptr<TKvForm> editor(CreateKvForm(EditorClass, this));
    if (!editor) throw Exception("Editor deve ser TKvForm");
    auto* form = dynamic_cast<TKvForm*>(window());
    if (form) editor->SetAdapter(form->GetAdapter());
    editor->SetSelectMode(true);
    editor->SetReadOnly(fReadOnly);
    if (OnBeforeCreateEditor) OnBeforeCreateEditor(this, editor.get());
    return editor;
}

int TKvContainerList::RunEditor(TKvForm& AEditor, std::unique_ptr<TBaseDataObject> AObject) {
    AEditor.SetDataObject(std::move(AObject));
    if (OnCreateEditor) OnCreateEditor(this, &AEditor);
    AEditor.SetActive(true);
    auto* form = dynamic_cast<TKvForm*>(window());
    // Editor settings load before exec and are stored after it, in the window form's settings
    // file, only when the window is a form.
    if (form) AEditor.load(form->IniFile());
    int result = AEditor.exec();
    if (form) AEditor.store(form->IniFile());
    return result;
}

void TKvContainerList::Add() {
    // Nothing happens while read-only, or when there is neither an editor class nor a custom
    // editor.
    if (fReadOnly || (EditorClass.empty() && !OnCustomEditor)) return;
    if (!fBound) throw Exception("Não foi possível localizar a classe dos objetos da lista");
    std::unique_ptr<TBaseDataObject> obj;
    if (OnCustomEditor) {
        // A custom editor returning false or no object cancels the add.
        if (!OnCustomEditor(this, obj) || !obj) return;
    } else {
        if (!DataClass) throw Exception("Não foi definida classe do objeto em " + objectName().toStdString());
        auto editor = NewEditor();
        obj = NewDataObject(*DataClass);
        if (OnNew) OnNew(this, obj);
        // Cancelling drops the new object along with the editor.
        if (RunEditor(*editor, std::move(obj)) != QDialog::Accepted) return;
        obj = editor->TakeDataObject();
        if (!obj) return;
    }
    bool accept = true;
    if (OnValidate) OnValidate(this, obj.get(), accept);
    if (!accept) return;
    AddObject(std::move(obj));
    // The new last row becomes current.
    fList->setCurrentItem(fList->topLevelItem(Count() - 1));
    Changed();
    if (OnAfterAdd) OnAfterAdd(this);
}

void TKvContainerList::Edit() {
    TBaseDataObject* current = GetSelected();
    if (!current) return;
    // The row is found with the same rule as GetSelected: the current item if selected, else the
    // first selected.
    int row = fList->indexOfTopLevelItem(fList->currentItem() && fList->currentItem()->isSelected() ? fList->currentItem()
                                                                                                     : fList->selectedItems().front());
    std::unique_ptr<TBaseDataObject> edited;
    if (OnCustomEditor) {
        // A custom editor gets a clone, so a refusal leaves the item as it was.
        edited = TDataObjectInfo::CloneObject(current, false);
        if (!OnCustomEditor(this, edited) || !edited) return;
    } else {
        if (EditorClass.empty()) return;
        auto editor = NewEditor();
        // The editor works on a copy: cancelling leaves the item as it was.
        if (RunEditor(*editor, TDataObjectInfo::CloneObject(current, false)) != QDialog::Accepted || fReadOnly) return;
        edited = editor->TakeDataObject();
        if (!edited) return;
    }
    bool accept = true;
    if (OnValidate) OnValidate(this, edited.get(), accept);
    if (!accept) return;
    // The replacement takes the original's parent and its row, then only that row is redrawn.
    edited->SetParent(current->GetParent());
    fBound->ExtractObject(std::size_t(row));   // the former item goes here, owned by nobody else
    fBound->InsertObject(std::size_t(row), std::move(edited));
    UpdateRow(row);
    Changed();
    if (OnAfterEdit) OnAfterEdit(this);
}

void TKvContainerList::Delete() {
    if (fReadOnly || !GetSelected()) return;
    if (!Confirm(QStringLiteral("Deseja remover este item da lista?"), QStringLiteral("Remover"))) return;
    bool accept = true;
    // OnBeforeDelete is shown a single selected object, while every selected row is removed below.
    if (OnBeforeDelete) OnBeforeDelete(this, GetSelected(), accept);
    if (!accept) return;
    std::vector<int> rows;
    for (QTreeWidgetItem* item : fList->selectedItems()) rows.push_back(fList->indexOfTopLevelItem(item));
    // Descending order keeps lower indexes valid while higher rows are taken out: rows 1 and 3
    // remove 3 first, then 1.
    std::sort(rows.rbegin(), rows.rend());
    for (int r : rows) {
        delete fList->takeTopLevelItem(r);
        fBound->ExtractObject(std::size_t(r));
    }
    // Every remaining row is redrawn from its item after the removal.
    for (int r = 0; r < Count(); ++r) UpdateRow(r);
    Changed();
    if (OnAfterDelete) OnAfterDelete(this);
}

void TKvContainerList::Clear() {
    if (fReadOnly || Count() == 0) return;
    if (!Confirm(QStringLiteral("Deseja remover todos os itens da lista?"), QStringLiteral("Limpar"))) return;
    // Rows go from last to first so indexes stay valid; an item OnBeforeDelete refuses stays, and
    // Changed fires anyway.
    for (int r = Count() - 1; r >= 0; --r) {
        bool accept = true;
        if (OnBeforeDelete) OnBeforeDelete(this, GetObject(r), accept);
        if (!accept) continue;
        delete fList->takeTopLevelItem(r);
        fBound->ExtractObject(std::size_t(r));
    }
    Changed();
    if (OnAfterDelete) OnAfterDelete(this);
}

void TKvContainerList::keyPressEvent(QKeyEvent* AEvent) {
    switch (AEvent->key()) {
    case Qt::Key_Insert:
        // Insert adds and Delete removes, each through RunGuarded; Enter edits only with a
        // selection; any other key goes to QWidget.
        return RunGuarded(this, [this] { Add(); });
    case Qt::Key_Delete:
        return RunGuarded(this, [this] { Delete(); });
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (GetSelected()) return RunGuarded(this, [this] { Edit(); });
        break;
    }
    QWidget::keyPressEvent(AEvent);
}

std::string TKvContainerList::Section() const {
    auto* form = dynamic_cast<TKvPersistentForm*>(window());
    return form ? form->ClassName() : "TKvContainerList";
}

void TKvContainerList::Store(TIniFile& AIniFile) {
    std::string widths;
    // Each width is followed by a comma, e.g. widths 120 and 80 store "120,80,".
    for (int c = 0; c < fList->columnCount(); ++c) widths += std::to_string(fList->columnWidth(c)) + ",";
    AIniFile.WriteString(Section(), objectName().toStdString(), widths);
}

void TKvContainerList::Load(const TIniFile& AIniFile) {
    auto parts = Split(AIniFile.ReadString(Section(), objectName().toStdString(), ""), ',');
    // Extra or missing parts are tolerated and unreadable ones skipped; a saved 5 is widened to
    // 20.
    for (int c = 0; c < fList->columnCount() && c < int(parts.size()); ++c)
        if (auto w = TryStrToInt64(parts[std::size_t(c)])) fList->setColumnWidth(c, std::max<int>(kMinColumnWidth, int(*w)));
}

} // namespace kv

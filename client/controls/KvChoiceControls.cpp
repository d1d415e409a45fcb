/*
 * Implements how each choice control takes a value and gives one back. User edits reach
 * NotifyChange through clicked, idClicked or activated, and for the up-down through valueChanged
 * only while it has focus, so values written from code are not reported as edits. The combo box
 * remembers the kind of the last value written and answers GetValue in that kind; the lookup combo
 * box loads its items from the server when activated and keeps its chosen key in the settings
 * file.
 */
#include "controls/KvChoiceControls.hpp"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

#include "forms/uKvForm.hpp"
#include "settings/IniFile.hpp"
#include "services/KvNumberFormat.hpp"

namespace kv {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
bool IsInteger(const TValue& v) { return v.Kind() == TTypeKind::tkInteger || v.Kind() == TTypeKind::tkInt64; }

} // namespace

// ---- TKvCheckBox ----

TKvCheckBox::TKvCheckBox(QWidget* AParent) : QCheckBox(AParent), TKvDataControl(this) {
    connect(this, &QCheckBox::clicked, this, [this] { NotifyChange(); });
}

void TKvCheckBox::SetValue(const TValue& AValue) { setChecked(!AValue.IsEmpty() && AValue.IsOrdinal() && AValue.AsBoolean()); }

// ---- TKvRadioGroup ----

TKvRadioGroup::TKvRadioGroup(QWidget* AParent) : QGroupBox(AParent), TKvDataControl(this), fGroup(new QButtonGroup(this)) {
    new QVBoxLayout(this);
    connect(fGroup, &QButtonGroup::idClicked, this, [this] { NotifyChange(); });
}

// Old buttons are removed and deleted; each new button's id is its index in fItems, so checkedId
// maps straight back to the item.
void TKvRadioGroup::SetItems(const TPickItems& AItems) {
    for (QAbstractButton* b : fGroup->buttons()) {
        fGroup->removeButton(b);
        delete b;
    }
    fItems = AItems;
    for (int i = 0; i < int(fItems.size()); ++i) {
        auto* b = new QRadioButton(Q(fItems[i].Text), this);
        layout()->addWidget(b);
        fGroup->addButton(b, i);
    }
}

int TKvRadioGroup::ItemIndex() const { return fGroup->checkedId(); }

void TKvRadioGroup::SetItemIndex(int AIndex) {
    if (QAbstractButton* b = fGroup->button(AIndex)) return b->setChecked(true);
    // An exclusive group won't let its checked button be unchecked, so exclusivity is lifted while
    // every button is cleared; SetValue reaches this with -1 for a key no item has.
    fGroup->setExclusive(false);
    for (QAbstractButton* b : fGroup->buttons()) b->setChecked(false);
    fGroup->setExclusive(true);
}

TValue TKvRadioGroup::GetValue() const {
    int i = ItemIndex();
    // No selection or an index past the items gives -1, returned as a plain integer even after an
    // enumeration was written.
    int key = i >= 0 && i < int(fItems.size()) ? fItems[i].Key : -1;
    if (fEnumType && key >= 0) return TValue::FromOrdinal(TTypeKind::tkEnumeration, fEnumType, key);
    return TValue::FromInteger(key);
}

void TKvRadioGroup::SetValue(const TValue& AValue) {
    if (AValue.Kind() != TTypeKind::tkEnumeration && !IsInteger(AValue)) return;
    fEnumType = AValue.Kind() == TTypeKind::tkEnumeration ? AValue.TypeName() : nullptr;
    int index = -1;
    for (int i = 0; i < int(fItems.size()); ++i)
        if (fItems[i].Key == AValue.AsOrdinal()) index = i;
    SetItemIndex(index);
}

// ---- TKvUpDown ----

TKvUpDown::TKvUpDown(QWidget* AParent) : QSpinBox(AParent), TKvDataControl(this) {
    // The full int range is set so a written integer is not clamped to the spin box's narrower
    // default range.
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    connect(this, &QSpinBox::valueChanged, this, [this] {
        if (hasFocus()) NotifyChange();
    });
}

TValue TKvUpDown::GetValue() const {
    if (!OnGetValue) return TValue::FromInteger(value());
    // OnGetValue may rewrite the number as text; a result that is not an integer reads as 0.
    auto n = TryStrToInt64(HookedGet(std::to_string(value())));
    return TValue::FromInteger(n ? int(*n) : 0);
}

void TKvUpDown::SetValue(const TValue& AValue) {
    QSignalBlocker quiet(this);
    setValue(AValue.IsOrdinal() ? AValue.AsInteger() : 0);
    if (OnSetValue) {
        // OnSetValue rewrites the shown number after it is set, still under the blocker;
        // unreadable text shows 0.
        auto n = TryStrToInt64(HookedSet(std::to_string(value())));
        setValue(n ? int(*n) : 0);
    }
}

// ---- TKvComboBox ----

TKvComboBox::TKvComboBox(QWidget* AParent) : QComboBox(AParent), TKvDataControl(this) {
    setEditable(false);
    connect(this, &QComboBox::activated, this, [this] { NotifyChange(); });
}

void TKvComboBox::SetItems(const TPickItems& AItems) {
    QSignalBlocker quiet(this);
    clear();
    // The none item carries -1, the same key SelectedKey gives with nothing selected; the list
    // starts with no selection.
    if (UseNoneValue) addItem(QStringLiteral("Nenhum"), -1);
    for (const auto& item : AItems) addItem(Q(item.Text), item.Key);
    setCurrentIndex(-1);
}

void TKvComboBox::FillFromServer(TClientAdapter* AAdapter) {
    TPickItems items;
    GetDataPropertyList(AAdapter, DataClass, RefPropertyName,
                        OnSetValue ? TTextHook([this](std::string& t) { OnSetValue(this, t); }) : TTextHook(), &items,
                        Condition);
    SetItems(items);
}

int TKvComboBox::SelectedKey() const { return currentIndex() < 0 ? -1 : currentData().toInt(); }

void TKvComboBox::SelectKey(int AKey) {
    QSignalBlocker quiet(this);
    // findData gives -1 for an unknown key, which clears the selection.
    setCurrentIndex(findData(AKey));
}

TValue TKvComboBox::GetValue() const {
    if (fLast == TLastKind::Ordinal) {
        int key = SelectedKey();
        auto n = TryStrToInt64(HookedGet(std::to_string(key)));
        // A hooked result that is not an integer, or a negative key, returns integer -1, which
        // StoreValue treats as nothing chosen for an enumeration property.
        key = n ? int(*n) : -1;
        if (key < 0) return TValue::FromInteger(-1);
        return TValue::FromOrdinal(TTypeKind::tkEnumeration, fEnumType, key);
    }
    if (DataClass || fLast == TLastKind::Integer || fLast == TLastKind::Object) return TValue::FromInteger(SelectedKey());
    return TValue::FromString(HookedGet(currentIndex() < 0 ? std::string() : currentText().toStdString()));
}

void TKvComboBox::SetValue(const TValue& AValue) {
    try {
        if (AValue.Kind() == TTypeKind::tkEnumeration) {
            fLast = TLastKind::Ordinal;
            fEnumType = AValue.TypeName();
            return SelectKey(int(AValue.AsOrdinal()));
        }
        if (IsInteger(AValue)) {
            fLast = TLastKind::Integer;
            return SelectKey(AValue.AsInteger());
        }
        if (AValue.Kind() == TTypeKind::tkString) {
            fLast = TLastKind::Text;
            QSignalBlocker quiet(this);
            return setCurrentIndex(findText(Q(HookedSet(AValue.AsString()))));
        }
        if (auto* obj = dynamic_cast<const TBaseDataObject*>(AValue.AsObject())) {
            fLast = TLastKind::Object;
            return SelectKey(obj->Codigo().Value);
        }
        // An empty value clears the selection with key -2, which matches no item unless one was
        // given that key.
        if (AValue.IsEmpty()) SelectKey(-2);
    } catch (const std::exception&) {
        // A failed write leaves nothing selected before the error goes on to the caller.
        SelectKey(-2);
        throw;
    }
}

// ---- TKvLookUpComboBox ----

TKvLookUpComboBox::TKvLookUpComboBox(QWidget* AParent) : QComboBox(AParent), TKvDataControl(this) {
    setEditable(false);
    connect(this, &QComboBox::activated, this, [this] { NotifyChange(); });
}

int TKvLookUpComboBox::IdValue() const { return currentIndex() < 0 ? -1 : currentData().toInt(); }

void TKvLookUpComboBox::SetValue(const TValue& AValue) {
    // Only integers of 0 or more select; an unknown key clears the selection since findData gives
    // -1.
    if (!IsInteger(AValue) || AValue.AsInteger() < 0) return;
    QSignalBlocker quiet(this);
    setCurrentIndex(findData(AValue.AsInteger()));
}

void TKvLookUpComboBox::SetActive(bool AValue) {
    QSignalBlocker quiet(this);
    clear();
    if (!AValue) return;
    if (DataClassName.empty()) throw Exception(objectName().toStdString() + ": Propriedade DataClassName está com valor inválido");
    // The adapter is chosen in order: the local one, then the one assigned, then what AdapterOf
    // returns for the control. The first item is selected.
    TClientAdapter* adapter = fLocalAdapter ? fLocalAdapter : fAdapter ? fAdapter : AdapterOf(this);
    if (!adapter) throw Exception(objectName().toStdString() + ": Erro-Sem adaptador");
    TPickItems items;
    GetDataPropertyList(adapter, DataClassName, ListPropertyName, {}, &items, Condition);
    for (const auto& item : items) addItem(Q(item.Text), item.Key);
    setCurrentIndex(count() ? 0 : -1);
}

// The section is the owning persistent form's class name, so equally named controls on different
// forms keep separate entries.
std::string TKvLookUpComboBox::Section() const {
    auto* form = dynamic_cast<TKvPersistentForm*>(window());
    return form ? form->ClassName() : "TKvLookUpComboBox";
}

void TKvLookUpComboBox::Store(TIniFile& AIniFile) { AIniFile.WriteInteger(Section(), objectName().toStdString(), IdValue()); }

void TKvLookUpComboBox::Load(const TIniFile& AIniFile) {
    int id = AIniFile.ReadInteger(Section(), objectName().toStdString(), -1);
    if (id < 0) return;
    SetValue(TValue::FromInteger(id));
    // OnChange fires only when the saved key is still among the items; otherwise the selection is
    // left cleared.
    if (IdValue() >= 0 && OnChange) OnChange(this);
}

} // namespace kv

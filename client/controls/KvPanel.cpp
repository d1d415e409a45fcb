/*
 * Binds each passive control below the panel to a property path of the panel's object.
 * SetDataObject reads values into the controls, WidgetValuesToDataObject writes them back, and
 * ApplyUpdates copies them and can then insert or update the object through the adapter.
 * BoundControls picks the owned passive controls that IsOnDataPanel does not report, and a nested
 * TKvPanel is itself one of these, with its object as its value. fFilling is raised while filling,
 * so ControlChanged ignores the notices that filling causes. Adapters set here are pushed down to
 * the owned active controls, and CurrentAdapter prefers the local one.
 */
#include "controls/KvPanel.hpp"

#include <QMessageBox>
#include <QScopedValueRollback>
#include <QWidget>

#include "controls/DataBinding.hpp"
#include "controls/KvChoiceControls.hpp"
#include "dataobjects/DataObjectInfo.hpp"
#include "services/KvStrings.hpp"

namespace kv {

TKvPanel::TKvPanel(QWidget* AParent) : QFrame(AParent), TKvDataControl(this) { setFrameShape(QFrame::NoFrame); }

// The const_casts only adapt this const method to the helpers' non-const parameters; the panel is
// not changed.
std::vector<QWidget*> TKvPanel::BoundControls() const {
    std::vector<QWidget*> out;
    for (QWidget* w : OwnedWidgets(const_cast<TKvPanel*>(this), false))
        if (dynamic_cast<IKvPassiveControl*>(w) && !IsOnDataPanel(w, const_cast<TKvPanel*>(this))) out.push_back(w);
    return out;
}

void TKvPanel::SetValue(const TValue& AValue) {
    // Only a class-kind value can carry an object. Any other kind, or an object that is not a
    // TBaseDataObject, clears the binding, and SetDataObject(nullptr) then fills nothing.
    SetDataObject(AValue.Kind() == TTypeKind::tkClass ? dynamic_cast<TBaseDataObject*>(AValue.AsObject()) : nullptr);
}

// Enumerations always get their items again from the enum's names. Other properties fill a combo
// from the server only when it has a DataClass, an adapter exists, the property is a single object
// rather than a list, and the combo is still empty, so a filled list is not fetched twice.
void TKvPanel::FillPickList(QWidget* AControl, const TRttiProperty* AProp) {
    if (AProp->Kind() == TTypeKind::tkEnumeration) {
        auto items = EnumPickItems(AProp->TypeName());
        if (auto* c = dynamic_cast<TKvComboBox*>(AControl)) c->SetItems(items);
        if (auto* r = dynamic_cast<TKvRadioGroup*>(AControl)) r->SetItems(items);
        return;
    }
    auto* combo = dynamic_cast<TKvComboBox*>(AControl);
    const TClassInfo* cls = AProp->PropertyClass();
    if (combo && combo->DataClass && CurrentAdapter() && cls && !cls->IsList() && combo->count() == 0)
        combo->FillFromServer(CurrentAdapter());
}

void TKvPanel::FillControl(QWidget* AControl, TBaseDataObject* AObject, const std::string& APath) {
    auto* passive = dynamic_cast<IKvPassiveControl*>(AControl);
    try {
        // Items are loaded before SetValue below, so the value is written into a list that already
        // holds its entries.
        if (dynamic_cast<TKvComboBox*>(AControl) || dynamic_cast<TKvRadioGroup*>(AControl)) {
            const TRttiProperty* p = TDataObjectInfo::GetPropertyFor(AObject->ClassType(), APath);
            if (!p)
                throw Exception("Propriedade inexistente \"" + APath + "\" em " + AObject->ClassName());
            FillPickList(AControl, p);
        }
        // With an empty path a nested panel shares this panel's object. With a path it receives
        // the object read at that path, and then this panel's adapter.
        if (auto* panel = dynamic_cast<TKvPanel*>(AControl); panel && APath.empty()) return panel->SetDataObject(AObject);
        passive->SetValue(ReadPath(AObject, APath));
        if (auto* panel = dynamic_cast<TKvPanel*>(AControl)) panel->SetAdapter(CurrentAdapter());
    } catch (const std::exception& e) {
        QMessageBox::critical(window(), QStringLiteral("Erro"),
                              QString::fromStdString("Erro ao obter valor da propriedade \"" + APath + "\" no componente \"" +
                                                     AControl->objectName().toStdString() + "\"\n" + e.what()));
    }
}

void TKvPanel::SetDataObject(TBaseDataObject* AValue) {
    // The pointer is kept even when the panel is disabled, but the controls are then left as they
    // were.
    fDataObject = AValue;
    if (!AValue || !isEnabled()) return;
    // The rollback restores the previous fFilling on every exit, including an exception.
    QScopedValueRollback filling(fFilling, true);
    std::vector<QWidget*> controls = BoundControls();
    for (QWidget* w : controls)
        if (w->isEnabled()) FillControl(w, AValue, dynamic_cast<IKvPassiveControl*>(w)->GetObjPropertyName());
    // Runs after every enabled control holds its value.
    ResolveKeys(CurrentAdapter(), controls, this);
}

// Refreshes only the pick lists and leaves the values alone. A path without a property is skipped
// silently, where FillControl reports it.
void TKvPanel::FillControls() {
    if (!fDataObject) return;
    for (QWidget* w : BoundControls())
        if (dynamic_cast<TKvComboBox*>(w) || dynamic_cast<TKvRadioGroup*>(w)) {
            const TRttiProperty* p = TDataObjectInfo::GetPropertyFor(
                fDataObject->ClassType(), dynamic_cast<IKvPassiveControl*>(w)->GetObjPropertyName());
            if (p) FillPickList(w, p);
        }
}

void TKvPanel::WidgetValuesToDataObject(QWidget* AControl) {
    // A disabled panel copies nothing and does not complain about a missing object.
    if (!isEnabled()) return;
    if (!fDataObject) throw Exception(objectName().toStdString() + ": DataObject nulo");
    std::optional<EInvalidInput> refused;
    for (QWidget* w : BoundControls()) {
        // With AControl set to a child, only that control and its descendants are copied. With
        // AControl null or this panel, every bound control is copied.
        if (AControl && AControl != this && w != AControl && !AControl->isAncestorOf(w)) continue;
        auto* passive = dynamic_cast<IKvPassiveControl*>(w);
        // A nested panel writes into its own object, not into fDataObject. A nested panel without
        // an object is skipped.
        if (auto* panel = dynamic_cast<TKvPanel*>(w)) {
            if (panel->DataObject()) {
                try {
                    panel->WidgetValuesToDataObject();
                } catch (const EInvalidInput& e) {
                    // Only the first refusal is kept, and the remaining controls are still copied.
                    if (!refused) refused = e;
                }
            }
            continue;
        }
        if (passive->IsReadOnly()) continue;
        try {
            StoreValue(fDataObject, passive->GetObjPropertyName(), passive->GetValue(), w);
        } catch (const EInvalidInput& e) {
            if (!refused) refused = e;
        }
    }
    // The first refusal is thrown only after every other control has been copied.
    if (refused) throw *refused;
}

void TKvPanel::ApplyUpdates(bool AUseAdapter) {
    // In these cases Modified keeps its current value.
    if (!isEnabled() || !fDataObject || BoundControls().empty()) return;
    WidgetValuesToDataObject();
    // The handler receives the pointer by reference, so it can replace fDataObject before the
    // save.
    if (OnBeforeInsert) OnBeforeInsert(this, fDataObject);
    if (AUseAdapter) UpdateDataObject();
    // Cleared even when AUseAdapter is false and nothing was sent.
    fModified = false;
}

void TKvPanel::UpdateDataObject() {
    TClientAdapter* adapter = CurrentAdapter();
    if (!adapter || !fDataObject) return;
    // A key below 0 marks an unsaved object. For example, -1 goes to Insert and takes the key
    // Insert returns, while 0 and above go to Update.
    if (fDataObject->Codigo().Value < 0)
        fDataObject->SetCodigo(adapter->Insert(fDataObject));
    else
        adapter->Update(fDataObject);
    if (OnAfterUpdate) OnAfterUpdate(this);
}

void TKvPanel::PopulateComponentsFromComponent(QWidget* AInvoker) {
    auto* invoker = dynamic_cast<IKvPassiveControl*>(AInvoker);
    if (!invoker) return;
    // The match ignores case. For example, invoker "Cliente" gives "cliente.", so a control bound
    // to "Cliente.Nome" is filled from the invoker's object with the path "Nome".
    std::string prefix = LowerCase(invoker->GetObjPropertyName() + ".");
    auto* source = dynamic_cast<TBaseDataObject*>(invoker->GetValue().AsObject());
    for (QWidget* w : BoundControls()) {
        if (w == AInvoker) continue;
        std::string path = dynamic_cast<IKvPassiveControl*>(w)->GetObjPropertyName();
        if (LowerCase(path).rfind(prefix, 0) != 0) continue;
        std::string rest = path.substr(prefix.size());
        // Without an object behind the invoker, the dependent controls are emptied.
        if (source)
            FillControl(w, source, rest);
        else
            dynamic_cast<IKvPassiveControl*>(w)->SetValue({});
    }
}

void TKvPanel::SetModified(bool AValue) {
    fModified = AValue;
    if (OnChange) OnChange(this);
}

void TKvPanel::ControlChanged(QWidget* AControl) {
    // Notices caused by SetDataObject filling the controls do not count as edits.
    if (fFilling) return;
    SetModified(true);
    // Forwards the change so that the form or panel above is marked modified too.
    if (auto* r = ChangeReceiverOf(this)) r->ControlChanged(AControl);
}

void TKvPanel::SetActive(bool AValue) {
    // Reaches all descendants, but only the enabled ones. The adapter setters below reach direct
    // children only, whether enabled or not.
    for (QWidget* w : OwnedWidgets(this, true))
        if (auto* a = dynamic_cast<IKvActiveControl*>(w); a && w->isEnabled()) a->SetActive(AValue);
}

void TKvPanel::SetAdapter(TClientAdapter* AValue) {
    fAdapter = AValue;
    for (QWidget* w : OwnedWidgets(this, false))
        if (auto* a = dynamic_cast<IKvActiveControl*>(w)) a->SetAdapter(AValue);
}

void TKvPanel::SetLocalAdapter(TClientAdapter* AValue) {
    fLocalAdapter = AValue;
    for (QWidget* w : OwnedWidgets(this, false))
        if (auto* a = dynamic_cast<IKvActiveControl*>(w)) a->SetLocalAdapter(AValue);
}

} // namespace kv

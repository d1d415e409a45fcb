/*
 * Resolves a property path on a data object to the object holding its last property and that
 * property's runtime description, then reads through it, stores into it, or gives a list property
 * a list. StoreValue picks its conversion from the kind of the incoming value and the kind of the
 * property, and returns whether anything was stored.
 */
#include "controls/DataBinding.hpp"

#include "controls/KvGuiUtils.hpp"
#include "dataobjects/DataObjectInfo.hpp"

namespace kv {

EInvalidInput::EInvalidInput(QWidget* AControl, const std::string& APath, const std::string& AText)
    : TBalloonException(AControl, InvalidValueMessage(AText)), Path(APath), Text(AText) {}

namespace {

struct TTarget {
    TObject* Holder = nullptr;
    const TRttiProperty* Prop = nullptr;
};

// An unresolved path whose first name is a property yields an empty target rather than an error;
// only an unknown first name throws.
TTarget Locate(TObject* AObject, const std::string& APath) {
    if (!AObject || APath.empty()) return {};
    const TRttiProperty* prop = TDataObjectInfo::GetPropertyFor(AObject->ClassType(), APath);
    if (!prop) {
        std::string head = APath.substr(0, APath.find('.'));
        if (!AObject->ClassType()->GetProperty(head))
            throw Exception(AObject->ClassName() + ": Propriedade não encontrada: " + APath);
        return {};
    }
    return {TDataObjectInfo::GetInstanceFor(AObject, APath), prop};
}

} // namespace

TValue ReadPath(TObject* AObject, const std::string& APath) {
    TTarget t = Locate(AObject, APath);
    if (!t.Holder || !t.Prop || !t.Prop->IsReadable()) return {};
    return t.Prop->GetValue(t.Holder);
}

void EnsureList(TObject* AObject, const std::string& APath) {
    TTarget t = Locate(AObject, APath);
    // A list is created only for a writable class property whose class is a list and which holds
    // nothing yet, so an existing list stays.
    if (!t.Holder || !t.Prop || t.Prop->Kind() != TTypeKind::tkClass || !t.Prop->IsWritable()) return;
    const TClassInfo* cls = t.Prop->PropertyClass();
    if (cls && cls->IsList() && !t.Prop->GetObject(t.Holder)) t.Prop->SetObject(t.Holder, cls->Create());
}

bool StoreValue(TObject* AObject, const std::string& APath, const TValue& AValue, QWidget* AControl) {
    if (AValue.IsEmpty()) return false;
    TTarget t = Locate(AObject, APath);
    if (!t.Holder || !t.Prop || !t.Prop->IsWritable()) return false;
    const TRttiProperty& p = *t.Prop;
    switch (AValue.Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
    case TTypeKind::tkEnumeration:
        if (p.Kind() == TTypeKind::tkEnumeration) {
            if (AValue.AsOrdinal() < 0) return false;   // nothing chosen
            p.SetValue(t.Holder, TValue::FromOrdinal(TTypeKind::tkEnumeration, p.fType.Name, AValue.AsOrdinal()));
            return true;
        }
        if (p.Kind() == TTypeKind::tkClass) {
            const TClassInfo* cls = p.PropertyClass();
            if (!cls || !cls->IsDataObject() || cls->IsList()) return false;
            int key = AValue.AsInteger();
            auto* current = dynamic_cast<TBaseDataObject*>(p.GetObject(t.Holder));
            // A negative key clears the property and reports true even when it was already empty.
            if (key < 0) {
                if (current) p.SetObject(t.Holder, nullptr);
                return true;
            }
            // When the key matches the object already held, that object is kept untouched and
            // false is returned.
            if (current && current->Codigo().Value == key) return false;
            // The new object carries only its key; it is parented to the holder when the holder is
            // itself a data object.
            auto fresh = NewDataObject(*cls);
            fresh->SetCodigo(key);
            if (auto* parent = dynamic_cast<TBaseDataObject*>(t.Holder)) fresh->SetParent(parent);
            p.SetObject(t.Holder, std::move(fresh));
            return true;
        }
        if (p.Kind() == TTypeKind::tkString) {
            // An integer into a text property stores its decimal text, e.g. 42 becomes "42".
            p.SetValue(t.Holder, TValue::FromString(std::to_string(AValue.AsOrdinal())));
            return true;
        }
        p.SetValue(t.Holder, AValue);
        return true;
    case TTypeKind::tkString: {
        if (p.Kind() == TTypeKind::tkClass) return false;
        auto v = TextToPropertyValue(p, AValue.AsString());
        // The property's type could not read the text; EInvalidInput carries the control so it can
        // be marked.
        if (!v) throw EInvalidInput(AControl, APath, AValue.AsString());
        p.SetValue(t.Holder, std::move(*v));
        return true;
    }
    case TTypeKind::tkClass: {
        if (p.Kind() != TTypeKind::tkClass) return false;
        TObject* given = AValue.AsObject();
        TObject* current = p.GetObject(t.Holder);
        if (given == current) return false;   // edited in place
        if (!given) {
            p.SetObject(t.Holder, nullptr);
            return true;
        }
        auto* obj = dynamic_cast<const TBaseDataObject*>(given);
        if (!obj) return false;
        // A different object is cloned, so the holder owns a copy separate from the one the
        // control holds.
        auto copy = TDataObjectInfo::CloneObject(obj, false);
        if (auto* parent = dynamic_cast<TBaseDataObject*>(t.Holder)) copy->SetParent(parent);
        p.SetObject(t.Holder, std::move(copy));
        return true;
    }
    default:
        p.SetValue(t.Holder, AValue);
        return true;
    }
}

} // namespace kv

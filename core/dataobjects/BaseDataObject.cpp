/*
 * Answers class-level questions from annotations, where a class's first annotation holds its table
 * and each property's first annotation holds its column, and builds data objects from registered
 * classes. Creation goes through AsDataObject, which checks that the created object is a
 * TBaseDataObject before handing ownership on. The free property predicates read only that first
 * annotation and fall back to defaults when it is absent.
 */
#include "dataobjects/BaseDataObject.hpp"

#include "services/KvStrings.hpp"

namespace kv {

KV_CLASS(TBaseDataObject, "ClassesIstrel", (), CodigoProp())

bool TBaseDataObject::HasTable(TDataObjectClass cls) {
    // A null class, a class without annotations and a class whose first annotation has an empty
    // value all count as having no table.
    return cls && !cls->Annotations().empty() && !cls->Annotations().front().Valor.empty();
}

std::string TBaseDataObject::GetTableName(TDataObjectClass cls) {
    if (!cls) throw Exception("Método getTableName. Erro: Tipo inválido");
    if (!HasTable(cls)) throw Exception("Falta Atributo para o nome da tabela da classe " + cls->QualifiedClassName());
    return cls->Annotations().front().Valor;
}

// Takes the first property of type TPrimaryKey, whatever its name; an annotation with an empty
// value falls back to the property name.
std::string TBaseDataObject::GetIdName(TDataObjectClass cls) {
    if (!cls) return {};
    for (const auto* p : cls->GetProperties()) {
        if (p->TypeName() != "TPrimaryKey") continue;
        const Annotation* a = p->FirstAnnotation();
        return a && !a->Valor.empty() ? a->Valor : p->Name();
    }
    return {};
}

std::string TBaseDataObject::GetFieldName(TDataObjectClass cls, std::string_view APropertyName) {
    const TRttiProperty* p = cls ? cls->GetProperty(APropertyName) : nullptr;
    if (!p) return {};
    // Unlike GetIdName, an annotation with an empty value yields an empty name here; only a
    // property with no annotation at all falls back to its own name.
    const Annotation* a = p->FirstAnnotation();
    return a ? a->Valor : p->Name();
}

const TRttiProperty* TBaseDataObject::GetProperty(TDataObjectClass cls, std::string_view AFieldName) {
    if (!cls) return nullptr;
    // The reverse of GetFieldName, matched without regard to case; unannotated properties never
    // match, and the first match wins.
    for (const auto* p : cls->GetProperties()) {
        const Annotation* a = p->FirstAnnotation();
        if (a && SameText(a->Valor, AFieldName)) return p;
    }
    return nullptr;
}

std::string TBaseDataObject::GetClassTablePrefix(TDataObjectClass cls) {
    if (!cls || !cls->CanCreate() || !cls->IsDataObject()) return {};
    // A blank instance, so the normal constructor does not run; it is destroyed on return.
    auto o = cls->CreateBlank();
    return static_cast<TBaseDataObject*>(o.get())->GetTablePrefix();
}

namespace {
std::unique_ptr<TBaseDataObject> AsDataObject(std::unique_ptr<TObject> o) {
    // The release comes after the check, so while the check fails o still owns the created object.
    auto* d = dynamic_cast<TBaseDataObject*>(o.get());
    if (!d) RaiseInvalidType();
    o.release();
    return std::unique_ptr<TBaseDataObject>(d);
}
} // namespace

std::unique_ptr<TBaseDataObject> NewDataObject(const TClassInfo& cls) { return AsDataObject(cls.Create()); }
std::unique_ptr<TBaseDataObject> NewBlank(const TClassInfo& cls) { return AsDataObject(cls.CreateBlank()); }

std::string GetAttribName(const TRttiProperty* Prop, bool WithTable) {
    const Annotation* a = Prop->FirstAnnotation();
    if (!a)
        throw Exception("Falta Atributo para a propriedade: " + Prop->Name() + " da classe : " +
                        Prop->Parent()->ClassName());
    std::string name = a->Valor.empty() ? Prop->Name() : a->Valor;
    // E.g. table CLIENTE and column NOME give CLIENTE_NOME; GetTableName raises when the owning
    // class has no table.
    if (WithTable) name = TBaseDataObject::GetTableName(Prop->Parent()) + "_" + name;
    return name;
}

int GetAttribSize(const TRttiProperty* Prop) {
    const Annotation* a = Prop->FirstAnnotation();
    // Without an annotation the size is 0; the RefClass constructor also sets 0, and the others
    // default to 255.
    return a ? a->Size : 0;
}

TPropertySkill GetAttribSkill(const TRttiProperty* Prop) {
    const Annotation* a = Prop->FirstAnnotation();
    return a ? a->PropertySkill : PsNormal;
}

bool IsRequired(const TRttiProperty* Prop) {
    const Annotation* a = Prop->FirstAnnotation();
    return a && a->Required;
}

bool IsIndexed(const TRttiProperty* Prop) {
    const Annotation* a = Prop->FirstAnnotation();
    return a && a->Indexed;
}

bool IsAgregation(const TRttiProperty* Prop) {
    // A list property is recognised only by its class name containing TList<.
    return Prop->Kind() == TTypeKind::tkClass && ContainsText(Prop->PropertyClass()->ClassName(), "TList<");
}

bool IsComposition(const TRttiProperty* Prop) {
    return Prop->Kind() == TTypeKind::tkClass && !IsAgregation(Prop) && Prop->PropertyClass()->IsDataObject();
}

TDataObjectClass GetHostClass(const TRttiProperty* Prop) { return Prop->Parent(); }

TDataObjectClass GetClass(std::string_view AQualifiedName) { return FindRegisteredClass(AQualifiedName); }

void PrimaryValidate(const TObject* Obj, TDataObjectClass AClass) {
    if (!Obj) throw Exception("Objeto nulo");
    // With no class, any data object passes; with a class, the object must inherit from it.
    if (!AClass ? !Obj->ClassType()->IsDataObject() : !Obj->InheritsFrom(AClass)) throw Exception("Tipo inválido");
}

} // namespace kv

/*
 * Writes data objects to XML and reads them back through per-class plans built from reflected
 * properties. TSerializerCache::Get turns a class's visible properties into a write list, a field
 * list and a read list once per class, and both directions walk those lists. Writing recurses into
 * nested objects and list items through GetSerializedNode, which reuses the current serializer
 * when the object keeps the default one. Reading recurses through ReadObject up to a depth limit.
 * The TBaseDataObject operations at the end wrap both directions in documents, strings, streams
 * and files, and pass JSON to the JSON functions.
 */
#include "dataobjects/Serializer.hpp"

#include <typeinfo>

#include "dataobjects/SerializerJson.hpp"
#include "dataobjects/detail/SerializerPlan.hpp"
#include "dataobjects/SharedRecords.hpp"
#include "services/Base64.hpp"
#include "services/KvFiles.hpp"
#include "services/KvStrings.hpp"

namespace kv {

// ---- Class plans

namespace {

// Matched ignoring case; only ReadName consults this list.
bool IsReservedWord(std::string_view w) {
    static const char* const words[] = {
        "begin", "end", "procedure", "const", "var", "type", "mod", "div", "function", "reference", "then",
        "if", "do", "while", "repeat", "until", "uses", "interface", "public", "protected", "published",
        "private", "else", "nil", "and", "or", "xor", "not", "finally", "try", "except", "initialize", "finalize"};
    for (const char* r : words)
        if (SameText(w, r)) return true;
    return false;
}

bool IsVisible(const TRttiProperty* p) {
    return p->Visibility() == TMemberVisibility::mvPublic || p->Visibility() == TMemberVisibility::mvPublished;
}

// The annotation's Valor when not blank, else the property name.
const std::string* AnnotatedName(const TRttiProperty* p) {
    // Only the first annotation counts, and a Valor of blanks only counts as absent. The returned
    // pointer refers into the property's own annotation.
    const Annotation* a = p->FirstAnnotation();
    return a && !Trim(a->Valor).empty() ? &a->Valor : nullptr;
}

// One trailing underscore is always dropped, so the name "Nome_" is written as "Nome".
std::string WriteName(const TRttiProperty* p) {
    if (const std::string* n = AnnotatedName(p)) return *n;
    std::string n = p->Name();
    if (!n.empty() && n.back() == '_') n.pop_back();
    return n;
}

// The underscore is dropped only when what precedes it is a reserved word. So "end_" is read as
// "end", while "Nome_" stays "Nome_".
std::string ReadName(const TRttiProperty* p) {
    if (const std::string* n = AnnotatedName(p)) return *n;
    std::string n = p->Name();
    if (n.size() > 1 && n.back() == '_' && IsReservedWord(std::string_view(n).substr(0, n.size() - 1))) n.pop_back();
    return n;
}

// The item class of a list: the RefClass of the property's only annotation, else the list's own.
const TClassInfo* ListItemClass(const TRttiProperty* p) {
    // The RefClass is used only when it is the property's single annotation. Otherwise the item
    // class comes from the list property's class info.
    const auto& anns = p->Annotations();
    if (anns.size() == 1 && anns.front().RefClass.get()) return anns.front().RefClass.get();
    return p->PropertyClass()->ItemClass();
}

} // namespace

// Non-class properties are values and aggregations are lists. Other objects are split into data
// objects and everything else, such as streams.
TPropShape ShapeOf(const TRttiProperty* p) {
    if (p->Kind() != TTypeKind::tkClass) return TPropShape::psValue;
    if (IsAgregation(p)) return TPropShape::psList;
    return p->PropertyClass()->IsDataObject() ? TPropShape::psDataObject : TPropShape::psOtherObject;
}

// Plans are built once per class and never removed, so returned references live as long as the
// cache. Names claim first come, ignoring case, in GetProperties order. The name check runs before
// the readability test, so an unreadable property still blocks a later same-named one from being
// written. The read list does not check names.
const TClassPlan& TSerializerCache::Get(const TClassInfo* cls) {
    auto it = fPlans.find(cls);
    if (it != fPlans.end()) return *it->second;
    auto plan = std::make_unique<TClassPlan>();
    std::vector<const TRttiProperty*> seen;
    auto firstOfName = [&](const TRttiProperty* p) {
        for (const auto* s : seen)
            if (SameText(s->Name(), p->Name())) return false;
        seen.push_back(p);
        return true;
    };
    for (const auto* p : cls->GetProperties()) {
        if (!IsVisible(p)) continue;
        TPropShape shape = ShapeOf(p);
        bool first = firstOfName(p);
        if (first && p->IsReadable()) {
            // A non-positive attribute size falls back to 2 digits, and the key flag is set for
            // properties typed "TPrimaryKey".
            int size = GetAttribSize(p);
            plan->Write.push_back({p, WriteName(p), GetAttribSkill(p), IsRequired(p), p->TypeName() == "TPrimaryKey",
                                   size > 0 ? size : 2, shape});
            // Fields holds only the properties that are both written and writable.
            if (p->IsWritable()) plan->Fields.push_back({p, shape});
        }
        // Other objects such as streams are never read back. LowerName is the lowercased element
        // name and LowerPropName the lowercased property name; ReadObject tries them as fallbacks.
        if (p->IsWritable() && shape != TPropShape::psOtherObject) {
            TXmlReadProp r{p, ReadName(p), {}, LowerCase(p->Name()), GetAttribSkill(p), shape, nullptr, {}};
            r.LowerName = LowerCase(r.Name);
            if (shape == TPropShape::psList) {
                // A list of a class that is not registered keeps its items.
                const TClassInfo* item = ListItemClass(p);
                // The item class must be the very class registered under its qualified name.
                // Otherwise ItemClass stays null and ReadList leaves the list as it is.
                if (item && FindRegisteredClass(item->QualifiedClassName()) == item) {
                    r.ItemClass = item;
                    r.ItemElement = item->ClassName();
                }
            }
            plan->Read.push_back(std::move(r));
        }
    }
    // The plan is stored only after it is complete, keyed by the class info pointer.
    return *fPlans.emplace(cls, std::move(plan)).first->second;
}

// ---- Writing

TDefaultSerializer::TDefaultSerializer(TBaseDataObject* AObject)
    : FObject(AObject), FSerializeContext(TSerializerContext::Default()) {
    if (!AObject) throw Exception("Objeto não pode ser nulo");
}

TDefaultSerializer::~TDefaultSerializer() = default;

std::unique_ptr<TDefaultSerializer> TDefaultSerializer::Create(TBaseDataObject* AObject) {
    return std::make_unique<TDefaultSerializer>(AObject);
}

// When the context carries no cache, this serializer creates and owns one and records it in the
// context. Serializers handed that context share it.
TSerializerCache& TDefaultSerializer::Cache() {
    if (!FSerializeContext.HashDataInfo) {
        FHash = std::make_unique<TSerializerCache>();
        FSerializeContext.HashDataInfo = FHash.get();
    }
    return *FSerializeContext.HashDataInfo;
}

// Replaces the whole context, cache pointer included. The element name is already given by
// ARootNode.
void TDefaultSerializer::Serialize(std::string_view, pugi::xml_node ARootNode, const TSerializerContext& AFormatContext) {
    FSerializeContext = AFormatContext;
    WriteProperties(ARootNode);
}

// Changes only PlainText and keeps the rest of the context, such as the key flag from
// SetIgnoreKeyProperty.
void TDefaultSerializer::Serialize(std::string_view, pugi::xml_node ARootNode, bool PlainText) {
    FSerializeContext.PlainText = PlainText;
    WriteProperties(ARootNode);
}

namespace {
void AppendText(pugi::xml_node parent, const std::string& name, pugi::xml_node_type type, const std::string& text) {
    parent.append_child(name.c_str()).append_child(type).set_value(text.c_str());
}
} // namespace

// Walks the class's write plan for FObject. For each property, ProcessProperty is told the
// inclusion decision before anything is appended.
void TDefaultSerializer::WriteProperties(pugi::xml_node ANode) {
    const TClassPlan& plan = Cache().Get(FObject->ClassType());
    const TSerializerContext& ctx = FSerializeContext;
    for (const TXmlWriteProp& w : plan.Write) {
        const TRttiProperty* p = w.Prop;
        if (w.Shape != TPropShape::psValue) {
            TObject* obj = p->GetObject(FObject);
            // An object is included when present or required. A required null object is reported
            // as included but still writes nothing.
            bool include = obj != nullptr || w.Required;
            ProcessProperty(FObject, p, include);
            if (!include || !obj) continue;
            if (w.Shape == TPropShape::psList) {
                auto* list = static_cast<TObjectListBase*>(obj);
                // List items become sibling elements named after their own class, directly under
                // ANode, with no element for the list itself. ReadList looks for them in the same
                // place.
                for (size_t i = 0; i < list->Count(); ++i)
                    if (const TBaseDataObject* item = list->GetItem(i))
                        item->GetSerializedNode(*this, ANode, item->ClassName());
            } else if (w.Shape == TPropShape::psDataObject) {
                auto* nested = static_cast<TBaseDataObject*>(obj);
                pugi::xml_node child = nested->GetSerializedNode(*this, ANode, w.Name);
                // When the run-time class differs from the declared one, the qualified name goes
                // into _ClassName so ReadNested can recreate the subclass.
                if (nested->ClassType() != p->PropertyClass())
                    child.append_attribute("_ClassName").set_value(nested->ClassType()->QualifiedClassName().c_str());
            } else {
                ANode.append_child(w.Name.c_str()); // streams are not part of the XML form
            }
            continue;
        }
        TValue value = p->GetValue(FObject);
        std::string text = ValueToStrF(ctx, value, w.Digits);
        // Empty text is left out unless required. Non-required numeric zeros are left out even
        // though their text is not empty: an int16_t of 0 or a double of 0.0 writes nothing.
        // Booleans are an enumeration kind and escape the zero rule.
        bool include = !text.empty() || w.Required;
        if (!w.Required) {
            if (value.Kind() == TTypeKind::tkFloat && value.AsFloat() == 0) include = false;
            if ((value.Kind() == TTypeKind::tkInteger || value.Kind() == TTypeKind::tkInt64) && value.AsOrdinal() == 0)
                include = false;
        }
        ProcessProperty(FObject, p, include);
        // Checked after ProcessProperty, so the hook still sees the key property.
        if (ctx.IgnoreKey && w.IsKey) continue;
        if (!include) continue;
        // The skill picks the form: an attribute, a Base64 text element, a CDATA element, or a
        // plain text element.
        switch (w.Skill) {
        case PsAttribute: ANode.append_attribute(w.Name.c_str()).set_value(text.c_str()); break;
        case PsTextBlob: AppendText(ANode, w.Name, pugi::node_pcdata, Encode64(text)); break;
        case PsCData: AppendText(ANode, w.Name, pugi::node_cdata, text); break;
        default: AppendText(ANode, w.Name, pugi::node_pcdata, text); break;
        }
    }
}

TSerializerClass TBaseDataObject::GetDefaultSerializer() const { return &TDefaultSerializer::Create; }

pugi::xml_node TBaseDataObject::GetSerializedNode(TDefaultSerializer& ASerializer, pugi::xml_node AParent,
                                                  std::string_view AName) const {
    // The element is appended even when the object writes no properties. xmlns is added only when
    // the object declares its namespace and that namespace is not empty.
    pugi::xml_node node = AParent.append_child(std::string(AName).c_str());
    if (GetDeclareNamespace()) {
        std::string ns = GetNameSpace();
        if (!ns.empty()) node.append_attribute("xmlns").set_value(ns.c_str());
    }
    TSerializerClass make = GetDefaultSerializer();
    // The shortcut applies only when the object keeps the default factory and the serializer is
    // exactly TDefaultSerializer, not a derived type. Otherwise a fresh serializer runs with a
    // copy of the current context.
    if (make == &TDefaultSerializer::Create && typeid(ASerializer) == typeid(TDefaultSerializer)) {
        // A serializer of its own would be the very same with a copy of the context.
        ASerializer.WriteNested(const_cast<TBaseDataObject*>(this), node);
        return node;
    }
    auto serializer = make(const_cast<TBaseDataObject*>(this));
    serializer->Serialize(AName, node, ASerializer.Context());
    return node;
}

void TDefaultSerializer::WriteNested(TBaseDataObject* AObject, pugi::xml_node ANode) {
    // The destructor puts the outer object back even when writing throws, so the caller's loop
    // continues with its own object.
    struct TRestore {
        TBaseDataObject*& Object;
        TBaseDataObject* Outer;
        ~TRestore() { Object = Outer; }
    } restore{FObject, FObject};
    FObject = AObject;
    WriteProperties(ANode);
}

// ---- Reading

namespace {

// The text of an element: its text and CDATA children joined (in buf when there are several).
std::string_view ElementText(pugi::xml_node e, std::string& buf) {
    // A single text or CDATA child is returned as a view into the document without copying. With
    // several children, elements and comments are skipped: x followed by a CDATA section y gives
    // "xy".
    pugi::xml_node c = e.first_child();
    if (!c) return {};
    if (!c.next_sibling() && (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)) return c.value();
    buf.clear();
    for (; c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) buf += c.value();
    return buf;
}

// Skips comments, text and other non-element siblings.
pugi::xml_node NextElement(pugi::xml_node e) {
    do e = e.next_sibling();
    while (e && e.type() != pugi::node_element);
    return e;
}

void ReadObject(TBaseDataObject* obj, pugi::xml_node node, const TSerializerContext& ctx, TSerializerCache& cache,
                int depth);

void ReadList(TBaseDataObject* obj, const TXmlReadProp& r, pugi::xml_node node, const TSerializerContext& ctx,
              TSerializerCache& cache, int depth) {
    // With no usable item class or no matching item element, the list is left as it was, neither
    // cleared nor created.
    const TClassInfo* itemClass = r.ItemClass;
    if (!itemClass) return;
    pugi::xml_node e = node.child(r.ItemElement.c_str());
    if (!e) return;
    auto* list = static_cast<TObjectListBase*>(r.Prop->GetObject(obj));
    // An existing list is cleared and refilled. A missing one is created through the property
    // class's factory and handed to the property.
    if (list) {
        list->Clear();
    } else {
        auto created = r.Prop->PropertyClass()->Create();
        list = static_cast<TObjectListBase*>(created.get());
        r.Prop->SetObject(obj, std::move(created));
    }
    // Only the first run of item elements belongs to the list.
    for (; e && r.ItemElement == e.name(); e = NextElement(e)) {
        // Each item is created blank and given its parent before its properties are read, one
        // level deeper.
        auto item = NewBlank(*itemClass);
        item->SetParent(obj);
        ReadObject(item.get(), e, ctx, cache, depth + 1);
        list->AddObject(std::move(item));
    }
}

void ReadNested(TBaseDataObject* obj, const TXmlReadProp& r, pugi::xml_node e, const TSerializerContext& ctx,
                TSerializerCache& cache, int depth) {
    const TClassInfo* declared = r.Prop->PropertyClass();
    std::unique_ptr<TBaseDataObject> nested;
    // _ClassName, as written by WriteProperties, selects the concrete class. An unknown name
    // leaves the property untouched; a class that is not a data object or not derived from the
    // declared one throws.
    if (pugi::xml_attribute cn = e.attribute("_ClassName")) {
        const TClassInfo* cls = FindRegisteredClass(cn.value());
        if (!cls) return; // a module's class that this process does not know
        if (!cls->IsDataObject() || !cls->InheritsFrom(declared))
            throw Exception("Classe " + cls->QualifiedClassName() + " não é compatível com a propriedade " +
                            obj->ClassName() + "." + r.Prop->Name());
        nested = NewDataObject(*cls);
    } else {
        // Without _ClassName, the declared class is created blank.
        nested = NewBlank(*declared);
    }
    nested->SetParent(obj);
    ReadObject(nested.get(), e, ctx, cache, depth + 1);
    // The new object replaces whatever the property held.
    r.Prop->SetObject(obj, std::move(nested));
}

void ReadObject(TBaseDataObject* obj, pugi::xml_node node, const TSerializerContext& ctx, TSerializerCache& cache,
                int depth) {
    // The root is depth 0 and each nested object or list item adds one. Passing kMaxObjectDepth
    // throws.
    if (depth > kMaxObjectDepth)
        throw Exception("XML com objetos aninhados além de " + std::to_string(kMaxObjectDepth) + " níveis");
    const TClassPlan& plan = cache.Get(obj->ClassType());
    for (const TXmlReadProp& r : plan.Read) {
        if (r.Shape == TPropShape::psList) {
            ReadList(obj, r, node, ctx, cache, depth);
            continue;
        }
        pugi::xml_attribute attr;
        // Attributes are looked up only for value properties with the attribute skill, first by
        // name and then lowercased. When no attribute is found, a child element under the name or
        // the lowercased property name is accepted instead. When neither exists, the property
        // keeps its current value.
        if (r.Skill == PsAttribute && r.Shape == TPropShape::psValue) {
            attr = node.attribute(r.Name.c_str());
            if (!attr) attr = node.attribute(r.LowerName.c_str());
        }
        pugi::xml_node e;
        if (!attr) {
            e = node.child(r.Name.c_str());
            if (!e) e = node.child(r.LowerPropName.c_str());
            if (!e) continue;
        }
        if (r.Shape == TPropShape::psDataObject) {
            ReadNested(obj, r, e, ctx, cache, depth);
            continue;
        }
        // The view returned by ElementText may point into buf, so buf is declared here to outlive
        // the conversion.
        std::string buf;
        TValue v = StrToValueF(*r.Prop, attr ? std::string_view(attr.value()) : ElementText(e, buf), ctx);
        // Base64 is decoded after conversion, and only when the result is a string.
        if (r.Skill == PsTextBlob && v.Kind() == TTypeKind::tkString) v = TValue::FromString(Decode64(v.AsString()));
        r.Prop->SetValue(obj, std::move(v));
    }
}

[[noreturn]] void RaiseXmlError(const pugi::xml_parse_result& res, const std::string& source) {
    // The message names the source only when one is given, followed by the parser's description
    // and byte offset.
    throw Exception("XML inválido" + (source.empty() ? std::string() : " em " + source) + ": " + res.description() +
                    " (posição " + std::to_string(res.offset) + ")");
}

// The document element is read as the object itself; its name is not compared with the class.
void FillFromDocument(TBaseDataObject* obj, const pugi::xml_document& doc) {
    TDefaultSerializer serializer(obj);
    serializer.Unserialize(doc.document_element());
}

} // namespace

void TDefaultSerializer::Unserialize(pugi::xml_node ARootNode) {
    ReadObject(FObject, ARootNode, FSerializeContext, Cache(), 0);
}

// ---- Operations of data objects

namespace {
// The serializer comes from the object's own factory, so a class with its own serializer writes
// the root too. The root element is named after the class. xmlns is added whenever the namespace
// is not empty, without the declare check used for nested objects.
void BuildDocument(const TBaseDataObject* obj, bool IgnoreKey, pugi::xml_document& doc) {
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("utf-8");
    auto serializer = obj->GetDefaultSerializer()(const_cast<TBaseDataObject*>(obj));
    serializer->SetIgnoreKeyProperty(IgnoreKey);
    pugi::xml_node root = doc.append_child(obj->ClassName().c_str());
    std::string ns = obj->GetNameSpace();
    if (!ns.empty()) root.append_attribute("xmlns").set_value(ns.c_str());
    // The serializer's own PlainText is passed back, so the rest of its context, including the key
    // flag set above, is kept.
    serializer->Serialize(obj->ClassName(), root, serializer->Context().PlainText);
}

// Collects pugixml's output into a string.
struct TStringWriter : pugi::xml_writer {
    std::string Text;
    void write(const void* data, size_t size) override { Text.append(static_cast<const char*>(data), size); }
};
} // namespace

std::string TBaseDataObject::Serialize(bool IgnoreKeyPropery, TSerialMode Mode) const {
    // JSON ignores the key flag.
    if (Mode == smJSON) return DataObjectToJSON(this);
    pugi::xml_document doc;
    BuildDocument(this, IgnoreKeyPropery, doc);
    TStringWriter w;
    w.Text.reserve(4096);
    // Raw format: no indentation or line breaks. The 4096-byte reserve only reduces reallocations.
    doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(w.Text);
}

void TBaseDataObject::SaveToFile(const std::string& AFileName, bool IgnoreKey, TSerialMode Mode) const {
    // Written beside the target and renamed: a failure leaves the previous file whole.
    if (Mode == smJSON) {
        WriteFileAtomic(AFileName, DataObjectToJSON(this));
        return;
    }
    pugi::xml_document doc;
    BuildDocument(this, IgnoreKey, doc);
    // XML files are indented with two spaces per level; JSON again ignores the key flag.
    WriteFileAtomic(AFileName, [&](std::ostream& out) { doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8); });
}

void TBaseDataObject::LoadFromXML(std::string_view AXML) {
    pugi::xml_document doc;
    // The buffer is parsed as UTF-8, and errors name no source.
    pugi::xml_parse_result res = doc.load_buffer(AXML.data(), AXML.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!res) RaiseXmlError(res, {});
    FillFromDocument(this, doc);
}

void TBaseDataObject::LoadFromStream(std::istream& AStream) {
    pugi::xml_document doc;
    // The stream's encoding is detected by pugixml's default.
    pugi::xml_parse_result res = doc.load(AStream);
    if (!res) RaiseXmlError(res, {});
    FillFromDocument(this, doc);
}

void TBaseDataObject::LoadFromFile(const std::string& AFileName) {
    pugi::xml_document doc;
    pugi::xml_parse_result res = doc.load_file(AFileName.c_str());
    if (!res) RaiseXmlError(res, AFileName);
    FillFromDocument(this, doc);
}

std::unique_ptr<TBaseDataObject> TBaseDataObject::CreateFromFile(TDataObjectClass cls, const std::string& AFileName,
                                                                 TSerialMode Mode) {
    if (Mode == smXML) {
        // The object is created blank and then filled from the file.
        auto obj = NewBlank(*cls);
        obj->LoadFromFile(AFileName);
        return obj;
    }
    if (Mode == smJSON) {
        // Written as UTF-8; a file of another program may be Windows-1252.
        std::string bytes = ReadFile(AFileName);
        std::string_view text = bytes;
        // A leading UTF-8 byte order mark is dropped before conversion.
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        return CreateFromJSONData(cls, Utf8OrCp1252ToUtf8(text));
    }
    // Any mode other than XML or JSON yields null.
    return nullptr;
}

} // namespace kv

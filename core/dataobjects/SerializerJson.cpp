/*
 * Converts data objects to and from JSON values and text. TJsonWriter walks an object and, using a
 * per-class plan of properties from TSerializerCache, recurses into nested objects and list items,
 * numbering each one and keeping a stack of the objects still being written so a parent link can
 * become a reference. On reading, Parse builds a boost::json value with a custom handler that
 * reads doubles exactly. TJsonReader then creates objects by registered class name, checks them
 * against the expected class, sets their properties by the same plans, and resolves "FParent"
 * against a stack of enclosing objects. Each public entry point makes a new writer or reader, so
 * ids, caches and open-object stacks never carry over between texts.
 */
#include "dataobjects/SerializerJson.hpp"

#include <charconv>
#include <cmath>

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>

#include "dataobjects/Serializer.hpp"
#include "dataobjects/detail/SerializerPlan.hpp"
#include "dataobjects/SerializerValues.hpp"
#include "services/KvNumberFormat.hpp"

// The JSON form of a data object:
//
//   {"type": "<unit>.<class>", "id": <n>, "fields": {"<property>": <value>, ..., "FParent": <parent>}}
//
// - "type" is the qualified class name, "id" numbers the objects of one text in
//   the order they are written (1, 2, ...).
// - "fields" holds every public property that can be read and written (each
//   name once, the most derived declaration), named as the property, plus the
//   parent link "FParent" (named as its field, so that it never meets a property).
// - An object met again is written in the reference form {"type": ..., "ref": <n>}.
//   Objects own what they hold, so only "FParent" meets one again: a nested object
//   or list item points back to its owner. A parent outside the text is null.
// - Values: integers and enumerations as numbers (the ordinal), booleans as
//   true/false, characters and strings as strings (UTF-8, unchanged), floats and
//   dates (days since 30/12/1899) as numbers, Currency as a string holding its
//   exact decimal ("1234567890123.4567"; a double cannot hold every value, and
//   a number is still read), streams as standard
//   base64 strings, nested objects as objects, lists as arrays of objects, an
//   absent object, list or stream as null.

namespace kv {

namespace json = boost::json;

namespace {

// Written after every property and looked up only after all of them, by both TJsonWriter::Object
// and TJsonReader::Fill.
const char kParentField[] = "FParent";

// The 64 symbols of standard base64, indexed by 6-bit value; Base64Decode maps a symbol back to
// its value by its position in this string.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs each 3 input bytes into 24 bits and emits four 6-bit symbols, high bits first; a tail of 1
// or 2 bytes is zero-filled and closed with '='. Example: "ab" gives 0x616200, symbols 24, 22, 8
// and then '=', that is "YWI=".
std::string Base64Encode(std::string_view in) {
    std::string out;
    // Whole 3-byte groups, rounded up, times 4 symbols: 5 input bytes reserve 8.
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kB64[(v >> s) & 63];
    }
    // rest is 1 or 2 here; with only 1 byte the third symbol is also '='.
    if (size_t rest = in.size() - i) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | (rest == 2 ? uint32_t(uint8_t(in[i + 1])) << 8 : 0);
        out += kB64[v >> 18 & 63];
        out += kB64[v >> 12 & 63];
        out += rest == 2 ? kB64[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Accepts only lengths that are a multiple of 4, with at most two '=' in the last two positions
// and no symbol after them; any other character fails. Bits collect in acc and each full byte is
// emitted as soon as 8 are present, so padding needs no separate decoding. On false, out may
// already hold part of the bytes.
bool Base64Decode(std::string_view in, std::string& out) {
    if (in.size() % 4) return false;
    out.clear();
    out.reserve(in.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    size_t pad = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '=') {
            // '=' is refused before the last two positions, and a third '=' is refused; a data
            // symbol after any '=' is refused just below.
            if (i + 2 < in.size() || ++pad > 2) return false;
            continue;
        }
        if (pad) return false;
        const char* pos = std::char_traits<char>::find(kB64, 64, c);
        if (!pos) return false;
        // Old bits shift out of the unsigned 32-bit acc without harm; only the 8 bits just above
        // the still-pending bits are taken.
        acc = acc << 6 | uint32_t(pos - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char(acc >> bits & 0xFF);
        }
    }
    return true;
}

// ---- Writing

class TJsonWriter {
public:
    // Writes o as {type, id, fields}. The id is taken before the fields, so ids follow pre-order:
    // the root is 1, and each nested object or list item gets the next number when its own writing
    // starts. o stays on fOpen while its fields are written, so its descendants can find it as
    // their parent.
    void Object(const TBaseDataObject* o, json::value& out) {
        json::object& jo = out.emplace_object();
        jo.reserve(3);
        const std::string& type = o->ClassType()->QualifiedClassName();
        jo.emplace("type", type);
        int id = ++fNextId;
        jo.emplace("id", id);
        // fields uses jo's storage, so under DataObjectToJSON every part of the value comes from
        // one monotonic resource.
        json::object& fields = jo.emplace("fields", json::object(jo.storage())).first->value().get_object();
        const TClassPlan& plan = fCache.Get(o->ClassType());
        // One slot more than the plan's fields, for FParent.
        fields.reserve(plan.Fields.size() + 1);
        fOpen.push_back({o, id});
        // fields[name] inserts a null that Field overwrites; a property that Field leaves
        // untouched is written as null.
        for (const TJsonField& f : plan.Fields) Field(o, f, fields[f.Prop->Name()]);
        // Inserted as null. It becomes a reference only if the parent is still on fOpen; a parent
        // outside the text, or no parent, leaves it null.
        json::value& parent = fields[kParentField];
        if (const TBaseDataObject* p = o->GetParent())
            for (const auto& [openObj, openId] : fOpen)
                if (openObj == p) {
                    json::object& ref = parent.emplace_object();
                    ref.emplace("type", p->ClassType()->QualifiedClassName());
                    ref.emplace("ref", openId);
                    break;
                }
        // Popped only after FParent, so the search above still sees o and every object that
        // encloses it.
        fOpen.pop_back();
    }

private:
    // Chooses the JSON form from the shape in the plan; an absent object or list, or a non-stream
    // object, leaves out null.
    void Field(const TBaseDataObject* o, const TJsonField& f, json::value& out) {
        const TRttiProperty* p = f.Prop;
        switch (f.Shape) {
        case TPropShape::psValue: Value(p->GetValue(o), out); return;
        case TPropShape::psDataObject:
            // Recurses with out as the target, so the nested object takes the next id.
            if (auto* nested = static_cast<const TBaseDataObject*>(p->GetObject(o))) Object(nested, out);
            return;
        case TPropShape::psList:
            if (auto* list = static_cast<const TObjectListBase*>(p->GetObject(o))) {
                json::array& arr = out.emplace_array();
                arr.reserve(list->Count());
                // Null items are skipped, so the array can be shorter than Count(). Each item is
                // written into a null slot appended just before.
                for (size_t i = 0; i < list->Count(); ++i)
                    if (const TBaseDataObject* item = list->GetItem(i)) Object(item, arr.emplace_back(nullptr));
            }
            return;
        case TPropShape::psOtherObject:
            // Only a TMemoryStream is written, as base64 of its bytes; an object of any other
            // class stays null.
            if (auto* ms = dynamic_cast<const TMemoryStream*>(p->GetObject(o))) out = Base64Encode(ms->Data);
            return;
        }
    }

    // Maps a property value to a JSON scalar by its type kind and, for enumerations and floats,
    // its type name. Kinds not listed and non-finite floats leave out null.
    static void Value(const TValue& v, json::value& out) {
        switch (v.Kind()) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkInt64: out = v.AsOrdinal(); return;
        case TTypeKind::tkEnumeration:
            // Boolean is an enumeration to RTTI, but it is written as true/false rather than as
            // its ordinal.
            if (std::string_view(v.TypeName()) == "Boolean") out = v.AsBoolean();
            else out = v.AsOrdinal();
            return;
        // A one-character string holding the ordinal's low byte.
        case TTypeKind::tkChar: out = std::string(1, char(v.AsOrdinal())); return;
        case TTypeKind::tkFloat:
            // Four fixed decimals under the default context, whose decimal separator is '.'. The
            // reader parses the string with the same settings and gets the exact value back.
            if (std::string_view(v.TypeName()) == "Currency")
                out = CurrToStrF(v.AsCurrency(), TFloatFormat::ffFixed, 4, TSerializerContext::Default().FormatSettings);
            else if (std::isfinite(v.AsFloat()))
                out = v.AsFloat();
            return;
        case TTypeKind::tkString: out = v.AsString(); return;
        default: return;
        }
    }

    // Belongs to the writer, so each class's plan is built once and serves every object of that
    // class in one text.
    TSerializerCache fCache;
    std::vector<std::pair<const TBaseDataObject*, int>> fOpen; // the objects being written, outermost first
    // The last id handed out; the first object gets 1.
    int fNextId = 0;
};

// ---- Reading

[[noreturn]] void RaiseJson(const std::string& what) { throw Exception("JSON inválido: " + what); }

// Where an object sits, named only when an error needs it.
struct TWhere {
    const TBaseDataObject* Owner = nullptr;
    const TRttiProperty* Prop = nullptr;
    // "Owner.Property" for an error inside a field, or "texto" for the top-level object; Prop is
    // read only when Owner is set.
    std::string Text() const { return Owner ? Owner->ClassName() + "." + Prop->Name() : "texto"; }
};

std::string Where(const TBaseDataObject* o, const TRttiProperty* p) { return TWhere{o, p}.Text(); }

// Quotes the offending value in the message. A text longer than 200 characters is cut to its first
// 100 plus "...". p must not be null, since its type name is read.
[[noreturn]] void RaiseField(const json::value& v, const TBaseDataObject* o, const TRttiProperty* p) {
    std::string text = json::serialize(v);
    if (text.size() > 200) text = text.substr(0, 100) + "...";
    throw Exception("Erro na conversão do valor " + text + " para a propriedade " + Where(o, p) + " (" +
                    std::string(p->TypeName()) + ")");
}

// Resolves the "type" string to a registered data-object class. It raises when the type is missing
// or not a string, when the name is unknown, or when the class is not a data object. When known is
// given, names already resolved are answered from it and new ones are added, so each distinct
// class name is looked up only once per reader.
const TClassInfo* ClassOf(const json::object& o, const TWhere& where,
                          std::vector<std::pair<std::string, const TClassInfo*>>* known = nullptr) {
    const json::value* type = o.if_contains("type");
    if (!type || !type->is_string()) RaiseJson("falta o nome da classe (\"type\") em " + where.Text());
    std::string_view name = type->get_string();
    if (known)
        for (const auto& [n, c] : *known)
            if (n == name) return c;
    const TClassInfo* cls = FindRegisteredClass(name);
    if (!cls) throw Exception(std::string(name) + " - Classe não encontrada");
    if (!cls->IsDataObject()) RaiseJson("a classe " + std::string(name) + " não é um objeto de dados");
    if (known) known->emplace_back(name, cls);
    return cls;
}

// Takes an integer from any JSON number that holds one exactly: an int64 as it is, a uint64 up to
// INT64_MAX, and a double only when it is integral with magnitude at most 9.2e18, which stays
// below 2^63 so the cast cannot overflow. Example: 3.0 gives 3, while 3.5 and 1e19 give false.
bool AsInteger(const json::value& v, int64_t& out) {
    if (v.is_int64()) return out = v.get_int64(), true;
    if (v.is_uint64()) return v.get_uint64() <= uint64_t(INT64_MAX) && (out = int64_t(v.get_uint64()), true);
    if (v.is_double()) {
        double d = v.get_double();
        if (d != std::trunc(d) || std::fabs(d) > 9.2e18) return false;
        return out = int64_t(d), true;
    }
    return false;
}


// Builds objects from a parsed value. One reader serves one text; fOpen and fKnown carry state
// only within that text.
class TJsonReader {
public:
    // A reference form is refused where an object is due, because the writer puts references only
    // in FParent. The class comes from "type" and must be expected or inherit from it. The object
    // is created and then filled from its fields.
    std::unique_ptr<TBaseDataObject> Object(const json::value& v, const TClassInfo* expected, const TWhere& where,
                                            int depth) {
        if (!v.is_object()) RaiseJson("objeto esperado em " + where.Text());
        const json::object& o = v.get_object();
        if (o.contains("ref")) RaiseJson("referência a um objeto já lido em " + where.Text());
        const TClassInfo* cls = ClassOf(o, where, &fKnown);
        if (expected && !cls->InheritsFrom(expected))
            throw Exception("Tipo inválido: " + cls->QualifiedClassName() + " onde se espera " +
                            expected->QualifiedClassName() + " (" + where.Text() + ")");
        auto obj = NewDataObject(*cls);
        Fill(obj.get(), o, depth);
        return obj;
    }

    // depth counts data-object levels, 0 for the root, and anything deeper than kMaxObjectDepth
    // raises before reading. Without "fields" the object keeps the values it was created with.
    // Properties missing from fields are left unchanged; those present are set in plan order.
    void Fill(TBaseDataObject* obj, const json::object& o, int depth) {
        if (depth > kMaxObjectDepth)
            RaiseJson("objetos aninhados além de " + std::to_string(kMaxObjectDepth) + " níveis");
        int64_t id = 0;
        // "id" is optional and becomes 0 when absent, so a missing id can only match a reference
        // to 0.
        if (const json::value* jid = o.if_contains("id"); jid && !AsInteger(*jid, id))
            RaiseJson("\"id\" não numérico em " + obj->ClassName());
        const json::value* fv = o.if_contains("fields");
        if (!fv) return;
        if (!fv->is_object()) RaiseJson("\"fields\" deve ser um objeto em " + obj->ClassName());
        const json::object& fields = fv->get_object();
        // The object stays on fOpen only while its own fields are read. During that time the
        // FParent of a nested object can name it, or any object around it, by id.
        fOpen.push_back({id, obj});
        for (const TJsonField& f : fCache.Get(obj->ClassType()).Fields)
            if (const json::value* jv = fields.if_contains(f.Prop->Name())) Field(obj, f, *jv, depth);
        fOpen.pop_back();
        // Resolved after the pop, so it must name an enclosing object; for the root fOpen is empty
        // and any non-null FParent raises. For nested objects Field then calls SetParent with the
        // owner, so the owner overrides this value.
        if (const json::value* parent = fields.if_contains(kParentField); parent && !parent->is_null())
            obj->SetParent(Referenced(*parent, obj));
    }

private:
    // The reference form of an object that encloses this one.
    TBaseDataObject* Referenced(const json::value& v, const TBaseDataObject* obj) {
        // Only the "ref" member is read; the reference's "type" is not checked.
        const json::value* ref = v.is_object() ? v.get_object().if_contains("ref") : nullptr;
        int64_t id;
        if (!ref || !AsInteger(*ref, id)) RaiseJson("\"FParent\" deve ser uma referência em " + obj->ClassName());
        // Searched from the outermost object; when ids repeat, the outermost match wins.
        for (const auto& [openId, openObj] : fOpen)
            if (openId == id) return openObj;
        RaiseJson("referência " + std::to_string(id) + " desconhecida em " + obj->ClassName() + ".FParent");
    }

    // JSON null clears an object, list or stream property but leaves a plain value as it was.
    void Field(TBaseDataObject* obj, const TJsonField& f, const json::value& v, int depth) {
        const TRttiProperty* p = f.Prop;
        switch (f.Shape) {
        case TPropShape::psValue:
            if (!v.is_null()) p->SetValue(obj, Value(v, obj, p));
            return;
        case TPropShape::psDataObject: {
            std::unique_ptr<TBaseDataObject> nested;
            if (!v.is_null()) {
                // The property's declared class is the expected class, so a descendant is
                // accepted.
                nested = Object(v, p->PropertyClass(), TWhere{obj, p}, depth + 1);
                nested->SetParent(obj);
            }
            p->SetObject(obj, std::move(nested));
            return;
        }
        case TPropShape::psList: {
            if (v.is_null()) {
                p->SetObject(obj, nullptr);
                return;
            }
            if (!v.is_array()) RaiseJson("lista esperada em " + Where(obj, p));
            // A new list of the property's class replaces the old one. Items must be of the list's
            // item class, and a bad item raises before the property is set, so the partly built
            // list is discarded.
            auto list = p->PropertyClass()->Create();
            auto* l = static_cast<TObjectListBase*>(list.get());
            for (const json::value& item : v.get_array()) {
                auto o = Object(item, l->ItemClass(), TWhere{obj, p}, depth + 1);
                o->SetParent(obj);
                l->AddObject(std::move(o));
            }
            p->SetObject(obj, std::move(list));
            return;
        }
        case TPropShape::psOtherObject: {
            // Objects other than TMemoryStream are skipped on reading, as the writer leaves them
            // null.
            if (p->PropertyClass() != &TMemoryStream::StaticClass()) return;
            if (v.is_null()) {
                p->SetObject(obj, nullptr);
                return;
            }
            std::string data;
            // A value that is not a string, or not valid base64, raises with the value quoted.
            if (!v.is_string() || !Base64Decode(v.get_string(), data)) RaiseField(v, obj, p);
            p->SetObject(obj, std::make_unique<TMemoryStream>(std::move(data)));
            return;
        }
        }
    }

    // Converts a JSON scalar to the property's type, raising through RaiseField on a wrong kind or
    // a value out of range.
    static TValue Value(const json::value& v, const TBaseDataObject* obj, const TRttiProperty* p) {
        const char* tn = p->fType.Name;
        std::string_view typeName = tn;
        int64_t i;
        switch (p->Kind()) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkInt64: {
            int64_t lo, hi;
            // Range by type name: a Byte given 300 raises, and so does a Word given -1.
            IntegerRange(typeName, lo, hi);
            if (!AsInteger(v, i) || i < lo || i > hi) RaiseField(v, obj, p);
            return TValue::FromOrdinal(p->Kind(), tn, i);
        }
        case TTypeKind::tkEnumeration:
            // true/false become 1/0, so a Boolean reads back what the writer wrote; other
            // enumerations take an ordinal from 0 to INT32_MAX.
            if (v.is_bool()) i = v.get_bool();
            else if (!AsInteger(v, i) || i < 0 || i > INT32_MAX) RaiseField(v, obj, p);
            return TValue::FromOrdinal(TTypeKind::tkEnumeration, tn, i);
        case TTypeKind::tkChar:
            if (!v.is_string()) RaiseField(v, obj, p);
            // Only the first byte is kept; an empty string gives ordinal 0.
            return TValue::FromOrdinal(TTypeKind::tkChar, tn,
                                       v.get_string().empty() ? 0 : static_cast<unsigned char>(v.get_string()[0]));
        case TTypeKind::tkFloat: {
            // The string is the exact form the writer produces; a plain number is still accepted
            // further down.
            if (typeName == "Currency" && v.is_string()) {
                auto c = TryStrToCurr(v.get_string(), TSerializerContext::Default().FormatSettings);
                if (!c) RaiseField(v, obj, p);
                return TValue::FromCurrency(*c);
            }
            if (!v.is_number()) RaiseField(v, obj, p);
            double d = v.to_number<double>();
            if (!std::isfinite(d)) RaiseField(v, obj, p); // a number too large for a double
            if (typeName == "Currency") {
                // A double outside Currency's range makes TryFromDouble fail, and the value is
                // refused.
                auto c = Currency::TryFromDouble(d);
                if (!c) RaiseField(v, obj, p);
                return TValue::FromCurrency(*c);
            }
            return TValue::FromFloat(tn, d);
        }
        case TTypeKind::tkString:
            if (!v.is_string()) RaiseField(v, obj, p);
            return TValue::FromString(std::string(v.get_string()));
        default: RaiseField(v, obj, p);
        }
    }

    // One plan per class, shared by every object read from the text.
    TSerializerCache fCache;
    std::vector<std::pair<int64_t, TBaseDataObject*>> fOpen; // enclosing objects by id
    std::vector<std::pair<std::string, const TClassInfo*>> fKnown; // classes already looked up
};

// Builds the value like Boost's own parser, but reads every double from its
// text exactly (the library's fast reading can be one unit in the last place
// off, and a value must survive a round trip unchanged).
struct TExactNumbers {
    // basic_parser requires these limits from its handler; here they are the containers' own
    // maxima.
    static constexpr size_t max_object_size = json::object::max_size();
    static constexpr size_t max_array_size = json::array::max_size();
    static constexpr size_t max_key_size = json::string::max_size();
    static constexpr size_t max_string_size = json::string::max_size();

    // Builds the value bottom-up: each end event folds the elements pushed since the matching
    // begin into an object or array.
    json::value_stack st;
    std::string number; // pieces of a number split across input

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code&) { return true; }
    bool on_object_end(size_t n, json::error_code&) { return st.push_object(n), true; }
    bool on_array_begin(json::error_code&) { return true; }
    bool on_array_end(size_t n, json::error_code&) { return st.push_array(n), true; }
    bool on_key_part(json::string_view s, size_t, json::error_code&) { return st.push_chars(s), true; }
    bool on_key(json::string_view s, size_t, json::error_code&) { return st.push_key(s), true; }
    bool on_string_part(json::string_view s, size_t, json::error_code&) { return st.push_chars(s), true; }
    bool on_string(json::string_view s, size_t, json::error_code&) { return st.push_string(s), true; }
    bool on_number_part(json::string_view s, json::error_code&) { return number.append(s.data(), s.size()), true; }
    // An integer also ends a number, so any pieces left over are dropped.
    bool on_int64(int64_t i, json::string_view, json::error_code&) { return number.clear(), st.push_int64(i), true; }
    bool on_uint64(uint64_t u, json::string_view, json::error_code&) { return number.clear(), st.push_uint64(u), true; }
    // s is the last piece of the number's text. Together with the earlier pieces it is read by
    // from_chars, and if that fails (for example, out of range) the parser's own d is kept
    // instead.
    bool on_double(double d, json::string_view s, json::error_code&) {
        number.append(s.data(), s.size());
        double exact;
        auto r = std::from_chars(number.data(), number.data() + number.size(), exact);
        number.clear();
        st.push_double(r.ec == std::errc() ? exact : d);
        return true;
    }
    bool on_bool(bool b, json::error_code&) { return st.push_bool(b), true; }
    bool on_null(json::error_code&) { return st.push_null(), true; }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }
};

// Parses a whole text into values of sp; objects may nest as deep as the reader allows.
json::value Parse(std::string_view text, json::storage_ptr sp) {
    json::parse_options opts;
    // One data-object level can use three JSON levels (the object, its "fields" and a list's
    // array), so kMaxObjectDepth levels fit, with a small margin. Depth beyond that fails here as
    // a parse error.
    opts.max_depth = 3 * kMaxObjectDepth + 8;
    opts.allow_invalid_utf8 = true; // texts pass unchanged
    json::basic_parser<TExactNumbers> p(opts);
    // The value is built in sp's memory, so the caller must keep sp alive as long as the result is
    // used.
    p.handler().st.reset(std::move(sp));
    json::error_code ec;
    // more=false marks the text as complete; write_some stops after one value and returns the
    // count of characters consumed.
    size_t n = p.write_some(false, text.data(), text.size(), ec);
    // Anything other than whitespace after the value is an error.
    if (!ec && text.find_first_not_of(" \t\r\n", n) != std::string_view::npos) ec = json::error::extra_data;
    // n is where parsing stopped, reported in the message.
    if (ec) RaiseJson(ec.message() + " (posição " + std::to_string(n) + ")");
    return p.handler().st.release();
}

} // namespace

void MarshalDataObject(const TBaseDataObject* AObject, json::value& AOut) {
    if (!AObject) {
        AOut = nullptr;
        return;
    }
    // A new writer for each call, so ids restart at 1 in every text.
    TJsonWriter w;
    w.Object(AObject, AOut);
}

std::string DataObjectToJSON(const TBaseDataObject* AObject) {
    // The value's memory all comes from mr and is released in one step after serialization.
    json::monotonic_resource mr;
    json::value v(&mr);
    MarshalDataObject(AObject, v);
    return json::serialize(v);
}

std::unique_ptr<TBaseDataObject> UnmarshalDataObject(const json::value& AValue, TDataObjectClass AExpected) {
    if (AValue.is_null()) return nullptr;
    // A new reader for each call, so a reference cannot reach an object from another call.
    TJsonReader r;
    return r.Object(AValue, AExpected, TWhere{}, 0);
}

std::unique_ptr<TBaseDataObject> DataObjectFromJSON(std::string_view AText, TDataObjectClass AExpected) {
    json::monotonic_resource mr;
    // The value lives in mr only until the return. Strings and stream bytes are copied into the
    // objects, so mr can be freed.
    return UnmarshalDataObject(Parse(AText, &mr), AExpected);
}

void FillDataObjectFromJSON(TBaseDataObject* AObject, std::string_view AText) {
    json::monotonic_resource mr;
    json::value v = Parse(AText, &mr);
    if (!v.is_object()) RaiseJson("objeto esperado");
    // The exact class is required, not a descendant, because the object already exists. A missing
    // or unknown type raises inside ClassOf first.
    if (ClassOf(v.get_object(), TWhere{}) != AObject->ClassType())
        throw Exception("Tipo inválido: " + std::string(v.get_object().at("type").get_string()) + " onde se espera " +
                        AObject->ClassType()->QualifiedClassName());
    TJsonReader r;
    // Filling starts at depth 0; properties missing from the text keep the values the object
    // already had.
    r.Fill(AObject, v.get_object(), 0);
}

void TBaseDataObject::LoadFromJSON(std::string_view JSON) { FillDataObjectFromJSON(this, JSON); }

std::unique_ptr<TBaseDataObject> TBaseDataObject::CreateFromJSONData(TDataObjectClass cls, std::string_view Data) {
    json::monotonic_resource mr;
    json::value v = Parse(Data, &mr);
    // Unlike DataObjectFromJSON, a text that is not an object (JSON null included) gives no object
    // rather than an error; malformed text still raises in Parse.
    if (!v.is_object()) return nullptr;
    return UnmarshalDataObject(v, cls);
}

} // namespace kv

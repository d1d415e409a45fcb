/*
 * Builds and serves the metadata of one data-object class, and holds static helpers that turn
 * property values into SQL-style literals, walk dotted property paths, resolve list item classes,
 * and clone or compare objects. SetClass checks the class and hands it to ExtractInfo, which fills
 * the key, column and list collections that GetProperty, FindProperty and GetKeyName then search.
 * ValueToStr gives one literal per value kind, and PropValueToStr joins those literals over a
 * property list. CloneObject and IsEqual recurse into nested data objects through reflection.
 */
#include "dataobjects/DataObjectInfo.hpp"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <unordered_map>

#include "services/KvDateUtils.hpp"
#include "services/KvStrings.hpp"

namespace kv {

void TDataObjectInfo::SetClass(TDataObjectClass AClass) {
    // FClass is set only after both checks pass, so a refused class leaves the previous metadata
    // in place.
    if (!AClass) throw Exception("TDataObjectInfo.SetClass: Valor nulo");
    if (!AClass->IsDataObject())
        throw Exception("A classe \"" + AClass->ClassName() + "\" deve ser descendente de TBaseDataObject");
    FClass = AClass;
    ExtractInfo(AClass);
}

void TDataObjectInfo::ExtractInfo(TDataObjectClass AClass) {
    if (!AClass) throw Exception("Propriedade DataClass está nula");
    // Every call starts from empty lists, so calling it again rebuilds the metadata rather than
    // appending to it.
    FProperties.clear();
    FAgregations.clear();
    FAllProperties.clear();
    FKeyProperty = nullptr;
    FTableName = AClass->Annotations().empty() ? std::string() : AClass->Annotations().front().Valor;

    const auto& props = AClass->GetProperties();
    for (const auto* p : props)
        if (p->TypeName() == "TPrimaryKey" && p->Name() == "Codigo") {
            FKeyProperty = p;
            break;
        }

    // A property declared again higher up the chain: the ancestor's declaration
    // wins and moves to the end.
    std::unordered_map<std::string_view, const TRttiProperty*> seen;
    for (const auto* p : props) {
        // Unannotated properties are not columns; Codigo is skipped here and put first below.
        if (p->Annotations().empty() || p->Name() == "Codigo") continue;
        if (p->Visibility() != TMemberVisibility::mvPublic && p->Visibility() != TMemberVisibility::mvPublished)
            continue;
        auto it = seen.find(p->Name());
        // A repeated name replaces its earlier entry, which leaves its place; so GetProperties
        // order [A, B, A'] gives [B, A'].
        if (it != seen.end()) {
            std::erase(FAllProperties, it->second);
            it->second = p;
        } else {
            seen.emplace(p->Name(), p);
        }
        FAllProperties.push_back(p);
    }
    if (FKeyProperty) FAllProperties.insert(FAllProperties.begin(), FKeyProperty);
    // Class-typed TList properties go to FAgregations; everything else, the key included, goes to
    // FProperties, each in FAllProperties order.
    for (const auto* p : FAllProperties) (IsAgregation(p) ? FAgregations : FProperties).push_back(p);
}

std::string TDataObjectInfo::GetKeyName() const {
    if (!FKeyProperty) return {};
    const Annotation* a = FKeyProperty->FirstAnnotation();
    // A value that is only blanks counts as absent, yet a value that is kept is returned
    // untrimmed.
    if (a && !Trim(a->Valor).empty()) return a->Valor;
    return FKeyProperty->Name();
}

const TRttiProperty* TDataObjectInfo::GetProperty(std::string_view AttribName) const {
    // Matches column names without regard to case and searches FProperties only, so list
    // properties are never found.
    for (const auto* p : FProperties)
        if (SameText(GetAttribName(p, false), AttribName)) return p;
    return nullptr;
}

const TRttiProperty* TDataObjectInfo::FindProperty(std::string_view APropertyName) const {
    for (const auto* p : FAllProperties)
        if (p->Name() == APropertyName) return p;
    return nullptr;
}

namespace {
std::string FixedSix(Currency c) {
    // Four decimals of the value, printed with six.
    int64_t raw = c.Raw;
    bool neg = raw < 0;
    // Negating in unsigned arithmetic keeps the most negative Raw from overflowing; e.g. Raw
    // -12345 gives a = 12345 and the text -1.234500.
    uint64_t a = neg ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%04" PRIu64 "00", neg ? "-" : "", a / 10000, a % 10000);
    return buf;
}
// ".zzz" when the time has milliseconds.
std::string MsText(double v) {
    // E.g. 250 milliseconds give .250; a time on a whole second gives nothing.
    int ms = DecodeTime(v).MSec;
    if (!ms) return {};
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%03d", ms);
    return buf;
}

// The shortest decimal that reads back as the same double.
std::string DayNumber(double v) {
    char buf[64];
    // Fixed format without a precision never uses an exponent.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}
} // namespace

std::string TDataObjectInfo::ValueToStr(const TValue& AValue) {
    std::string_view tn = AValue.TypeName();
    switch (AValue.Kind()) {
    // An object value becomes the Codigo of a data object, and NULL for a null or non-data object.
    case TTypeKind::tkUnknown:
    case TTypeKind::tkClass:
    case TTypeKind::tkPointer: {
        TObject* o = AValue.AsObject();
        if (o && o->ClassType()->IsDataObject()) return std::to_string(static_cast<TBaseDataObject*>(o)->GetCodigo());
        return "NULL";
    }
    case TTypeKind::tkInteger:
        // A negative foreign key, such as the -1 of no record, is written as null.
        if (tn == "TForeignKey" && AValue.AsOrdinal() < 0) return "null";
        return std::to_string(AValue.AsOrdinal());
    case TTypeKind::tkInt64: return std::to_string(AValue.AsOrdinal());
    case TTypeKind::tkEnumeration:
        // Booleans are written as -1 for true and 0 for false.
        if (tn == "Boolean") return AValue.AsOrdinal() ? "-1" : "0";
        return std::to_string(AValue.AsOrdinal());
    case TTypeKind::tkFloat: {
        const TFormatSettings& fs = TFormatSettings::Brazil();
        double v = AValue.AsFloat();
        bool isDate = tn == "TDate" || tn == "TDateTime" || tn == "TTime" || tn == "TDateTimeUTC";
        // Out-of-range dates raise before any formatting.
        if (isDate && !DateTimeInRange(v)) RaiseConversionError(AValue.ToString(), tn);
        // Dates are day.month.year, date-times year.month.day with hh:nn:ss and, where present,
        // milliseconds; all of these are quoted.
        if (tn == "TDate") return "'" + FormatDateTime("dd\".\"mm\".\"yyyy", v, fs) + "'";
        if (tn == "TDateTime") return "'" + FormatDateTime("yyyy\".\"mm\".\"dd hh\":\"nn\":\"ss", v, fs) + MsText(v) + "'";
        if (tn == "TTime") return "'" + FormatDateTime("hh\":\"nn\":\"ss", v, fs) + MsText(v) + "'";
        if (tn == "TDateTimeUTC") return DayNumber(v); // stored as the day number itself
        // Any other float is read as Currency, so four decimals, and printed with six: e.g. Raw
        // 15000 gives 1.500000.
        return FixedSix(AValue.AsCurrency());
    }
    case TTypeKind::tkString:
        // An empty string is written as an unquoted NULL, not as an empty literal.
        if (AValue.AsString().empty()) return "NULL";
        return QuotedStr(AValue.AsString());
    case TTypeKind::tkChar:
        if (AValue.AsOrdinal() == 0) return "NULL";
        return QuotedStr(AValue.ToString());
    }
    // Kinds not handled above fall back to the value's own text.
    return AValue.ToString();
}

std::string TDataObjectInfo::PropValueToStr(const TObject* AInstance, const TPropertyList& PropList, bool IncludeName,
                                            std::string_view Prefix) {
    // Builds a comma-separated list whose items are NAME = literal, or the literal alone, using
    // ValueToStr for each property of PropList.
    std::string result;
    for (const auto* p : PropList) {
        if (IsAgregation(p) || !p->IsReadable()) continue;
        TPropertySkill skill = GetAttribSkill(p);
        // Lists, unreadable properties and merged or blob properties are left out of the list.
        if (skill == PsMerged || skill == PsTextBlob || skill == PsBinBlob) continue;
        std::string literal = ValueToStr(p->GetValue(AInstance));
        std::string name = GetAttribName(p, false);
        // E.g. prefix END and column RUA give END_RUA.
        if (!Prefix.empty()) name = std::string(Prefix) + "_" + name;
        int size = GetAttribSize(p);
        if (p->Kind() == TTypeKind::tkString && size > 0 && literal.size() >= 2 && literal.front() == '\'') {
            // Text longer than its column is cut to the column size (in characters).
            if (size_t(size) < Utf8Length(literal) - 2) {
                std::string bare = ReplaceAll(literal, "'", "");
                literal = "'" + Utf8Left(bare, size_t(size)) + "'";
            }
        }
        result += IncludeName ? name + " = " + literal : literal;
        result += ',';
    }
    // Drops the trailing comma; an empty or fully skipped list gives an empty string.
    if (!result.empty()) result.pop_back();
    return result;
}

namespace {
std::pair<std::string_view, std::string_view> SplitPath(std::string_view path) {
    // Splits at the first dot only: Endereco.Cidade.Nome gives Endereco and Cidade.Nome.
    size_t dot = path.find('.');
    if (dot == std::string_view::npos) return {path, {}};
    return {path.substr(0, dot), path.substr(dot + 1)};
}
} // namespace

const TRttiProperty* TDataObjectInfo::GetPropertyFor(TDataObjectClass AClass, std::string_view APath) {
    while (AClass) {
        auto [head, rest] = SplitPath(APath);
        const TRttiProperty* p = AClass->GetProperty(head);
        if (!p) return nullptr;
        if (rest.empty()) return p;
        // A segment before the last must be an object property, whose declared class is searched
        // next; anything else ends the walk with null.
        if (p->Kind() != TTypeKind::tkClass && p->Kind() != TTypeKind::tkPointer) return nullptr;
        AClass = p->PropertyClass();
        APath = rest;
    }
    return nullptr;
}

// Returns the object that owns the path's last property, e.g. Cliente.Nome gives the Cliente
// object; a null object met on the way gives null, and an unknown name raises.
TObject* TDataObjectInfo::GetInstanceFor(TObject* AInstance, std::string_view APath) {
    if (!AInstance) return nullptr;
    TDataObjectClass cls = AInstance->ClassType();
    if (!cls) throw Exception("Parâmetro ARttiType está nulo");
    for (;;) {
        auto [head, rest] = SplitPath(APath);
        const TRttiProperty* p = cls->GetProperty(head);
        if (!p) throw Exception(cls->ClassName() + ": Propriedade não encontrada: " + std::string(APath));
        // A non-object property with path still left ends the walk at the current instance, and
        // the rest of the path is ignored.
        if ((p->Kind() == TTypeKind::tkClass || p->Kind() == TTypeKind::tkPointer) && !rest.empty()) {
            TObject* next = p->GetObject(AInstance);
            if (!next) return nullptr;
            cls = p->PropertyClass();
            AInstance = next;
            APath = rest;
            continue;
        }
        return AInstance;
    }
}

std::string TDataObjectInfo::ExtractClassNameOfList(const TObject* AList, bool Qualified) {
    if (!AList) return {};
    // E.g. TList<Mod.TItem> gives Mod.TItem, or TItem when not qualified.
    std::string name = ReplaceAll(ReplaceAll(AList->ClassName(), "TList<", ""), ">", "");
    if (!Qualified) {
        size_t dot = name.rfind('.');
        if (dot != std::string::npos) name = name.substr(dot + 1);
    }
    return name;
}

TDataObjectClass TDataObjectInfo::GetClassOfList(const TObject* AList) {
    if (!AList) return nullptr;
    return GetClass(ExtractClassNameOfList(AList, true));
}

TDataObjectClass TDataObjectInfo::GetClassOfPropertyList(const TRttiProperty* AProperty) {
    if (!AProperty || AProperty->Kind() != TTypeKind::tkClass) return nullptr;
    // Uses the declared type name, so no list instance is needed.
    std::string name = ReplaceAll(ReplaceAll(AProperty->TypeName(), "TList<", ""), ">", "");
    return GetClass(name);
}

TDataObjectClass TDataObjectInfo::GetDataClass(std::string_view AClassName) {
    TDataObjectClass c = GetClass(AClassName);
    if (!c) throw Exception(std::string(AClassName) + " - Classe não encontrada");
    return c;
}

std::unique_ptr<TBaseDataObject> TDataObjectInfo::CloneObject(const TBaseDataObject* ASource, bool ResetIdList) {
    // Looked up by qualified name so that the clone, created blank, is of the source's registered
    // class.
    TDataObjectClass cls = GetDataClass(ASource->ClassType()->QualifiedClassName());
    auto target = NewBlank(*cls);
    for (const auto* p : cls->GetProperties()) {
        if (!p->IsWritable()) continue;
        try {
            if (p->Kind() == TTypeKind::tkClass) {
                TObject* value = p->GetObject(ASource);
                if (!value) continue;
                if (auto* list = dynamic_cast<TObjectListBase*>(value)) {
                    // A fresh list of the same class, filled with deep clones whose parent is the
                    // new target.
                    auto newList = value->ClassType()->Create();
                    auto* nl = static_cast<TObjectListBase*>(newList.get());
                    for (size_t i = 0; i < list->Count(); ++i) {
                        auto item = CloneObject(list->GetItem(i), ResetIdList);
                        item->SetParent(target.get());
                        // ResetIdList gives list items Codigo -1, the no-record key; other nested
                        // objects keep theirs unless the property is merged.
                        if (ResetIdList) item->SetCodigo(-1);
                        nl->AddObject(std::move(item));
                    }
                    p->SetObject(target.get(), std::move(newList));
                } else if (auto* ms = dynamic_cast<TMemoryStream*>(value)) {
                    // Streams are copied by their bytes, not shared.
                    p->SetObject(target.get(), std::make_unique<TMemoryStream>(ms->Data));
                } else if (auto* obj = dynamic_cast<TBaseDataObject*>(value)) {
                    auto clone = CloneObject(obj, ResetIdList);
                    clone->SetParent(target.get());
                    if (GetAttribSkill(p) == PsMerged) clone->SetCodigo(-1);
                    p->SetObject(target.get(), std::move(clone));
                }
            } else {
                // Simple values, the top-level Codigo included, are copied as they are.
                p->SetValue(target.get(), p->GetValue(ASource));
            }
        } catch (const std::exception& e) {
            // Errors are re-raised prefixed with class and property, e.g. TPedido-Itens, with the
            // original message on the next line.
            throw Exception(ASource->ClassName() + "-" + p->Name() + "\n" + e.what());
        }
    }
    return target;
}

bool TDataObjectInfo::IsEqual(const TBaseDataObject* Obj1, const TBaseDataObject* Obj2) {
    // Objects of different classes raise instead of comparing unequal.
    if (Obj1->ClassType() != Obj2->ClassType()) throw Exception("Erro: Os objetos são de classes diferentes");
    for (const auto* p : Obj1->ClassType()->GetProperties()) {
        // Key properties are skipped, so a record and its clone compare equal.
        if (p->TypeName() == "TPrimaryKey") continue;
        switch (p->Kind()) {
        case TTypeKind::tkClass:
        case TTypeKind::tkPointer: {
            TObject* a = p->GetObject(Obj1);
            TObject* b = p->GetObject(Obj2);
            auto* da = dynamic_cast<TBaseDataObject*>(a);
            auto* db = dynamic_cast<TBaseDataObject*>(b);
            if (da && db) {
                if (!IsEqual(da, db)) return false; // nested objects of different classes raise too
            } else if (a != b) {
                return false;
            }
            break;
        }
        case TTypeKind::tkString:
            if (p->GetValue(Obj1).AsString() != p->GetValue(Obj2).AsString()) return false;
            break;
        case TTypeKind::tkFloat:
            // Floats, dates and money among them, must match exactly.
            if (p->GetFloat(Obj1) != p->GetFloat(Obj2)) return false;
            break;
        default:
            if (p->GetOrdinal(Obj1) != p->GetOrdinal(Obj2)) return false;
            break;
        }
    }
    return true;
}

} // namespace kv

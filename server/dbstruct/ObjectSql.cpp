// SELECT, INSERT and UPDATE statements of one object, and text blobs in chunks.
#include "dbstruct/ServerClasses.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {
// Only the last occurrence is replaced (rfind), so an earlier "%s" or "%d" in the template stays.
// Without a placeholder the template is returned unchanged.
std::string ReplacePlaceholder(const std::string& tpl, std::string_view placeholder, std::string_view value) {
    size_t pos = tpl.rfind(placeholder);
    if (pos == std::string::npos) return tpl;
    return tpl.substr(0, pos) + std::string(value) + tpl.substr(pos + placeholder.size());
}

// Strings compare by text, floats by exact ==, and every other kind by ordinal value.
bool SameValue(const TRttiProperty* p, const TBaseDataObject* a, const TBaseDataObject* b) {
    switch (p->Kind()) {
    case TTypeKind::tkString: return p->GetValue(a).AsString() == p->GetValue(b).AsString();
    case TTypeKind::tkFloat: return p->GetFloat(a) == p->GetFloat(b);
    default: return p->GetOrdinal(a) == p->GetOrdinal(b);
    }
}

// Bytes per appending UPDATE in SetTextBlobData; a full chunk becomes 32768 hex characters.
constexpr size_t kBlobChunk = 16384;
} // namespace

// The template built by ExtractInfo ends "where KEY = %d"; Id 42 gives "... = 42".
std::string TDataObjectInfoDB::GenerateSelectCode(int Id) const {
    return ReplacePlaceholder(FSqlSelTpl, "%d", std::to_string(Id));
}

std::string TDataObjectInfoDB::GenerateInsertCode(const TBaseDataObject* AInstance) const {
    return ReplacePlaceholder(FSqlInsTpl, "%s", PropValueToStr(AInstance, FProperties, false));
}

// Plain class-kind properties are never reported. Non-merged compositions count as changed when
// exactly one side is null, or when both are set with different GetCodigo values; both null counts
// as unchanged.
TPropertyList TDataObjectInfoDB::GetChangedProperties(const TBaseDataObject* AOldInstance,
                                                      const TBaseDataObject* AUpdateInstance) const {
    TPropertyList changed;
    for (const auto* p : FProperties) {
        if (!IsComposition(p)) {
            // Streams are written on their own, never reported here.
            if (p->Kind() == TTypeKind::tkClass) continue;
            if (!SameValue(p, AOldInstance, AUpdateInstance)) changed.push_back(p);
        } else if (GetAttribSkill(p) != PsMerged) {
            auto* a = static_cast<TBaseDataObject*>(p->GetObject(AOldInstance));
            auto* b = static_cast<TBaseDataObject*>(p->GetObject(AUpdateInstance));
            if (!a != !b || (a && b && a->GetCodigo() != b->GetCodigo())) changed.push_back(p);
        }
    }
    return changed;
}

// An object stored in a host's table is updated through the host's id column.
std::string TDataObjectInfoDB::UpdateKeyName() const { return FHostClass ? FHostKeyName : GetKeyName(); }

// A non-blob UPDATE comes first. Then each text blob is cleared to '' before SetTextBlobData
// appends to it with ||; without the clear, the old text would be kept in front of the new.
void TDataObjectInfoDB::GenerateUpdateCode(const TBaseDataObject* AInstance, const TPropertyList& PropList,
                                           std::vector<std::string>& ACmdList) const {
    if (PropList.empty()) throw Exception("Lista vazia");
    std::string key = UpdateKeyName();
    std::string id = std::to_string(AInstance->GetCodigo());
    TPropertyList blobs, others;
    for (const auto* p : PropList) (GetAttribSkill(p) == PsTextBlob ? blobs : others).push_back(p);
    if (!others.empty()) {
        // Merged objects and binary blobs write nothing here: no empty SET list.
        std::string set = PropValueToStr(AInstance, others, true, FFieldPrefix);
        // Nothing is pushed when PropValueToStr renders no assignments.
        if (!set.empty()) ACmdList.push_back("update " + GetTableName() + " set " + set + " where " + key + " = " + id);
    }
    for (const auto* p : blobs) {
        ACmdList.push_back("update " + GetTableName() + " set " + ColumnName(p) + " = '' where " + key + " = " + id);
        std::string text = p->GetValue(AInstance).AsString();
        // An empty text leaves the column as ''.
        if (!text.empty()) SetTextBlobData(AInstance->GetCodigo(), p, ACmdList, &text);
    }
}

// Each chunk is one UPDATE that appends an x'..' literal. E.g. 40000 bytes give chunks of 16384,
// 16384 and 7232, so three statements; 32768 bytes give two statements, then n is 0 and the loop
// stops. A null or empty stream gives nothing.
void TDataObjectInfoDB::SetTextBlobData(int Id, const TRttiProperty* AProperty, std::vector<std::string>& ACmdList,
                                        const std::string* AStream) const {
    if (!AStream) return;
    static const char kHex[] = "0123456789ABCDEF";
    std::string column = ColumnName(AProperty);
    std::string head = "update " + GetTableName() + " set " + column + " = " + column + " || x'";
    std::string tail = "' WHERE " + UpdateKeyName() + " = " + std::to_string(Id);
    for (size_t pos = 0;; pos += kBlobChunk) {
        // The inner min stops the subtraction from wrapping when pos has reached the size.
        size_t n = std::min(kBlobChunk, AStream->size() - std::min(pos, AStream->size()));
        if (n == 0) break;
        std::string hex;
        hex.reserve(2 * n);
        for (size_t i = 0; i < n; ++i) {
            auto b = static_cast<unsigned char>((*AStream)[pos + i]);
            // High nibble first, in upper-case hex.
            hex += kHex[b >> 4];
            hex += kHex[b & 15];
        }
        ACmdList.push_back(head + hex + tail);
        // A short chunk must be the last one, so the loop stops without another pass.
        if (n < kBlobChunk) break;
    }
}

} // namespace kv

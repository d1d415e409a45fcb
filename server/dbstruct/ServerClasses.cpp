// Class metadata for SQL: names, key and the SQL templates.
#include "dbstruct/ServerClasses.hpp"

#include "services/KvStrings.hpp"

namespace kv {

namespace {
// Keeps the last n code points, working in UTF-32 so multibyte characters are never split.
std::string Right(std::string_view s, size_t n) {
    std::u32string u = Utf8ToU32(s);
    if (u.size() > n) u.erase(0, u.size() - n);
    return U32ToUtf8(u);
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
    std::string r;
    for (size_t i = 0; i < items.size(); ++i) r += (i ? std::string(sep) : std::string()) + items[i];
    return r;
}
} // namespace

// E.g. table "MOVIMENTACAOESTOQUE" is cut to "MOVIMENTACAOESTO", then up to 15 characters of the
// column follow.
std::string UniqueConstraintName(std::string_view ATable, std::string_view AColumn) {
    return Utf8Left(ATable, 16) + Utf8Left(AColumn, 15);
}

// E.g. module "VENDAS", table "PEDIDO_ITEM" and column "COD_PRODUTO" give "VEND" + "PEDIDOITEM" +
// "CODPRODUTO" = "VENDPEDIDOITEMCODPRODUTO". With merge prefix "ENDERECO" the table part starts
// from "ENDEREC" + "PEDIDO_ITEM".
std::string ForeignKeyName(std::string_view AModuleName, std::string_view ATable, std::string_view AColumn,
                           std::string_view AMergePrefix) {
    std::string table = AMergePrefix.empty() ? std::string(ATable) : Utf8Left(AMergePrefix, 7) + Utf8Left(ATable, 70);
    std::string name = Utf8Left(AModuleName, 4) + Right(ReplaceAll(table, "_", ""), 14) +
                       Right(ReplaceAll(AColumn, "_", ""), 14);
    return UpperCase(Utf8Left(name, 31));
}

// A class property that is not a binary blob maps to integer, its reference column; kinds not
// listed map to char.
TDBRType ColumnTypeOf(const TRttiProperty* AProperty) {
    TPropertySkill skill = GetAttribSkill(AProperty);
    std::string_view tn = AProperty->TypeName();
    switch (AProperty->Kind()) {
    case TTypeKind::tkInteger: return dbsInteger;
    case TTypeKind::tkInt64: return dbsBigInt;
    case TTypeKind::tkChar: return dbsChar;
    case TTypeKind::tkEnumeration: return dbsEnum;
    case TTypeKind::tkFloat:
        if (tn == "TDate") return dbsDate;
        if (tn == "TDateTime") return dbsDateTime;
        if (tn == "TTime") return dbsTime;
        return dbsFloat;
    case TTypeKind::tkString: return skill == PsTextBlob ? dbsTextBlob : dbsString;
    case TTypeKind::tkClass: return skill == PsBinBlob ? dbsBinBlob : dbsInteger;
    default: return dbsChar;
    }
}

// The domains GenerateFieldDefs uses for foreign keys, enumerations and the primary key.
TDataObjectInfoDB::TDataObjectInfoDB() : FFKDomain("INTEGER"), FEnumDomain("SMALLINT"), FPKDomain("INTEGER NOT NULL") {}

// Throws when the class has no key property. A first annotation with a non-blank Valor names the
// column, returned untrimmed; otherwise the property name is used.
std::string TDataObjectInfoDB::GetKeyName() const {
    if (!FKeyProperty)
        throw Exception("A propriedade da chave primária da classe \"" + (FClass ? FClass->ClassName() : std::string()) +
                        "\" está indefinida");
    const Annotation* a = FKeyProperty->FirstAnnotation();
    if (a && !Trim(a->Valor).empty()) return a->Valor;
    return FKeyProperty->Name();
}

// An object stored in a host class's table uses that host's prefix and table.
std::string TDataObjectInfoDB::GetTableName() const {
    if (FHostClass)
        return TBaseDataObject::GetClassTablePrefix(FHostClass) + TBaseDataObject::GetTableName(FHostClass);
    return TBaseDataObject::GetClassTablePrefix(FClass) + FTableName;
}

// E.g. field prefix "ENDERECO" and property column "RUA" give "ENDERECO_RUA".
std::string TDataObjectInfoDB::ColumnName(const TRttiProperty* p) const {
    std::string name = GetAttribName(p);
    return FFieldPrefix.empty() ? name : FFieldPrefix + "_" + name;
}

// Runs the base ExtractInfo first. The table name comes from the class's first annotation, or the
// class name, only when SetTableName has not set one. INSERT leaves out merged and both blob
// kinds; SELECT leaves out merged, binary blobs and TBitmap, so text blobs are read but written
// separately.
void TDataObjectInfoDB::ExtractInfo(TDataObjectClass AClass) {
    TDataObjectInfo::ExtractInfo(AClass);
    FHostKeyName.clear();
    FTableMerged = false;
    if (FTableName.empty()) {
        if (!AClass->Annotations().empty()) {
            FTableName = AClass->Annotations().front().Valor;
            FTableMerged = AClass->Annotations().front().PropertySkill == PsMerged;
        } else {
            FTableName = AClass->ClassName();
        }
    }
    std::vector<std::string> insertCols, selectCols;
    for (const auto* p : FAllProperties) {
        if (p == FKeyProperty || IsAgregation(p)) continue;
        std::string name = ColumnName(p);
        TPropertySkill skill = GetAttribSkill(p);
        if (skill != PsMerged && skill != PsTextBlob && skill != PsBinBlob) insertCols.push_back(name);
        if (skill != PsMerged && skill != PsBinBlob && p->TypeName() != "TBitmap") selectCols.push_back(name);
    }
    std::string key;
    if (FHostClass) {
        FHostKeyName = TBaseDataObject::GetIdName(FHostClass);
        key = FHostKeyName;
    } else {
        if (!FKeyProperty) key = GetKeyName(); // raises: the class has no key
        key = GetAttribName(FKeyProperty);
    }
    // The key column goes first in both lists, ahead of the values PropValueToStr renders.
    insertCols.insert(insertCols.begin(), key);
    selectCols.insert(selectCols.begin(), key);
    // E.g. "insert into T(ID,NOME) values(%s)" and "select ID,NOME from T where ID = %d".
    FSqlInsTpl = "insert into " + GetTableName() + "(" + Join(insertCols, ",") + ") values(%s)";
    FSqlSelTpl = "select " + Join(selectCols, ",") + " from " + GetTableName() + " where " + key + " = %d";
}

// Always throws.
void TDataObjectInfoDB::GenerateDataBase() { throw Exception("Eu desativei esta função"); }

} // namespace kv

// The module structure of a list of annotated classes and its creation script.
#include "dbstruct/ServerClasses.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvStrings.hpp"

namespace kv {

// Each class gets a fresh TDataObjectInfoDB, but all of them share one THashFKs map, so a
// foreign-key name generated for an earlier class is skipped for later ones. The order of AClasses
// therefore decides which table holds a shared constraint.
std::unique_ptr<TModuleStruct> TDataObjectInfoDB::GenerateDataBaseStruct(TModuleHandle AModuleHandle,
                                                                         std::string_view AModuleName,
                                                                         const std::vector<TDataObjectClass>& AClasses) {
    auto module = std::make_unique<TModuleStruct>();
    // The build number of the package record, or 0 when the handle has none.
    module->Version = GetModuleVersion(AModuleHandle);
    THashFKs hashFKs;
    for (TDataObjectClass cls : AClasses) {
        // Any std::exception from one class is rethrown with that class's name in front; the
        // half-built module is then freed by its unique_ptr, so one bad class fails the whole
        // module.
        try {
            TDataObjectInfoDB info;
            info.SetModuleName(std::string(AModuleName));
            info.SetClass(cls);
            // Must be set before GenerateDBSTable, whose foreign-key step reads and fills the map.
            info.SetHashFKs(&hashFKs);
            // Needed by GetDataScriptResource inside GenerateDBSTable.
            info.SetModuleHandle(AModuleHandle);
            auto table = info.GenerateDBSTable();
            table->SetParent(module.get());
            (info.TableMerged() ? module->ExtendedTables : module->NormalTables)->Add(std::move(table));
        } catch (const std::exception& e) {
            throw Exception("Erro na estrutura da Classe: " + (cls ? cls->ClassName() : std::string()) + "\r\n" +
                            e.what());
        }
    }
    return module;
}

// The key column is added first, so it is always column 0: an integer, required and named by
// GetKeyName. The class's own columns and foreign keys follow with no prefix, then the seed
// script.
std::unique_ptr<TTableStruct> TDataObjectInfoDB::GenerateDBSTable() {
    auto table = std::make_unique<TTableStruct>();
    table->IsExtendedTable = FTableMerged;
    auto key = std::make_unique<TColumnStruct>();
    key->SetName(GetKeyName());
    key->TypeData = dbsInteger;
    key->Required = true;
    key->SetParent(table.get());
    table->Columns->Add(std::move(key));
    std::string tableName = TBaseDataObject::GetTableName(FClass);
    // The constraint name is "PK_" followed by the class's table name, e.g. "PK_CLIENTE" for table
    // "CLIENTE".
    table->PrimaryKey->SetName("PK_" + tableName);
    table->PrimaryKey->SetKeyName(GetKeyName());
    table->SetName(tableName);
    table->SourceClass = FClass->ClassName();
    GenerateColumns(*table, "");
    GenerateDBSForeignKeys(*table, "");
    // Empty when the module has no resource named after the class.
    table->DataScript = GetDataScriptResource(FClass->ClassName());
    return table;
}

// Skips the key, which GenerateDBSTable already added, and, in a merged table, every property
// whose host class is another class. A class property marked PsMerged adds its class's columns
// here, each prefixed with its column name, e.g. "ENDERECO" with "RUA" gives "ENDERECO_RUA".
void TDataObjectInfoDB::GenerateColumns(TTableStruct& ATable, std::string_view APrefix) {
    for (const auto* p : FProperties) {
        if (p == FKeyProperty || !DeclaredHere(p)) continue;
        TPropertySkill skill = GetAttribSkill(p);
        if (p->Kind() == TTypeKind::tkClass && skill == PsMerged) {
            // The merged object's columns live in this table, named after the merging column.
            TDataObjectInfoDB merged;
            merged.SetModuleName(FModuleName);
            merged.SetClass(p->PropertyClass());
            merged.GenerateColumns(ATable, GetAttribName(p));
            continue;
        }
        auto col = std::make_unique<TColumnStruct>();
        col->SetParent(&ATable);
        std::string name = GetAttribName(p);
        col->SetName(APrefix.empty() ? name : std::string(APrefix) + "_" + name);
        // Columns of a merged object are never NOT NULL, whatever their own annotation says.
        col->Required = APrefix.empty() && IsRequired(p);
        col->SetIndexed(IsIndexed(p));
        col->TypeData = ColumnTypeOf(p);
        // Only string columns carry a size.
        if (col->TypeData == dbsString) col->Size = GetAttribSize(p);
        // A PsUnique property gets a one-column unique constraint named by UniqueConstraintName.
        if (skill == PsUnique) {
            auto unique = std::make_unique<TUniqueStruct>();
            unique->SetParent(&ATable);
            unique->SetName(UniqueConstraintName(ATable.GetName(), col->GetName()));
            unique->SetKeyName(col->GetName());
            ATable.Uniques->Add(std::move(unique));
        }
        // The column is moved only after its name has been read for the unique constraint above.
        ATable.Columns->Add(std::move(col));
    }
}

// Unlike GenerateColumns, the key is not skipped. Class properties other than binary blobs refer
// to their class's table and id. TForeignKey properties refer to the class in their first
// annotation. Merged properties recurse, passing their column name as the prefix.
void TDataObjectInfoDB::CollectReferences(std::string_view APrefix, std::vector<TReference>& AOut) {
    for (const auto* p : FProperties) {
        if (!DeclaredHere(p)) continue;
        // May be null; it is only dereferenced in the TForeignKey branch.
        const Annotation* a = p->FirstAnnotation();
        TPropertySkill skill = GetAttribSkill(p);
        if (p->Kind() == TTypeKind::tkClass && skill != PsBinBlob) {
            std::string column = GetAttribName(p);
            if (skill == PsMerged) {
                TDataObjectInfoDB merged;
                merged.SetModuleName(FModuleName);
                merged.SetClass(p->PropertyClass());
                merged.CollectReferences(column, AOut);
                continue;
            }
            TDataObjectClass ref = p->PropertyClass();
            AOut.push_back({"", column, std::string(APrefix), "", TBaseDataObject::GetTableName(ref),
                            TBaseDataObject::GetIdName(ref)});
        } else if (p->TypeName() == "TForeignKey") {
            TDataObjectClass ref = a ? a->RefClass.get() : nullptr;
            if (!ref)
                throw Exception("Falta referência a uma classe no atributo da propriedade " + p->Name() +
                                " da classe : " + FClass->ClassName());
            // A class may send references to it to another class's table.
            TDataObjectClass tableClass = ref;
            // When the referenced class's own first annotation names a RefClass, the constraint
            // points at that class's table. RefKey still comes from the referenced class.
            if (!ref->Annotations().empty() && ref->Annotations().front().RefClass)
                tableClass = ref->Annotations().front().RefClass.get();
            AOut.push_back({"", GetAttribName(p), std::string(APrefix), "", TBaseDataObject::GetTableName(tableClass),
                            TBaseDataObject::GetIdName(ref)});
        } else {
            continue;
        }
        // Both branches that reach this point have just pushed an entry, so back() is that entry;
        // the merged branch continues before getting here.
        TReference& r = AOut.back();
        // E.g. prefix "ENDERECO" and column "CIDADE" give "ENDERECO_CIDADE".
        r.KeyName = r.Prefix.empty() ? r.Column : r.Prefix + "_" + r.Column;
        // Only with exactly two annotations does the second one's Valor replace the generated
        // constraint name.
        if (p->Annotations().size() == 2) r.ExplicitName = p->Annotations()[1].Valor;
    }
}

// The lookup key is upper-cased, so names that differ only in case count as one. Without a map
// (FHashFKs null) nothing is deduplicated.
void TDataObjectInfoDB::GenerateDBSForeignKeys(TTableStruct& ATable, std::string_view APrefix) {
    std::vector<TReference> refs;
    CollectReferences(APrefix, refs);
    for (const auto& r : refs) {
        std::string name = !r.ExplicitName.empty() ? r.ExplicitName
                                                   : ForeignKeyName(FModuleName, ATable.GetName(), r.Column, r.Prefix);
        // A name already generated in the module is not created again.
        std::string key = UpperCase(name);
        if (FHashFKs && FHashFKs->count(key)) continue;
        auto fk = std::make_unique<TForeignKeyStruct>();
        fk->SetParent(&ATable);
        fk->SetName(name);
        fk->SetKeyName(r.KeyName);
        fk->SetRefTableName(r.RefTable);
        fk->SetRefKeyName(r.RefKey);
        // The pointer is taken before the move; it stays valid while the table owns the
        // constraint.
        if (FHashFKs) (*FHashFKs)[key] = fk.get();
        ATable.ForeignKeys->Add(std::move(fk));
    }
}

// The lookup ignores case. Compressed resources are decompressed, and lines end with CR LF.
std::string TDataObjectInfoDB::GetDataScriptResource(std::string_view AName) const {
    const TModuleResource* res = FindModuleResource(FModuleHandle, AName);
    return res ? ToCrLfLines(ResourceText(*res)) : std::string();
}

// The section order is: tables, primary keys, normal foreign keys, extension tables, their foreign
// keys, generators. Every table therefore exists before any constraint refers to it. Extended
// tables get no primary key or generator lines.
std::string TDataObjectInfoDB::GenerateScriptDataBase(const TModuleStruct& AStruct) {
    std::vector<std::string> lines{"/*******SCRIPT GERADO AUTOMATICAMENTE - PARVONA INFORMATICA ********",
                                   "Data/Hora: " + DateTimeToStr(Now(), TFormatSettings::Brazil()), "",
                                   "Classes de origem:"};
    // A null list yields an empty vector.
    auto tables = [](const std::unique_ptr<TList<TTableStruct>>& l) {
        std::vector<TTableStruct*> v;
        if (l)
            for (auto& t : *l) v.push_back(t.get());
        return v;
    };
    // A structure read from XML holds every table in both lists; the flag says
    // which list a table belongs to.
    auto normal = tables(AStruct.NormalTables), extended = tables(AStruct.ExtendedTables);
    // Keeps each table only in the list its flag names, so none is scripted twice.
    std::erase_if(normal, [](auto* t) { return t->IsExtendedTable; });
    std::erase_if(extended, [](auto* t) { return !t->IsExtendedTable; });
    for (auto* list : {&normal, &extended})
        for (auto* t : *list) lines.push_back("  " + t->SourceClass + "(" + t->GetName() + ")");
    lines.insert(lines.end(), {"*/", "", "/****************** TABELAS ********************/"});
    for (auto* t : normal) lines.push_back(t->GetDDL(false));
    lines.insert(lines.end(), {"", "/**************** CHAVES PRIMARIAS ********************/"});
    for (auto* t : normal)
        if (t->PrimaryKey) lines.push_back(t->PrimaryKey->getDDL());
    lines.insert(lines.end(), {"", "/**************** CHAVES ESTRANGEIRAS ********************/"});
    for (auto* t : normal)
        if (t->ForeignKeys)
            for (auto& fk : *t->ForeignKeys) lines.push_back(fk->getDDL());
    lines.insert(lines.end(), {"", "/****************** EXTENSÕES de TABELAS ********************/"});
    for (auto* t : extended) lines.push_back(t->GetDDL(false));
    lines.push_back("/**************** CHAVES ESTRANGEIRAS EXTENDIDAS ********************/");
    for (auto* t : extended)
        if (t->ForeignKeys)
            for (auto& fk : *t->ForeignKeys) lines.push_back(fk->getDDL());
    lines.insert(lines.end(), {"", "/**************** GERADORES ********************/"});
    for (auto* t : normal) lines.push_back(t->GetGeneratorDDL());
    lines.push_back("");
    std::string r;
    // Lines are joined with CR LF and no trailing separator; the final "" pushed above makes the
    // script end with one CR LF.
    for (size_t i = 0; i < lines.size(); ++i) r += (i ? "\r\n" : "") + lines[i];
    return r;
}

// Procedures are output in list order, each after a CR LF. A null or empty list gives the header
// alone.
std::string TDataObjectInfoDB::GenerateStoredProcedureScript(const TModuleStruct& AStruct) {
    std::string r = "/**************** STORED PROCEDURES ********************/";
    if (AStruct.Procedures)
        for (auto& sp : *AStruct.Procedures) r += "\r\n" + sp->getDDL();
    return r;
}

} // namespace kv

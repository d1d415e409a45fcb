/*
 * Builds in-memory TModuleStruct trees for tests from aggregate-initialised tables. Module names
 * the module Teste and gives each table an integer key column ID ahead of its listed columns. It
 * names the primary key PK_<table> unless the table is keyless, and points every foreign key at ID
 * of its referenced table. Each table is filed under ExtendedTables or NormalTables by its
 * Extension flag, and code entries go to Triggers or Procedures.
 */
#pragma once
// Module structures written as tables of plain values, for tests of the structure
// comparison and of the repair.
#include <memory>
#include <string>
#include <vector>

#include "dbstruct/DBStructClasses.hpp"

namespace kv::test {

// Size stays 0 for types without a length, as the callers leave it for integers and dates.
struct TCol { const char* Name; TDBRType Type; int Size = 0; bool Required = false; };
struct TFk { const char* Name; const char* Column; const char* RefTable; };
struct TTab {
    const char* Name;
    const char* Class;
    std::vector<TCol> Cols;
    std::vector<TFk> Fks = {};
    bool Extension = false;
    bool Keyless = false;
    const char* Seed = "";   // seed data: INSERT statements, one per line
};
// A procedure or trigger with its whole text ("SET TERM" included).
struct TCode { const char* Name; const char* Text; bool Trigger = false; };

// Every table has the key ID, named PK_<table>; a foreign key references ID.
inline std::unique_ptr<TModuleStruct> Module(const std::vector<TTab>& ATables, int AVersion = 1,
                                             const std::vector<TCode>& ACode = {}) {
    auto m = std::make_unique<TModuleStruct>();
    m->name = "Teste";
    m->Version = AVersion;
    for (const auto& table : ATables) {
        auto t = std::make_unique<TTableStruct>();
        t->SetName(table.Name);
        t->SourceClass = table.Class;
        t->IsExtendedTable = table.Extension;
        t->DataScript = table.Seed;
        // A keyless table gets an empty constraint name but still has ID as its key column.
        t->PrimaryKey->SetName(table.Keyless ? std::string() : std::string("PK_") + table.Name);
        t->PrimaryKey->SetKeyName("ID");
        // ID comes first and is required; the listed columns follow it in declaration order.
        std::vector<TCol> cols{{"ID", dbsInteger, 0, true}};
        cols.insert(cols.end(), table.Cols.begin(), table.Cols.end());
        for (const auto& c : cols) {
            auto col = std::make_unique<TColumnStruct>();
            col->SetParent(t.get());
            col->SetName(c.Name);
            col->TypeData = c.Type;
            col->Size = c.Size;
            col->Required = c.Required;
            t->Columns->Add(std::move(col));
        }
        for (const auto& f : table.Fks) {
            auto fk = std::make_unique<TForeignKeyStruct>();
            fk->SetParent(t.get());
            fk->SetName(f.Name);
            fk->SetKeyName(f.Column);
            fk->SetRefTableName(f.RefTable);
            fk->SetRefKeyName("ID");
            t->ForeignKeys->Add(std::move(fk));
        }
        // Columns and keys get the table as parent before being added, and the table gets the
        // module as parent before it joins one of the two lists.
        t->SetParent(m.get());
        (table.Extension ? m->ExtendedTables : m->NormalTables)->Add(std::move(t));
    }
    for (const auto& c : ACode) {
        if (c.Trigger) {
            auto tr = std::make_unique<TTrigger>();
            tr->SetName(c.Name);
            tr->Statement = c.Text;
            m->Triggers->Add(std::move(tr));
        } else {
            auto sp = std::make_unique<TStoredProcedure>();
            sp->SetName(c.Name);
            sp->Statement = c.Text;
            m->Procedures->Add(std::move(sp));
        }
    }
    return m;
}

} // namespace kv::test

#pragma once
// The upgrade script between two module structures: the structure a database has
// now and the one to reach. Nothing is run here.
//
// What the script never does on its own: drop a table or a column (only with
// AllowDestructive, and marked so), or attempt a change Firebird refuses or that
// would lose data (a shrinking column, a narrowing or text-to-number type, a table
// renamed under the same class): those are refused, each with its reason, and left
// to a manual migration. Not safe for use from several threads at once.
#include <string>
#include <vector>

#include "dbstruct/DBStructClasses.hpp"

namespace kv {

enum class TStatementKind : uint8_t {
    skSafe,        // adds or widens; loses nothing
    skDestructive, // drops a table, a column or their constraints
    skRefused      // a change the script cannot make; the text says why
};

struct TPlannedStatement {
    TStatementKind Kind;
    std::string Text;  // the statement, or for a refusal its reason
    std::string Table; // the table it changes
};

// The value existing rows get in a column that becomes required.
std::string NullFillValue(TDBRType AType);

class TDataBaseManager {
public:
    // Neither copied nor owned; set both before MakeScript.
    const TModuleStruct* CurrentStruct = nullptr;
    const TModuleStruct* NewStruct = nullptr;
    // Write the drops of tables and columns the new structure lacks.
    bool AllowDestructive = false;

    // The statements to run, each followed by CR LF (a CREATE TABLE text ends with its
    // own CR LF, so an empty line follows it). Equal structures give an empty text.
    std::string MakeScript();
    // Every statement of the last MakeScript, in script order, with the drops not
    // allowed and the refusals after the rest.
    const std::vector<TPlannedStatement>& Statements() const { return fStatements; }
    bool HasRefusals() const;

private:
    struct TPlan;
    static const TTableStruct* findTableStructByClassname(std::string_view ClassName, const TModuleStruct* Struct);
    static std::vector<const TTableStruct*> findTableStructByTablename(std::string_view TableName,
                                                                       const TModuleStruct* Struct);
    static const TColumnStruct* findColumn(std::string_view ColumnName, const TTableStruct* Table);
    static const TForeignKeyStruct* findFK(std::string_view FKName, const TTableStruct* Table);
    static const TForeignKeyStruct* findDuplicateFK(const TForeignKeyStruct& FK, const TTableStruct* Table);
    void CompareNormalTables(TPlan& Plan, std::vector<const TTableStruct*>& NewTables);
    void CompareExtTables(TPlan& Plan);

    std::vector<TPlannedStatement> fStatements;
};

} // namespace kv

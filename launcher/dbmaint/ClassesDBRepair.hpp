#pragma once
// The tasks of a repair run: what one difference between the declared and the live
// structure asks for, with the statements that make it. A task names its objects only;
// the statements are written when the task is planned and run as written.
#include <string>
#include <vector>

#include "dbstruct/DBManager.hpp"

namespace kv {

class TDBTask {
public:
    virtual ~TDBTask() = default;
    virtual const char* ClassName() const { return "TDBTask"; }

    std::string ModuleName;
    // Statements run in order, each whole (procedure bodies keep their lines).
    std::vector<std::string> Statements;
    // skDestructive changes or removes rows; skRefused cannot be made and Statements holds why.
    TStatementKind Kind = TStatementKind::skSafe;
    // Seed rows: a row whose key is already there is kept as it is.
    bool SkipExistingRows = false;
    // Run in one transaction (seed data), committing at each COMMIT statement.
    bool Batch = false;
};

#define KV_REPAIR_TASK(AName, AParent)                                  \
    class AName : public AParent {                                      \
    public:                                                             \
        const char* ClassName() const override { return #AName; }       \
    };

class TTableTask : public TDBTask {
public:
    const char* ClassName() const override { return "TTableTask"; }
    std::string TableName, SourceClassName;
};
KV_REPAIR_TASK(TCreateTableTask, TTableTask)
KV_REPAIR_TASK(TCreateGeneratorTask, TTableTask)
KV_REPAIR_TASK(TAddTableDataTask, TTableTask)
// Rows put in order before a key can be made: duplicate keys, dangling references.
KV_REPAIR_TASK(TRepairRowsTask, TTableTask)

class TFieldTask : public TCreateTableTask {
public:
    const char* ClassName() const override { return "TFieldTask"; }
    std::string FieldName, SourceFieldName;
};
KV_REPAIR_TASK(TCreateFieldTask, TFieldTask)
KV_REPAIR_TASK(TChangeFieldTask, TFieldTask)
KV_REPAIR_TASK(TChangeFieldNullTask, TFieldTask)
KV_REPAIR_TASK(TCreateIndiceTask, TFieldTask)

class TConstraintTask : public TFieldTask {
public:
    const char* ClassName() const override { return "TConstraintTask"; }
    std::string ConstraintName;
};
KV_REPAIR_TASK(TCreatePKTask, TConstraintTask)
KV_REPAIR_TASK(TCreateFKTask, TConstraintTask)
KV_REPAIR_TASK(TCreateUniqueTask, TConstraintTask)
KV_REPAIR_TASK(TEraseConstraintTask, TConstraintTask)

class TEraseIndiceTask : public TDBTask {
public:
    const char* ClassName() const override { return "TEraseIndiceTask"; }
    std::string IndiceName;
};
class TCreateSPTask : public TDBTask {
public:
    const char* ClassName() const override { return "TCreateSPTask"; }
    std::string SPName;
};
class TDropSPTask : public TDBTask {
public:
    const char* ClassName() const override { return "TDropSPTask"; }
    std::string SPName;
};
class TCreateTriggerTask : public TDBTask {
public:
    const char* ClassName() const override { return "TCreateTriggerTask"; }
    std::string TriggerName;
};
class TDropTriggerTask : public TDBTask {
public:
    const char* ClassName() const override { return "TDropTriggerTask"; }
    std::string TriggerName;
};
class TCreateUDFMethodTask : public TDBTask {
public:
    const char* ClassName() const override { return "TCreateUDFMethodTask"; }
    std::string MethodName;
};
class TDropUDFMethodTask : public TDBTask {
public:
    const char* ClassName() const override { return "TDropUDFMethodTask"; }
    std::string MethodName;
};

#undef KV_REPAIR_TASK

} // namespace kv

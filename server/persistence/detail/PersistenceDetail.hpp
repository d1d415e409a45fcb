#pragma once
// Shared between the reading and writing halves of the persistence functions.
#include "persistence/KvServerUtils.hpp"

namespace kv::detail {

std::unique_ptr<TBaseDataObject> ReadRowObject(TKvTransaction& tra, TKvReader& rs, const TCachedClassInfo& info,
                                               TBaseDataObject* parent);
// Binds the stored form of a property's value, exactly as its SQL literal
// would store it. NewMergedRow: the value belongs to a merged object written
// into a fresh row, where a value equal to what a null column reads as is
// left null.
void BindProperty(db::TFbStatement& st, unsigned index, const TRttiProperty* p, const TObject* obj,
                  bool NewMergedRow);

// After a row was inserted with a key its caller chose, moves the table's
// generator past that key when it is behind, so that generated keys do not
// meet it. A table without a generator is left alone.
void KeepGeneratorPast(TKvTransaction& tra, const std::string& ATableName, TPrimaryKey AKey);

} // namespace kv::detail

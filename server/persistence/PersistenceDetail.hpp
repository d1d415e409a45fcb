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

} // namespace kv::detail

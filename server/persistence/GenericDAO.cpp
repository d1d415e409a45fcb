/*
 * Runs each persistence operation of the DAO in a transaction opened on the DAO's connection.
 * Reads use a read transaction and writes a normal one; InTransaction commits on success, or rolls
 * back and raises the same exception again. Writes stamp the current user on user-stamped objects
 * before storing them. Deletions report progress through the callback, and foreign-key refusals,
 * recognised by the exception's text, become Portuguese messages. A connection must be set before
 * any call, since Connection raises otherwise.
 */
#include "persistence/GenericDAO.hpp"

#include "services/KvDateUtils.hpp"
#include "services/KvFormatSettings.hpp"
#include "services/KvNumberFormat.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

// Matches on the lowercased message text, so any exception whose text contains the phrase counts
// as a refusal, whatever its type.
bool IsForeignKeyRefusal(const std::exception& e) {
    return LowerCase(e.what()).find("violation of foreign key constraint") != std::string::npos;
}

// Runs f in a transaction: commit on success, roll back and raise again on failure.
template <class F>
auto InTransaction(std::unique_ptr<TKvTransaction> tra, F&& f) {
    try {
        // if constexpr picks the branch by f's return type, so void lambdas and value-returning
        // lambdas share one helper.
        if constexpr (std::is_void_v<decltype(f(*tra))>) {
            f(*tra);
            // The commit sits inside the try, so a failing commit is also rolled back and raised.
            CommitTransaction(tra);
        } else {
            auto r = f(*tra);
            CommitTransaction(tra);
            return r;
        }
    } catch (...) {
        // A failing rollback is swallowed so that the bare throw below raises f's or the commit's
        // exception, not the rollback's.
        try {
            RollbackTransaction(tra);
        } catch (...) {
        }
        throw;
    }
}

std::string ValueText(TKvReader& rs, unsigned col) {
    using FT = db::TFbFieldType;
    // A NULL column becomes empty text, so in GetStrList it shows as nothing between two commas.
    if (rs.IsNull(col)) return {};
    switch (rs.ColumnType(col)) {
    // Dates and reals use the Brazilian format settings; every other column type comes as the
    // reader's own string.
    case FT::ftDate: return FormatDateTime(TFormatSettings::Brazil().ShortDateFormat, rs.AsDateTime(col), TFormatSettings::Brazil());
    case FT::ftFloat:
    case FT::ftDouble:
    case FT::ftNumeric: return FloatToStr(rs.AsDouble(col), TFormatSettings::Brazil());
    default: return rs.AsString(col);
    }
}

} // namespace

TSQLConnection& TGenericDAO::Connection() const {
    // ClassName is virtual, so the message names the actual subclass.
    if (!FSQLConnection) throw Exception("Conexão não atribuída: " + ClassName());
    return *FSQLConnection;
}

std::unique_ptr<TKvTransaction> TGenericDAO::StartTransaction() { return kv::StartTransaction(Connection()); }
std::unique_ptr<TKvTransaction> TGenericDAO::StartReadTransaction() { return kv::StartReadTransaction(Connection()); }
void TGenericDAO::Commit(std::unique_ptr<TKvTransaction>& t) { CommitTransaction(t); }
void TGenericDAO::RollBack(std::unique_ptr<TKvTransaction>& t) { RollbackTransaction(t); }

void TGenericDAO::ExecCmd(const std::string& ASQL) {
    InTransaction(StartTransaction(), [&](TKvTransaction& tra) { ExecuteSqlCmd(tra, ASQL); });
}

void TGenericDAO::InsertObjectUser(TBaseDataObject* Obj) const {
    auto* u = dynamic_cast<TUserObject*>(Obj);
    // Does nothing unless the object is a TUserObject and a user has been set.
    if (!u || !FUser) return;
    u->UserId = FUser->GetCodigo().Value;
    u->DataCriacaoReg = Now();
}

void TGenericDAO::UpdateObjectUser(TBaseDataObject* Obj) const {
    auto* u = dynamic_cast<TUserObject*>(Obj);
    if (!u || !FUser) return;
    u->UserId = FUser->GetCodigo().Value;
    u->DataAlterReg = Now();
}

TPrimaryKey TGenericDAO::Insert(TBaseDataObject* Obj) {
    return InTransaction(StartTransaction(), [&](TKvTransaction& tra) {
        InsertObjectUser(Obj);
        // Both stamps are set, so a new record carries a creation time and an alteration time from
        // two separate Now calls.
        UpdateObjectUser(Obj);
        return InsertDataObject(tra, Obj, true);
    });
}

std::unique_ptr<TBaseDataObject> TGenericDAO::Get(TPrimaryKey Id, TDataObjectClass Dataobjectclass) {
    return InTransaction(StartReadTransaction(), [&](TKvTransaction& tra) -> std::unique_ptr<TBaseDataObject> {
        try {
            return GetDataObject(tra, Id, Dataobjectclass);
        } catch (const EObjectNotFound&) {
            return nullptr;
        }
    });
}

void TGenericDAO::Update(TBaseDataObject* Obj) {
    InTransaction(StartTransaction(), [&](TKvTransaction& tra) {
        UpdateObjectUser(Obj);
        // No host class, child lists included and no prefix: the object is updated as a top-level
        // record with its lists.
        UpdateDataObject(tra, Obj, nullptr, true, {});
    });
}

void TGenericDAO::Delete(TPrimaryKey Id, TDataObjectClass Dataobjectclass) {
    SetWaitTitle("Excluindo...");
    SetWaitCount(1);
    GoWaitPos(0);
    try {
        InTransaction(StartTransaction(), [&](TKvTransaction& tra) { DeleteDataObject(tra, Id, Dataobjectclass); });
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        // By now InTransaction has already rolled the deletion back.
        if (IsForeignKeyRefusal(e))
            throw Exception("O registro está associado a outro registro. Não é possível sua exclusão");
        throw;
    }
}

TDataObjectArray TGenericDAO::GetByCondition(TDataObjectClass ADataClass, const std::string& ACondition) {
    return GetByCondition(ADataClass, ACondition, 0);
}

TDataObjectArray TGenericDAO::GetByCondition(TDataObjectClass ADataClass, const std::string& ACondition,
                                             std::size_t AMaxRows) {
    return InTransaction(StartReadTransaction(), [&](TKvTransaction& tra) {
        // The limit is one above the cap: AMaxRows 50 reads up to 51 objects, and 0 stays 0, which
        // reads all rows.
        return GetDataObjectByCondition(tra, ADataClass, ACondition, FCallBack, AMaxRows ? AMaxRows + 1 : 0);
    });
}

int TGenericDAO::GetCount(TDataObjectClass ADataClass, const std::string& ACondition) {
    return InTransaction(StartReadTransaction(),
                         [&](TKvTransaction& tra) { return kv::GetCount(tra, ADataClass, ACondition); });
}

void TGenericDAO::DeleteArray(const std::vector<TPrimaryKey>& IdArray, TDataObjectClass Dataobjectclass) {
    if (IdArray.empty()) return;
    SetWaitTitle("Excluindo...");
    SetWaitCount(int(IdArray.size()));
    // Progress runs in steps of 100 / count: 4 keys give positions 25, 50, 75 and 100; 400 keys
    // give 0.25 per key, so a message goes out only every 4 keys.
    const double step = 100.0 / double(IdArray.size());
    double position = 0.0;
    int lastSent = 0;
    // lastSent starts at 0, so without this flag a first position that truncates to 0 would never
    // be sent.
    bool first = true;
    int blocked = 0;
    InTransaction(StartTransaction(), [&](TKvTransaction& tra) {
        for (TPrimaryKey id : IdArray) {
            // A cancellation raises inside the transaction, so deletions already made in this call
            // are rolled back.
            CheckCancelled(FCallBack);
            position += step;
            int pos = int(position);
            if (first || pos != lastSent) {
                GoWaitPos(pos);
                lastSent = pos;
                first = false;
            }
            // Rolling back to this savepoint undoes only the current key; earlier deletions and
            // the transaction itself survive.
            tra.Savepoint("KV_DELETE_KEY");
            try {
                DeleteDataObject(tra, id, Dataobjectclass);
                tra.ReleaseSavepoint("KV_DELETE_KEY");
            } catch (const EAbort&) {
                throw;
            } catch (const std::exception& e) {
                // Any error other than a foreign-key refusal aborts the whole array and rolls back
                // every deletion.
                if (!IsForeignKeyRefusal(e)) throw;
                tra.RollbackToSavepoint("KV_DELETE_KEY");
                tra.ReleaseSavepoint("KV_DELETE_KEY");
                ++blocked;
            }
        }
    });
    // These are raised after the commit, so the keys that could be deleted stay deleted even
    // though the caller gets an exception.
    if (blocked == int(IdArray.size()))
        throw Exception("Não é possível excluir. Os registros selecionados estão vinculados a outros registros");
    if (blocked > 0)
        throw Exception(std::to_string(blocked) + " de " + std::to_string(IdArray.size()) +
                        " registros não foram excluídos por estarem vinculados a outros registros");
}

std::string TGenericDAO::GetStrList(TDataObjectClass ADataClass, const std::string& AProperties,
                                    const std::string& ACondition) {
    try {
        return InTransaction(StartReadTransaction(), [&](TKvTransaction& tra) {
            std::vector<std::string> names;
            // Spaces become separators and empty parts are dropped, so "A B,,C" yields A, B and C.
            for (const auto& part : Split(ReplaceAll(AProperties, " ", ","), ','))
                if (!Trim(part).empty()) names.push_back(Trim(part));
            std::string table = TBaseDataObject::GetTableName(ADataClass);
            std::string columns = ParseProperties(ADataClass, names);
            std::string key = GetPrimaryKey(tra, table);
            std::string filter = ParseCondition(ADataClass, ACondition);
            if (!filter.empty()) filter = "WHERE" + filter;
            // The key column comes first, so column 0 is the key and the value loop starts at
            // column 1.
            auto rs = GetReader(tra, "select " + key + ", " + columns + " from " + table + " " + filter);
            std::string out;
            while (rs->Next()) {
                CheckCancelled(FCallBack);
                std::string text;
                for (unsigned c = 1; c < rs->ColumnCount(); ++c) text += ValueText(*rs, c) + ",";
                if (!text.empty()) text.pop_back();
                // Each row is appended as "|key=values| ": key 7 with values Ana and NULL gives
                // "|7=Ana,| ".
                out += "|" + std::to_string(rs->AsInt64(0)) + "=" + text + "| ";
            }
            return out;
        });
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        // Every other error is wrapped with the class name, the property list and the original
        // text; the read transaction has already been rolled back.
        throw Exception("Erro- getStrList\r\n" + (ADataClass ? ADataClass->ClassName() : std::string()) + "\r\n" +
                        AProperties + "\r\n" + e.what());
    }
}

std::unique_ptr<TMemoryStream> TGenericDAO::GetBlobData(TPrimaryKey Id, const std::string& APropertyName,
                                                        TDataObjectClass ADataClass) {
    return InTransaction(StartReadTransaction(),
                         [&](TKvTransaction& tra) { return kv::GetBlobData(tra, Id, APropertyName, ADataClass); });
}

void TGenericDAO::SetBlobData(TPrimaryKey Id, const std::string& APropertyName, TDataObjectClass ADataClass,
                              const TMemoryStream* AStream) {
    // No transaction here: SetBlobData opens its own on the connection.
    kv::SetBlobData(Connection(), Id, APropertyName, AStream, ADataClass);
}

TPrimaryKey TGenericDAO::GetNextID(TPrimaryKey CurrentID, TDataObjectClass ADataClass, int Tipo,
                                   const std::string& ACondition) {
    return InTransaction(StartReadTransaction(), [&](TKvTransaction& tra) -> TPrimaryKey {
        std::string cond = ParseCondition(ADataClass, ACondition);
        const TCachedClassInfo& info = GetObjectInfoDB(ADataClass);
        const std::string& k = info.GetKeyName();
        const std::string& t = info.GetTableName();
        const std::string cur = std::to_string(CurrentID.Value);
        // Bracketed, so that an OR in the condition stays inside the key range.
        const std::string where = cond.empty() ? "" : "where (" + cond + ")";
        const std::string andCond = cond.empty() ? "" : "and (" + cond + ")";
        std::string sql;
        switch (Tipo) {
        case 0: sql = "select min(" + k + ") from " + t + " " + where; break;
        // With keys 3, 5 and 9 and current key 5: first gives 3, previous 3, next 9, last 9.
        case 1: sql = "select max(" + k + ") from " + t + " where " + k + " < " + cur + " " + andCond; break;
        case 2: sql = "select min(" + k + ") from " + t + " where " + k + " > " + cur + " " + andCond; break;
        case 3: sql = "select max(" + k + ") from " + t + " " + where; break;
        default: break;
        }
        auto rs = GetReader(tra, sql);
        // CurrentID comes back only when the reader yields no row at all.
        if (!rs->Next()) return CurrentID;
        // The value is narrowed to 32 bits before it becomes a TPrimaryKey.
        return int32_t(rs->AsInt64(0));
    });
}

std::string TGenericDAO::GetString(const std::string& AFieldName, const std::string& ATablename, int Id) {
    return InTransaction(StartReadTransaction(), [&](TKvTransaction& tra) {
        std::string key = GetPrimaryKey(tra, ATablename);
        // The key column is looked up in the catalogue for the table, so Id is matched against the
        // table's own primary key.
        auto rs = GetReader(tra, "Select " + AFieldName + " from " + ATablename + " where " + key + " = " +
                                     std::to_string(Id));
        // A missing row raises with the field and table names instead of returning empty text.
        if (!rs->Next()) throw Exception("Campo " + AFieldName + " não encontrado na tabela " + ATablename);
        return rs->AsString(0);
    });
}

} // namespace kv

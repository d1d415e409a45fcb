/*
 * Reads and writes the installation record held in the one-row table SYSTEM_INFO. DoExecute
 * branches on Modo. Reading fetches the PACKAGES blob in a short transaction, converts it to UTF-8
 * and hands it to Parse, which always yields a record with a package list. Writing first makes
 * sure the table, its later columns and its row exist, then updates that row in one transaction.
 * GetSystemInfo and UpdateSystemInfo each build a manager on the stack, set its fields and run
 * Execute, so callers never keep an instance.
 */
#include "dbmaint/SystemInfoManager.hpp"

#include "services/KvFiles.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

// Already holds every column kLaterColumns adds, so on a freshly created table UpdateSysInfoTable
// finds FAIL_NOTIF_ACTIVE and adds nothing.
constexpr const char* kCreateSystemInfo =
    "CREATE TABLE SYSTEM_INFO (PACKAGES BLOB SUB_TYPE 1 SEGMENT SIZE 4096 CHARACTER SET ISO8859_1, UPDATE_DATE "
    "TIMESTAMP,  IDENTIFICATION VARCHAR(256) CHARACTER SET ISO8859_1, OTHER_INFO BLOB SUB_TYPE 1 SEGMENT SIZE 4096 "
    "CHARACTER SET ISO8859_1,FAIL_NOTIF_ACTIVE SMALLINT, LOG_ACTIVE SMALLINT, BKP_ACTIVE SMALLINT, BKP_DAY SMALLINT, "
    "BKP_TIME TIME, BKP_FOLDER VARCHAR(256) CHARACTER SET ISO8859_1,  SERVER_KA_INTERVAL INTEGER, TERMINAL_KA_INTERVAL "
    "INTEGER)";

// Run in this order, and only when FAIL_NOTIF_ACTIVE is missing: the presence of that first column
// stands for all eight.
constexpr const char* kLaterColumns[] = {
    "ALTER TABLE SYSTEM_INFO ADD FAIL_NOTIF_ACTIVE SMALLINT",
    "ALTER TABLE SYSTEM_INFO ADD LOG_ACTIVE SMALLINT",
    "ALTER TABLE SYSTEM_INFO ADD BKP_ACTIVE SMALLINT",
    "ALTER TABLE SYSTEM_INFO ADD BKP_DAY SMALLINT",
    "ALTER TABLE SYSTEM_INFO ADD BKP_TIME TIME",
    "ALTER TABLE SYSTEM_INFO ADD BKP_FOLDER VARCHAR(256) CHARACTER SET ISO8859_1",
    "ALTER TABLE SYSTEM_INFO ADD SERVER_KA_INTERVAL INTEGER",
    "ALTER TABLE SYSTEM_INFO ADD TERMINAL_KA_INTERVAL INTEGER",
};

// The record of an XML text: an older root name is read as today's, and a package that
// no longer exists goes.
std::unique_ptr<TIstrelSystemInfo> Parse(const std::string& AXml) {
    auto info = std::make_unique<TIstrelSystemInfo>();
    if (!AXml.empty()) info->LoadFromXML(ReplaceAllText(AXml, "TKvPackages", "TIstrelSystemInfo"));
    // An empty text, or XML without a package list, still yields an empty list, so callers can
    // walk Packages without a null check.
    if (!info->Packages) info->Packages = std::make_unique<TList<TKvPackage>>();
    info->RemovePackage("VENDAS-NFCE");
    return info;
}

} // namespace

// The base class names its files after the class (TSystemInfoManager.sql and .log, as the action
// tests show); both are cleared here and left to the caller to set.
TSystemInfoManager::TSystemInfoManager() : TCustomDataBaseAction("TSystemInfoManager") {
    ScriptFileName.clear();
    LoggerFileName.clear();
}

TSystemInfoManager::~TSystemInfoManager() = default;

void TSystemInfoManager::DoExecute() {
    if (!SourceConnection) throw Exception("Conexão não atribuída");
    if (Modo == moGetPackages) {
        std::string xml;
        {
            db::TFbTransaction tra(*SourceConnection);
            // A missing table, no row or a null blob all leave xml empty, which Parse turns into
            // an empty record; an exception from the query itself is not caught here.
            if (TableExists(tra, "SYSTEM_INFO"))
                if (auto rs = GetReader(tra, "select PACKAGES from SYSTEM_INFO"); rs->Next() && !rs->IsNull(0))
                    xml = Utf8OrCp1252ToUtf8(rs->AsBlob(0));
        }
        // Parsing runs only after the read transaction's scope has closed.
        fResult = Parse(xml);
        return;
    }
    // Table creation and column changes go through ExecuteImmediate before the update's own
    // transaction begins.
    EnsureSystemInfoTable(*SourceConnection);
    db::TFbTransaction tra(*SourceConnection);
    // The statement has no where clause: it relies on the single row EnsureSystemInfoTable
    // guarantees.
    auto& st = SourceConnection->Prepare("update SYSTEM_INFO set PACKAGES = ?, UPDATE_DATE = 'TODAY', IDENTIFICATION = ?");
    if (SystemInfo) {
        st.SetBlob(0, SystemInfo->Serialize(false, smXML));
        st.SetString(1, SystemInfo->Identification);
    } else {
        st.SetNull(0);
        st.SetNull(1);
    }
    st.Execute(tra);
    tra.Commit();
}

std::unique_ptr<TIstrelSystemInfo> TSystemInfoManager::GetSystemInfo(const TOnProgressProc& AOnProgressProc,
                                                                     TSQLConnection& ASourceConnection) {
    TSystemInfoManager m;
    m.OnProgressProc = AOnProgressProc;
    m.SourceConnection = &ASourceConnection;
    m.Modo = moGetPackages;
    m.Execute();
    return m.TakeSystemInfo();
}

void TSystemInfoManager::UpdateSystemInfo(const TOnProgressProc& AOnProgressProc, TSQLConnection& ASourceConnection,
                                          const TIstrelSystemInfo* ASystemInfo) {
    TSystemInfoManager m;
    m.OnProgressProc = AOnProgressProc;
    m.SourceConnection = &ASourceConnection;
    m.SystemInfo = ASystemInfo;
    m.Modo = moUpdatePackages;
    m.Execute();
}

// Existence is checked in its own transaction, closed before any DDL runs. The inserted row
// carries an empty PACKAGES text, which reads back as an empty record.
void TSystemInfoManager::EnsureSystemInfoTable(TSQLConnection& AConnection) {
    bool exists;
    {
        db::TFbTransaction tra(AConnection);
        exists = TableExists(tra, "SYSTEM_INFO");
    }
    if (!exists) AConnection.ExecuteImmediate(kCreateSystemInfo);
    UpdateSysInfoTable(AConnection);
    if (CountRows(AConnection, "SYSTEM_INFO") == 0) AConnection.ExecuteImmediate("insert into SYSTEM_INFO(PACKAGES) values('')");
}

void TSystemInfoManager::UpdateSysInfoTable(TSQLConnection& AConnection) {
    {
        db::TFbTransaction tra(AConnection);
        if (ColumnExists(tra, "SYSTEM_INFO", "FAIL_NOTIF_ACTIVE")) return;
    }
    for (const char* s : kLaterColumns) AConnection.ExecuteImmediate(s);
}

void TSystemInfoManager::SaveSystemInfoFile(const TIstrelSystemInfo& ASystemInfo, const std::string& AFile) {
    std::string xml = ASystemInfo.Serialize(false, smXML);
    Parse(xml);   // what cannot be read back is not written
    WriteFileAtomic(AFile, xml);
}

} // namespace kv

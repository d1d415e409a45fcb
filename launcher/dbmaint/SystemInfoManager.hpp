#pragma once
// The installation record kept in the database: the one-row table SYSTEM_INFO, whose text
// blob PACKAGES holds the package list as XML, and the file SystemInfo.xml the server
// hands to client launchers. Only a missing table reads as an empty record: any other
// failure is an error, so a passing lock never wipes the package list. The record is
// written in one transaction (it is either all there or as it was), and the file only
// once its content parsed. The functions run on the caller's thread and connection.
#include <memory>
#include <string>

#include "dataobjects/PackageRecords.hpp"
#include "dbmaint/DataBaseAction.hpp"

namespace kv {

class TSystemInfoManager : public TCustomDataBaseAction {
public:
    enum TModo { moGetPackages, moUpdatePackages };
    TSystemInfoManager();
    ~TSystemInfoManager() override;

    TModo Modo = moGetPackages;
    // moGetPackages: the record read; the caller takes it.
    std::unique_ptr<TIstrelSystemInfo> TakeSystemInfo() { return std::move(fResult); }

    static std::unique_ptr<TIstrelSystemInfo> GetSystemInfo(const TOnProgressProc& AOnProgressProc,
                                                            TSQLConnection& ASourceConnection);
    // Writes ASystemInfo (none clears PACKAGES) with today's date and its identification.
    static void UpdateSystemInfo(const TOnProgressProc& AOnProgressProc, TSQLConnection& ASourceConnection,
                                 const TIstrelSystemInfo* ASystemInfo);
    // Creates SYSTEM_INFO when missing, adds the columns of later versions, and its one row.
    static void EnsureSystemInfoTable(TSQLConnection& AConnection);
    // Adds the eight later columns to a SYSTEM_INFO that lacks them.
    static void UpdateSysInfoTable(TSQLConnection& AConnection);
    // Writes the record to AFile (replaced whole, or left as it was).
    static void SaveSystemInfoFile(const TIstrelSystemInfo& ASystemInfo, const std::string& AFile);

protected:
    void DoExecute() override;

private:
    std::unique_ptr<TIstrelSystemInfo> fResult;
};

} // namespace kv

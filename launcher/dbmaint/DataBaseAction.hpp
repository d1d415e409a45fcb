#pragma once
// The base of every database upkeep action: its script and log files, progress
// reports, error wrapping and row counts. An action runs once, on the caller's
// thread and connection; it is not shared between threads.
#include <string>
#include <vector>

#include "dataobjects/ProgressProc.hpp"
#include "persistence/KvServerUtils.hpp"
#include "services/AppLogger.hpp"

namespace kv {

class TIstrelSystemInfo;

class TCustomDataBaseAction {
public:
    virtual ~TCustomDataBaseAction();
    TCustomDataBaseAction(const TCustomDataBaseAction&) = delete;
    TCustomDataBaseAction& operator=(const TCustomDataBaseAction&) = delete;

    // Runs the action. A failure is logged and raised as "<class name>: <message>"; a
    // cancel from the progress sink stays an EAbort.
    void Execute();

    TOnProgressProc OnProgressProc;
    TSQLConnection* SourceConnection = nullptr; // not owned
    TSQLConnection* TargetConnection = nullptr; // not owned; no action here uses it
    const TIstrelSystemInfo* SystemInfo = nullptr;

    const std::string& ClassName() const { return fClassName; }
    int ErrorCount() const { return fErrorCount; }
    int ScriptLineCount() const { return fScriptLineCount; }
    // Empty names mean no file; relative names are relative to the current folder.
    std::string ScriptFileName, LoggerFileName;
    // The script and the log are readable by their owner only (they may hold seed data
    // such as a password hash).
    bool PrivateFiles = false;

    // The rows of ATable ("" quotes make any catalogue name safe as an identifier).
    static int64_t CountRows(TSQLConnection& AConnection, const std::string& ATable);
    // Creates an empty database (embedded path or "host/port:path" with the parameters' login).
    // False when it cannot be made; an existing database is never replaced.
    static bool CreateDataBase(const db::TFbConnectParams& AParams);
    // The connection parameters of Name=Value lines (conn.conf's keys); attach when needed.
    static db::TFbConnectParams CreateSQLConnection(const std::vector<std::string>& AParams);

protected:
    // Script "<class name>.sql" and log "<class name>.log" unless a subclass changes them.
    explicit TCustomDataBaseAction(std::string AClassName);
    virtual void DoExecute() = 0;

    void LogText(std::string_view AText);
    void LogError(std::string_view AText);
    void AddScriptLines(const std::vector<std::string>& ALines);
    // With AFlatten every CR LF becomes one blank.
    void AddScriptLine(std::string_view AText, bool AFlatten);
    // ASteps steps make 100 percent.
    void StartProgress(int ASteps);
    // Reports a new whole percent; true when one was reported. A cancel raises EAbort.
    bool StepProgress();
    void ReportDetail(std::string_view AText);
    void ReportHeadline(std::string_view AText);

private:
    void Report(std::string_view AText, int ACode);

    std::string fClassName;
    TLogger fScript, fLogger;
    int fErrorCount = 0;
    int fScriptLineCount = 0;
    double fPercent = 0;
    int fOldPercent = 0;
    double fIncFactor = 0;
};

} // namespace kv

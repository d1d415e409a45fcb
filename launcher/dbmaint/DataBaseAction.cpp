/*
 * Base machinery for upkeep actions. Execute opens the optional script and log writers, runs the
 * subclass's DoExecute, closes the writers and reports completion, and it wraps any failure other
 * than a cancel with the class name. Subclasses write through AddScriptLine, LogText and LogError,
 * which do nothing while a file is unnamed or closed. They drive progress with StartProgress and
 * then one StepProgress per step.
 */
#include "dbmaint/DataBaseAction.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "db/ConnConf.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {
// An empty file only its owner reads, whatever mode an older one had.
void CreatePrivateFile(const std::string& APath) {
    // The 0600 mode applies only when the file is created; fchmod also narrows a file that already
    // existed with a wider mode.
    int fd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw Exception(APath + ": " + std::strerror(errno));
    int rc = ::fchmod(fd, 0600);
    ::close(fd);
    if (rc != 0) throw Exception(APath + ": " + std::strerror(errno));
}
} // namespace

TCustomDataBaseAction::TCustomDataBaseAction(std::string AClassName)
    : ScriptFileName(AClassName + ".sql"), LoggerFileName(AClassName + ".log"), fClassName(std::move(AClassName)) {
    fScript.SetAddTimeInformation(false);
    fLogger.SetAddTimeInformation(true);
}

TCustomDataBaseAction::~TCustomDataBaseAction() = default;

void TCustomDataBaseAction::Execute() {
    try {
        for (auto [writer, name] : {std::pair{&fScript, &ScriptFileName}, std::pair{&fLogger, &LoggerFileName}})
            if (!name->empty()) {
                writer->SetFileName(*name);
                // CreatePrivateFile has just emptied the file with mode 0600, so the writer does
                // not delete a private file first.
                writer->SetDeletePreviousLogFile(!PrivateFiles);
                if (PrivateFiles) CreatePrivateFile(*name);
                writer->Open();
            }
        DoExecute();
        if (!ScriptFileName.empty()) fScript.Close();
        if (!LoggerFileName.empty()) fLogger.Close();
        Report({}, kProgressFinished);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        // A failure while logging is swallowed so that the original message is the one raised.
        try {
            LogError(e.what());
        } catch (...) {
        }
        throw Exception(fClassName + ": " + e.what());
    }
}

void TCustomDataBaseAction::LogText(std::string_view AText) {
    if (!LoggerFileName.empty() && !fLogger.IsClosed()) fLogger.AppendToLog(AText);
}

void TCustomDataBaseAction::LogError(std::string_view AText) {
    if (LoggerFileName.empty() || fLogger.IsClosed()) return;
    fLogger.AppendToLog(AText);
    ++fErrorCount;
}

void TCustomDataBaseAction::AddScriptLines(const std::vector<std::string>& ALines) {
    for (const auto& l : ALines) AddScriptLine(l, false);
}

void TCustomDataBaseAction::AddScriptLine(std::string_view AText, bool AFlatten) {
    if (ScriptFileName.empty()) return;
    fScript.AppendToLog(AFlatten ? ReplaceAll(AText, "\r\n", " ") : std::string(AText));
    ++fScriptLineCount;
}

void TCustomDataBaseAction::StartProgress(int ASteps) {
    fIncFactor = 0;
    // With zero steps the increment stays 0, so StepProgress never moves the percent.
    if (ASteps == 0) return;
    fIncFactor = 100.0 / ASteps;
    fPercent = 0;
    fOldPercent = 0;
}

bool TCustomDataBaseAction::StepProgress() {
    if (!OnProgressProc) return false;
    fPercent += fIncFactor;
    // Only a change in the whole percent reaches the sink. With 200 steps of 0.5, the first step
    // floors to 0 and is not reported, and the second reaches 1 and is.
    int whole = int(std::floor(fPercent));
    bool reported = whole != fOldPercent;
    fOldPercent = whole;
    if (reported) {
        bool abort = false;
        OnProgressProc({}, whole, abort);
        if (abort) throw EAbort();
    }
    return reported;
}

void TCustomDataBaseAction::ReportDetail(std::string_view AText) { Report(AText, kProgressDetail); }
void TCustomDataBaseAction::ReportHeadline(std::string_view AText) { Report(AText, kProgressHeadline); }

void TCustomDataBaseAction::Report(std::string_view AText, int ACode) {
    if (!OnProgressProc) return;
    bool abort = false;
    // The abort flag is not read here; a cancel takes effect only at the next StepProgress.
    OnProgressProc(AText, ACode, abort);
}

int64_t TCustomDataBaseAction::CountRows(TSQLConnection& AConnection, const std::string& ATable) {
    db::TFbTransaction tra(AConnection);
    // Quotes inside the name are doubled within the quoted identifier: A"B becomes "A""B".
    auto rs = db::TFbStatement::Query(tra, "select count(*) from \"" + ReplaceAll(ATable, "\"", "\"\"") + "\"");
    return rs->Next() ? rs->AsInt64(0) : 0;
}

bool TCustomDataBaseAction::CreateDataBase(const db::TFbConnectParams& AParams) {
    try {
        // The new database's connection is closed at once; any exception during creation yields
        // false.
        db::TFbConnection::Create(AParams)->Close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

db::TFbConnectParams TCustomDataBaseAction::CreateSQLConnection(const std::vector<std::string>& AParams) {
    std::string text;
    for (const auto& l : AParams) text += l + "\n";
    return db::TFbConnectParams::FromConnConf(TConnConf::Parse(text));
}

} // namespace kv

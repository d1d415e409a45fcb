#pragma once
// Runs a Firebird script statement by statement, each in a transaction of its own,
// and judges the failures: a row or an object that is already there exactly as the
// script would make it is logged and skipped; any other failure is logged and stops
// the run with the engine's message. One runner serves one thread.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/FbConnection.hpp"
#include "dbstruct/ScriptSplitter.hpp"

namespace kv {

class TSQLScriptRunner {
public:
    // The database and the login to reach it: the administrator's user name and password
    // come from the installation's settings (none for an embedded database).
    explicit TSQLScriptRunner(db::TFbConnectParams AParams);
    ~TSQLScriptRunner();

    const std::string& DataBaseFile() const { return fParams.Database; }
    void SetDataBaseFile(std::string AFile);
    // The script's lines; the caller fills them.
    std::vector<std::string>& SQLScript() { return fSQLScript; }
    // Every statement failure leaves one line here; relative to the current folder.
    std::filesystem::path ErrorLogFile = "ScriptErrorLog.txt";

    // Creates an empty database at DataBaseFile and stays attached to it. An existing
    // file is never replaced: the engine's refusal is the answer.
    void createDataBase();
    // Runs the script on the database (attaching when needed).
    void execute();
    // Statements run and statements skipped by the last execute.
    int ExecutedCount() const { return fExecuted; }
    int IgnoredCount() const { return fIgnored; }

    // The connection parameters of a conn.conf file (Name=Value lines).
    static db::TFbConnectParams newDataBase(const std::filesystem::path& AConnConf = "conn.conf");

    // Logs the failure of the statement at ALine ("Erro: … - Linha: … - Ignorado: …") and
    // answers whether it may be skipped; a failure that may not raises AError's message.
    bool OnScriptError(const db::EFbError& AError, const std::string& ASQLText, int ALine);
    // A script that cannot be split: "Erro ao executar script: <error>. <text>. Linha<n>".
    [[noreturn]] static void parseError(const std::string& AError, const std::string& ASQLText, int ALine);

private:
    // The object the failed statement creates is already there with the same shape.
    bool SameShapeExists(const db::EFbError& AError, const std::string& ASQLText);
    db::TFbConnection& Connection();

    db::TFbConnectParams fParams;
    std::vector<std::string> fSQLScript;
    std::unique_ptr<db::TFbConnection> fConn;
    int fExecuted = 0;
    int fIgnored = 0;
};

} // namespace kv

#pragma once
// The text log file of programs and modules.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kv {

class TLogger {
public:
    // Closed; FileName is the program's file name without folder and
    // extension (a file in the current folder).
    TLogger();
    ~TLogger();
    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;

    // Creates the file's folder (one level) when missing: "Impossível criar
    // pasta: <folder>"; deletes an existing file when DeletePreviousLogFile;
    // then appends. An open failure raises the system's error.
    void Open();
    void Close();

    // Throws "Logger não inicializado" when closed. With AddTimeInformation
    // the line is "<date time> -<text>".
    void AppendToLog(std::string_view text);
    // "name=value" lines: True/False, decimal, text, general float form.
    void AppendToLog(std::string_view name, bool value);
    void AppendToLog(std::string_view name, int value);
    void AppendToLog(std::string_view name, std::string_view value);
    void AppendToLog(std::string_view name, const char* value);
    void AppendToLog(std::string_view name, double value);

    // "<program folder><DirLog>/<module name without extension>.log" for the
    // shared object `handle` (from dlopen), or the one holding this code when
    // null. DirLog normally starts with a separator ("/Logs").
    static std::string GetLogFileNameForInstance(std::string_view dirLog, void* handle = nullptr);

    bool DeletePreviousLogFile() const { return fDeletePreviousLogFile; }
    void SetDeletePreviousLogFile(bool v) { fDeletePreviousLogFile = v; }
    bool AddTimeInformation() const { return fAddTimeInformation; }
    void SetAddTimeInformation(bool v) { fAddTimeInformation = v; }
    const std::string& FileName() const { return fFileName; }
    void SetFileName(std::string v) { fFileName = std::move(v); }
    int AutoSaveLines() const { return fAutoSaveLines; }
    void SetAutoSaveLines(int v) { fAutoSaveLines = v; }
    bool IsClosed() const { return fIsClosed; }

private:
    void WriteLine(std::string_view line);
    void OpenFile(const char* mode);

    std::FILE* fTextFile = nullptr;
    bool fAddTimeInformation = false;
    std::string fFileName;
    int fAutoSaveLines = 5000;
    int fLineCount = 0;
    bool fIsClosed = true;
    bool fDeletePreviousLogFile = true;
};

} // namespace kv

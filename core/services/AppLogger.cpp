/*
 * Writes a text log file line by line through stdio. Open must come before any AppendToLog, which
 * otherwise throws. Each AppendToLog overload builds its text and ends in WriteLine, which closes
 * and reopens the file after a set number of lines. GetLogFileNameForInstance derives a log path
 * from the program's folder and a loaded module's name.
 */
#include "services/AppLogger.hpp"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/KvException.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvNumberFormat.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {
std::string ProgramPath() {
    char buf[4096];
    // readlink adds no terminating NUL, so the returned length builds the string; a failure gives
    // an empty path.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& name) {
    size_t dot = name.rfind('.');
    // A leading dot is part of the name, not an extension: ".profile" has none.
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

// Where the shared object `handle` (or, when null, the one holding this code) was loaded from.
std::string ModulePath(void* handle) {
    if (!handle) {
        Dl_info info{};
        // dladdr on a function of this file names the shared object that holds this code.
        if (::dladdr(reinterpret_cast<void*>(&ModulePath), &info) && info.dli_fname) return info.dli_fname;
        return ProgramPath();
    }
    link_map* map = nullptr;
    // The program itself has an empty l_name, so that case falls back to the program path.
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) return map->l_name;
    return ProgramPath();
}
} // namespace

TLogger::TLogger() {
    std::string name = NameOf(ProgramPath());
    std::string ext = ExtensionOf(name);
    // For example, "prog.bin" gives "prog".
    fFileName = name.substr(0, name.size() - ext.size());
}

TLogger::~TLogger() { Close(); }

std::string TLogger::GetLogFileNameForInstance(std::string_view dirLog, void* handle) {
    std::string name = NameOf(ModulePath(handle));
    std::string ext = ExtensionOf(name);
    if (!ext.empty()) name = ReplaceAllText(name, ext, "");
    // Example: module "libmod.so" under a program in "/opt/app" with dirLog "/Logs" gives
    // "/opt/app/Logs/libmod.log". dirLog is joined with no separator of its own.
    return FolderOf(ProgramPath()) + std::string(dirLog) + "/" + name + ".log";
}

void TLogger::OpenFile(const char* mode) {
    fTextFile = std::fopen(fFileName.c_str(), mode);
    if (!fTextFile) throw Exception(fFileName + ": " + std::strerror(errno));
}

void TLogger::Open() {
    Close();
    std::string folder = FolderOf(fFileName);
    struct stat st;
    if (!folder.empty() && ::stat(folder.c_str(), &st) != 0 && ::mkdir(folder.c_str(), 0755) != 0)
        throw Exception("Impossível criar pasta: " + folder);
    // The file is deleted before the append-mode open, so an existing log either starts over or
    // grows.
    if (fDeletePreviousLogFile && ::stat(fFileName.c_str(), &st) == 0) ::unlink(fFileName.c_str());
    OpenFile("a");
    fLineCount = 0;
    fIsClosed = false;
}

void TLogger::Close() {
    if (fIsClosed) return;
    std::fclose(fTextFile);
    fTextFile = nullptr;
    fIsClosed = true;
}

void TLogger::WriteLine(std::string_view line) {
    if (fIsClosed) throw Exception("Logger não inicializado");
    std::fwrite(line.data(), 1, line.size(), fTextFile);
    std::fputc('\n', fTextFile);
    // With the default 5000, the reopen follows the 5001st line written since the last open.
    if (++fLineCount > fAutoSaveLines) {
        // Closing and reopening puts the lines on disk.
        std::fclose(fTextFile);
        fTextFile = nullptr;
        // The logger is marked closed before reopening. If OpenFile throws, it stays closed, and
        // later writes throw instead of using a closed file.
        fIsClosed = true;
        OpenFile("a");
        fIsClosed = false;
        fLineCount = 0;
    }
}

void TLogger::AppendToLog(std::string_view text) {
    if (!fAddTimeInformation) return WriteLine(text);
    WriteLine(DateTimeToStr(Now(), TFormatSettings::Brazil()) + " -" + std::string(text));
}

void TLogger::AppendToLog(std::string_view name, bool value) { AppendToLog(name, value ? "True" : "False"); }

void TLogger::AppendToLog(std::string_view name, int value) { AppendToLog(name, std::to_string(value)); }

void TLogger::AppendToLog(std::string_view name, std::string_view value) {
    AppendToLog(std::string(name) + "=" + std::string(value));
}

void TLogger::AppendToLog(std::string_view name, const char* value) { AppendToLog(name, std::string_view(value)); }

void TLogger::AppendToLog(std::string_view name, double value) {
    AppendToLog(name, FloatToStr(value, TFormatSettings::Brazil()));
}

} // namespace kv

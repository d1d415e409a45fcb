/*
 * Holds settings as an ordered list of sections, each an ordered list of key/value pairs, matched
 * by case-insensitive name. Parse and the constructor fill it from text through WriteString, so
 * parsed entries pass the same checks as written ones. Text renders it back, and UpdateFile
 * replaces the file through a temporary copy. Lookups are linear scans, and Get is the one place a
 * section is created, which keeps at most one section per name.
 */
#include "settings/IniFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "base/KvException.hpp"
#include "services/KvFiles.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

bool SameName(const std::string& a, const std::string& b) { return LowerCase(a) == LowerCase(b); }

std::string Trim(std::string s) {
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

} // namespace

// A path that does not exist leaves the settings empty but keeps the name, so UpdateFile later
// creates the file.
TIniFile::TIniFile(std::string AFileName) : fFileName(std::move(AFileName)) {
    if (std::filesystem::exists(fFileName)) {
        TIniFile parsed = Parse(ReadFile(fFileName));
        fSections = std::move(parsed.fSections);
    }
}

TIniFile TIniFile::Parse(const std::string& AText) {
    TIniFile ini;
    TSection* current = nullptr;
    std::istringstream in(AText);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        // Blank lines and lines starting with ; or # are skipped and not kept, so Text and
        // UpdateFile do not reproduce them.
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[' && t.back() == ']') {
            // A repeated header, in any case, reopens the first section of that name rather than
            // adding another.
            current = &ini.Get(Trim(t.substr(1, t.size() - 2)));
            continue;
        }
        auto eq = t.find('=');
        // Lines without = and lines before the first section header are dropped.
        if (eq == std::string::npos || !current) continue;
        // Split at the first =, so "a=b=c" gives key "a" and value "b=c"; a later duplicate key
        // overwrites the earlier value.
        ini.WriteString(current->Name, Trim(t.substr(0, eq)), Trim(line.substr(line.find('=') + 1)));
    }
    return ini;
}

std::string TIniFile::Text() const {
    std::string out;
    for (const auto& s : fSections) {
        out += "[" + s.Name + "]\n";
        for (const auto& [k, v] : s.Values) out += k + "=" + v + "\n";
        out += "\n";
    }
    return out;
}

void TIniFile::UpdateFile() const {
    if (fFileName.empty()) throw Exception("Arquivo de configurações sem nome");
    std::string tmp = fFileName + ".tmp";
    // Written to a temporary file beside the target and renamed over it only after write and fsync
    // succeed, so a failure leaves the old file in place; the temporary file is removed on
    // failure.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw Exception("Não foi possível gravar " + fFileName + ": " + std::strerror(errno));
    std::string text = Text();
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), fFileName.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw Exception("Não foi possível gravar " + fFileName + ": " + std::strerror(errno));
    }
}

const TIniFile::TSection* TIniFile::Find(const std::string& ASection) const {
    for (const auto& s : fSections)
        if (SameName(s.Name, ASection)) return &s;
    return nullptr;
}

TIniFile::TSection& TIniFile::Get(const std::string& ASection) {
    for (auto& s : fSections)
        if (SameName(s.Name, ASection)) return s;
    // Appends with the caller's spelling of the name, which Text writes out.
    fSections.push_back({ASection, {}});
    return fSections.back();
}

std::string TIniFile::ReadString(const std::string& ASection, const std::string& AName, const std::string& ADefault) const {
    if (const TSection* s = Find(ASection))
        for (const auto& [k, v] : s->Values)
            if (SameName(k, AName)) return v;
    return ADefault;
}

int TIniFile::ReadInteger(const std::string& ASection, const std::string& AName, int ADefault) const {
    std::string v = ReadString(ASection, AName, {});
    try {
        std::size_t used = 0;
        int n = std::stoi(v, &used);
        // The whole text must be the number: "42" gives 42, while "42x", an empty value or one
        // beyond int's range gives ADefault.
        return used == v.size() ? n : ADefault;
    } catch (const std::exception&) {
        return ADefault;
    }
}

bool TIniFile::ReadBool(const std::string& ASection, const std::string& AName, bool ADefault) const {
    std::string v = LowerCase(ReadString(ASection, AName, {}));
    // Case is ignored, so "TRUE" is true; "yes" or a missing key gives ADefault.
    if (v == "1" || v == "true") return true;
    if (v == "0" || v == "false") return false;
    return ADefault;
}

void TIniFile::WriteString(const std::string& ASection, const std::string& AName, const std::string& AValue) {
    auto refuse = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
    // A key holding = would be split at that = when read back; a section name holding ] is refused
    // as well.
    if (refuse(AValue) || refuse(AName) || refuse(ASection) || AName.find('=') != std::string::npos ||
        ASection.find(']') != std::string::npos)
        throw Exception("Configuração inválida para o arquivo de configurações: [" + ASection + "] " + AName);
    TSection& s = Get(ASection);
    for (auto& [k, v] : s.Values)
        if (SameName(k, AName)) {
            v = AValue;
            return;
        }
    s.Values.emplace_back(AName, AValue);
}

void TIniFile::WriteInteger(const std::string& ASection, const std::string& AName, int AValue) {
    WriteString(ASection, AName, std::to_string(AValue));
}

void TIniFile::WriteBool(const std::string& ASection, const std::string& AName, bool AValue) {
    WriteString(ASection, AName, AValue ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& ASection) const { return Find(ASection) != nullptr; }

bool TIniFile::ValueExists(const std::string& ASection, const std::string& AName) const {
    if (const TSection* s = Find(ASection))
        for (const auto& kv : s->Values)
            if (SameName(kv.first, AName)) return true;
    return false;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& ASection) const {
    std::vector<std::string> out;
    if (const TSection* s = Find(ASection))
        for (const auto& kv : s->Values) out.push_back(kv.first);
    return out;
}

std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> out;
    for (const auto& s : fSections) out.push_back(s.Name);
    return out;
}

void TIniFile::EraseSection(const std::string& ASection) {
    std::erase_if(fSections, [&](const TSection& s) { return SameName(s.Name, ASection); });
}

void TIniFile::DeleteKey(const std::string& ASection, const std::string& AName) {
    for (auto& s : fSections)
        if (SameName(s.Name, ASection))
            std::erase_if(s.Values, [&](const auto& kv) { return SameName(kv.first, AName); });
}

} // namespace kv

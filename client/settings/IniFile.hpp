#pragma once
// The settings file of a program: sections of Name=Value lines, kept in memory and written back
// whole. Section and key names match without regard to case; values are kept exactly as written
// (no quoting or escaping), so a file stays readable and editable by hand.
// Not safe for concurrent use: the GUI thread owns it.
#include <map>
#include <string>
#include <vector>

namespace kv {

class TIniFile {
public:
    TIniFile() = default;
    // An empty file for a path that does not exist yet.
    explicit TIniFile(std::string AFileName);

    static TIniFile Parse(const std::string& AText);
    std::string Text() const;
    // Written beside the file and renamed over it, readable by the owner only (it may hold secrets).
    void UpdateFile() const;
    const std::string& FileName() const { return fFileName; }

    std::string ReadString(const std::string& ASection, const std::string& AName, const std::string& ADefault) const;
    int ReadInteger(const std::string& ASection, const std::string& AName, int ADefault) const;
    bool ReadBool(const std::string& ASection, const std::string& AName, bool ADefault) const;
    // A value holding a line break is refused: it would change the file's other entries.
    void WriteString(const std::string& ASection, const std::string& AName, const std::string& AValue);
    void WriteInteger(const std::string& ASection, const std::string& AName, int AValue);
    void WriteBool(const std::string& ASection, const std::string& AName, bool AValue);
    bool SectionExists(const std::string& ASection) const;
    bool ValueExists(const std::string& ASection, const std::string& AName) const;
    std::vector<std::string> ReadSection(const std::string& ASection) const;
    std::vector<std::string> ReadSections() const;
    void EraseSection(const std::string& ASection);
    void DeleteKey(const std::string& ASection, const std::string& AName);

private:
    struct TSection {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Values;   // in file order
    };
    const TSection* Find(const std::string& ASection) const;
    TSection& Get(const std::string& ASection);

    std::string fFileName;
    std::vector<TSection> fSections;   // in file order
};

} // namespace kv

#pragma once
// conn.conf: Name=Value lines naming how to reach a database.
#include <map>
#include <string>
#include <string_view>

namespace kv {

class TConnConf {
public:
    // Reads the file; a missing file raises "Arquivo não encontrado: " + path.
    static TConnConf LoadFromFile(const std::string& path);
    static TConnConf Parse(std::string_view text);

    // Value of a key (case-insensitive), empty when absent.
    std::string Value(std::string_view name) const;
    bool Has(std::string_view name) const;
    std::string Database() const { return Value("Database"); }
    const std::map<std::string, std::string>& Values() const { return fValues; }

private:
    std::map<std::string, std::string> fValues; // keys upper-cased
};

} // namespace kv

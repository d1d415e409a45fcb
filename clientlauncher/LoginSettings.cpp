#include "clientlauncher/LoginSettings.hpp"

#include <charconv>
#include <sstream>

#include "services/KvFiles.hpp"

namespace kv {

namespace fs = std::filesystem;

TLoginSettings TLoginSettings::Load(const fs::path& AFile, const std::string& ADefaultUser) {
    TLoginSettings s;
    if (!fs::exists(AFile)) {
        s.UserName = ADefaultUser;
        return s;
    }
    s.HostName.clear();
    s.Port.clear();
    std::istringstream in(ReadFile(AFile.string()));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (name == "username") s.UserName = value;
        else if (name == "hostname") s.HostName = value;
        else if (name == "port") s.Port = value;
        else if (name == "pwd") s.Password = value;
        else if (name == "CustomerID") s.CustomerID = value;
        else if (name == "CustomerPwd") s.CustomerPwd = value;
    }
    s.SavePassword = !s.Password.empty();
    return s;
}

void TLoginSettings::Save(const fs::path& AFile) const {
    std::ostringstream out;
    out << "username=" << UserName << "\nhostname=" << HostName << "\nport=" << Port
        << "\npwd=" << (SavePassword ? Password : "") << "\nCustomerID=" << CustomerID
        << "\nCustomerPwd=" << (SavePassword ? CustomerPwd : "") << "\n";
    WriteFileAtomic(AFile.string(), out.str(), 0600);
}

std::string TLoginSettings::Problem() const {
    // Each value is one line of conn.conf and of the client program's standard input.
    for (const std::string* v : {&UserName, &HostName, &Port, &Password, &CustomerID, &CustomerPwd})
        if (v->find_first_of("\r\n") != std::string::npos) return "Os campos não podem conter quebras de linha.";
    if (UserName.empty()) return "Informe o usuário.";
    if (HostName.empty()) return "Informe o endereço do servidor.";
    if (PortNumber() == 0) return "Porta inválida: \"" + Port + "\"";
    return {};
}

std::uint16_t TLoginSettings::PortNumber() const {
    unsigned n = 0;
    auto [end, ec] = std::from_chars(Port.data(), Port.data() + Port.size(), n);
    return ec == std::errc() && end == Port.data() + Port.size() && n > 0 && n < 65536 ? std::uint16_t(n) : 0;
}

} // namespace kv

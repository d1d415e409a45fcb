/*
 * Reads and writes conn.conf as Name=Value lines, keeping passwords either in it or in a secret
 * store under keys built from the file's folder. Load and Save agree through the
 * "PasswordStore=desktop" marker line: Save writes it only when the store took every password
 * call, and Load then takes the passwords from the store instead of the file. Problem and
 * PortNumber check the fields before they are used.
 */
#include "clientlauncher/LoginSettings.hpp"

#include <charconv>
#include <sstream>

#include "clientlauncher/SecretStore.hpp"
#include "services/KvFiles.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

// The store's entry of a password: the client's folder and the field.
std::string SecretKey(const fs::path& AFile, const char* AField) {
    // Keys use the absolute folder, so two client folders keep separate passwords; e.g.
    // "/opt/kv/conn.conf" with "pwd" gives "/opt/kv|pwd".
    return fs::absolute(AFile).parent_path().string() + "|" + AField;
}

constexpr const char* kInDesktopStore = "PasswordStore=desktop";

} // namespace

TLoginSettings TLoginSettings::Load(const fs::path& AFile, const std::string& ADefaultUser, ISecretStore* AStore) {
    TLoginSettings s;
    if (!fs::exists(AFile)) {
        s.UserName = ADefaultUser;
        return s;
    }
    // An existing file starts from empty address fields rather than the defaults, so a file
    // without these lines leaves them empty and Problem reports it.
    s.HostName.clear();
    s.Port.clear();
    std::istringstream in(ReadFile(AFile.string()));
    std::string line;
    bool inStore = false;
    while (std::getline(in, line)) {
        // Files with CRLF line ends read the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == kInDesktopStore) inStore = true;
        // Only the first '=' splits, so a value may hold '='; a repeated name keeps its last
        // value, and unknown names, the marker line among them, fall through unused.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (name == "username") s.UserName = value;
        else if (name == "hostname") s.HostName = value;
        else if (name == "port") s.Port = value;
        else if (name == "pwd") s.Password = value;
        else if (name == "CustomerID") s.CustomerID = value;
        else if (name == "CustomerPwd") s.CustomerPwd = value;
        else if (name == "CaFile") s.CaFile = value;
        else if (name == "PinnedServer") s.PinnedServer = value;
        else if (name == "PinnedSha256") s.PinnedSha256 = value;
    }
    s.SavePassword = inStore || !s.Password.empty();
    // A store that is gone or fails leaves the passwords to be typed again.
    if (inStore && AStore) {
        try {
            // A missing entry yields an empty password; if the second lookup throws, CustomerPwd
            // keeps what the file held.
            s.Password = AStore->Lookup(SecretKey(AFile, "pwd")).value_or("");
            s.CustomerPwd = AStore->Lookup(SecretKey(AFile, "CustomerPwd")).value_or("");
        } catch (const std::exception&) {
        }
    }
    return s;
}

void TLoginSettings::Save(const fs::path& AFile, ISecretStore* AStore) const {
    bool inStore = false;
    if (AStore) {
        try {
            for (auto [field, value] : {std::pair{"pwd", &Password}, std::pair{"CustomerPwd", &CustomerPwd}})
                if (SavePassword)
                    AStore->Store(SecretKey(AFile, field), *value);
                else
                    AStore->Clear(SecretKey(AFile, field));
            // Reached only when every Store or Clear call succeeded; a throw midway leaves inStore
            // false, so the file keeps the passwords.
            inStore = SavePassword;
        } catch (const std::exception&) {
            // The store refused: the file keeps them, as without a store.
        }
    }
    // With the store holding them, or without SavePassword, the pwd and CustomerPwd lines are
    // still written, but empty.
    bool inFile = SavePassword && !inStore;
    std::ostringstream out;
    out << "username=" << UserName << "\nhostname=" << HostName << "\nport=" << Port
        << "\npwd=" << (inFile ? Password : "") << "\nCustomerID=" << CustomerID
        << "\nCustomerPwd=" << (inFile ? CustomerPwd : "") << "\n";
    if (inStore) out << kInDesktopStore << "\n";
    if (!CaFile.empty()) out << "CaFile=" << CaFile << "\n";
    if (!PinnedSha256.empty()) out << "PinnedServer=" << PinnedServer << "\nPinnedSha256=" << PinnedSha256 << "\n";
    WriteFileAtomic(AFile.string(), out.str(), 0600);
}

std::string TLoginSettings::Problem() const {
    // Each value is one line of conn.conf and of the client program's standard input.
    for (const std::string* v : {&UserName, &HostName, &Port, &Password, &CustomerID, &CustomerPwd, &CaFile})
        if (v->find_first_of("\r\n") != std::string::npos) return "Os campos não podem conter quebras de linha.";
    if (UserName.empty()) return "Informe o usuário.";
    if (HostName.empty()) return "Informe o endereço do servidor.";
    // PortNumber is 0 for empty, non-numeric or out-of-range text, so one check covers all three.
    if (PortNumber() == 0) return "Porta inválida: \"" + Port + "\"";
    return {};
}

std::uint16_t TLoginSettings::PortNumber() const {
    unsigned n = 0;
    auto [end, ec] = std::from_chars(Port.data(), Port.data() + Port.size(), n);
    // The whole text must be digits: "8080" gives 8080, while "80x", "+80", "0" and "65536" give
    // 0; a value too large for unsigned makes from_chars report an error.
    return ec == std::errc() && end == Port.data() + Port.size() && n > 0 && n < 65536 ? std::uint16_t(n) : 0;
}

} // namespace kv

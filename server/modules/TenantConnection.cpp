// The server module's tenant: its folder under the installation, its conn.conf and the
// connection made from it.
#include <fstream>
#include <sstream>

#include "db/ConnConf.hpp"
#include "modules/CustomServerModule.hpp"
#include "services/KvFiles.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

// A function-local static: it takes the process's working directory on first use and is replaced
// by SetServerDir. Every path helper in this file reads through this reference.
fs::path& ServerDirRef() {
    static fs::path dir = fs::current_path();
    return dir;
}

fs::path TenantDir(const std::string& CustomerID) {
    // An empty id means the server's own folder; otherwise it is CustomersDB/<id> under it, so
    // "c01" gives <server>/CustomersDB/c01. GetCustomerDir validates the id.
    return CustomerID.empty() ? ServerDirRef() : ServerDirRef() / TKvCustomServerModule::GetCustomerDir(CustomerID);
}

db::TFbConnectParams ParamsFrom(const fs::path& AConfFile) { return ConnectParamsFrom(AConfFile, ServerDirRef()); }

// The server's conn.conf with Database pointing at the tenant's database, written whole or not at all.
void WriteTenantConf(const fs::path& AFile, const fs::path& ADatabase) {
    // Copies the server's conn.conf line by line, dropping a trailing CR. Any line whose key,
    // trimmed and upper-cased, is DATABASE gets the tenant path; if no line matches, one is
    // appended. The text is built in memory first so WriteFileAtomic writes it in one step.
    std::ifstream in(ServerDirRef() / "conn.conf");
    if (!in) throw Exception("Arquivo não encontrado: " + (ServerDirRef() / "conn.conf").string());
    std::ostringstream out;
    std::string line;
    bool done = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto eq = line.find('=');
        if (eq != std::string::npos && UpperCase(Trim(line.substr(0, eq))) == "DATABASE") {
            line = "Database=" + ADatabase.string();
            done = true;
        }
        out << line << "\n";
    }
    if (!done) out << "Database=" << ADatabase.string() << "\n";
    WriteFileAtomic(AFile.string(), out.str(), 0600);   // the file may hold the database password
}

} // namespace

std::unique_ptr<TSQLConnection> TKvCustomServerModule::OpenCustomerConnection(const std::string& CustomerID) {
    // Parameters come from the tenant's conn.conf, which is created on first use, but Database is
    // then forced to Kv.FDB in the tenant folder. An empty id uses the server's conf unchanged.
    auto params = ParamsFrom(TKvCustomServerModule::GetDBConfigurationFilename(CustomerID));
    if (!CustomerID.empty()) params.Database = (TenantDir(CustomerID) / "Kv.FDB").string();
    return db::TFbConnection::Attach(params);
}

// Stored as an absolute path, so a later change of the working directory does not move the tenant
// folders.
void TKvCustomServerModule::SetServerDir(const fs::path& ADir) { ServerDirRef() = fs::absolute(ADir); }
fs::path TKvCustomServerModule::ServerDir() { return ServerDirRef(); }

void TKvCustomServerModule::CheckCustomerID(const std::string& CustomerID) {
    // Accepts 1 to kMaxCustomerID bytes of characters that std::isalnum accepts, plus '-' and '_',
    // so no separator or dot can lead outside CustomersDB.
    bool ok = !CustomerID.empty() && CustomerID.size() <= kMaxCustomerID;
    for (unsigned char c : CustomerID) ok = ok && (std::isalnum(c) || c == '-' || c == '_');
    if (!ok) throw Exception("Identificador de cliente inválido");
}

std::string TKvCustomServerModule::GetCustomerDir(const std::string& CustomerID) {
    if (CustomerID.empty()) return {};
    CheckCustomerID(CustomerID);
    return (fs::path("CustomersDB") / CustomerID).string();
}

// Creates a missing tenant conn.conf from the server's, but only when the tenant folder already
// exists; this function never creates the folder itself.
std::string TKvCustomServerModule::GetDBConfigurationFilename(const std::string& CustomerID) {
    if (CustomerID.empty()) return (ServerDirRef() / "conn.conf").string();
    fs::path dir = TenantDir(CustomerID);
    fs::path file = dir / "conn.conf";
    if (!fs::exists(file)) {
        if (!fs::is_directory(dir)) throw Exception("Pasta do cliente não encontrada: " + GetCustomerDir(CustomerID));
        WriteTenantConf(file, dir / "Kv.FDB");
    }
    return file.string();
}

std::unique_ptr<TSQLConnection> TKvCustomServerModule::CreateDataBaseConnection(const std::string& FileName) const {
    // Connection settings always come from the server's conn.conf. Only the file-name part of
    // FileName is kept, and it is placed in the current tenant's folder.
    auto params = ParamsFrom(ServerDirRef() / "conn.conf");
    params.Database = (TenantDir(fCustomerID) / fs::path(FileName).filename()).string();
    return db::TFbConnection::Attach(params);
}

void TKvCustomServerModule::SetCurrentDataBase(const std::string& DataBaseName) {
    // Only the file name counts: the database stays inside the tenant's folder.
    fs::path name = fs::path(DataBaseName).filename();
    if (!DataBaseName.empty() && (name.empty() || name == "." || name == ".."))
        throw Exception("Nome de banco de dados inválido");
    // The old connection is detached under the mutex, the DAOs are told, and only then is it
    // closed outside the lock, so CancelStatement never waits on a slow close; errors from closing
    // are swallowed.
    std::unique_ptr<TSQLConnection> old;
    {
        std::lock_guard l(fSqlConnectionMutex);
        old = std::move(fSqlConnection);
    }
    ConnectionChanged();
    if (old) {
        try {
            old->Close();
        } catch (...) {
        }
        old.reset();
    }
    // An empty name leaves the module disconnected.
    if (DataBaseName.empty()) return;
    // A name that is not an existing file in the tenant folder falls back to Kv.FDB, so an absent
    // "x.fdb" opens Kv.FDB.
    fCurrentDataBase = fs::is_regular_file(TenantDir(fCustomerID) / name) ? name.string() : "Kv.FDB";
    auto conn = CreateDataBaseConnection(fCurrentDataBase);
    {
        std::lock_guard l(fSqlConnectionMutex);
        fSqlConnection = std::move(conn);
    }
    ConnectionChanged();
}

void TKvCustomServerModule::CancelStatement() {
    // Takes the same mutex as the swaps, so it sees either the current connection or null, and
    // never one that is being closed.
    std::lock_guard l(fSqlConnectionMutex);
    if (fSqlConnection) fSqlConnection->CancelOperation();
}

std::string TKvCustomServerModule::GetCurrentDataBase() const {
    return fSqlConnection ? fSqlConnection->Database() : std::string();
}

void TKvCustomServerModule::ConnectionChanged() {
    // Points the generic DAO and every per-class DAO at the current connection, which is null
    // after a disconnect, and then calls UpdateConnection.
    if (fGenericDAO) fGenericDAO->SetSQLConnection(fSqlConnection.get());
    for (auto& [cls, dao] : fHashClassDAO)
        if (dao) dao->SetSQLConnection(fSqlConnection.get());
    UpdateConnection();
}

} // namespace kv

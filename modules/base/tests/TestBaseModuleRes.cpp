// The base module plug-in as the launcher uses it: loaded with dlopen, both
// exports called, and its whole structure run on a fresh embedded database.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include "KvTestSupport.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dbstruct/ServerClasses.hpp"
#include "modules/PasswordHash.hpp"
#include "plugin/PluginApi.hpp"
#include "services/KvStrings.hpp"

using kv::test::ErrorOf;

// Passed to posix_spawnp, so isql-fb sees the current environment, including the FIREBIRD_LOCK set
// through TEnvVar.
extern char** environ;

using namespace kv;
namespace fs = std::filesystem;

namespace {

// The fixture puts these into the environment for every test, and the seed's hash is checked
// against kPassword.
const char* const kLogin = "admin";
const char* const kPassword = "segredo-de-teste";

// KV_BIN_DIR overrides; otherwise the plug-in is looked for beside the running test binary.
fs::path BinDir() {
    if (const char* d = std::getenv("KV_BIN_DIR")) return d;
    return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Counts non-overlapping occurrences, because each search resumes after the previous match:
// Count("aaaa", "aa") is 2.
size_t Count(const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
    return n;
}

// Environment of one test: the administrator settings, restored afterwards.
class TEnvVar {
public:
    // A null value unsets the variable. Any old value is kept and restored by the destructor, so
    // nested instances on the same name unwind in reverse order back to the fixture's setting.
    TEnvVar(const char* name, const char* value) : fName(name) {
        if (const char* old = std::getenv(name)) fOld = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~TEnvVar() { fOld ? setenv(fName, fOld->c_str(), 1) : unsetenv(fName); }

private:
    // Held as a pointer, not a copy: the name must outlive the object, as the string literals used
    // here do.
    const char* fName;
    std::optional<std::string> fOld;
};

class BaseModule : public testing::Test {
protected:
    // The library is loaded once for the whole suite. RTLD_NOW resolves all its symbols at load
    // time, so an unresolved one fails here rather than at the first call.
    static void SetUpTestSuite() {
        fHandle = dlopen((BinDir() / "libBaseModuleRes.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(fHandle, nullptr) << dlerror();
        fGetModuleStruct = reinterpret_cast<TModuleStruct* (*)()>(dlsym(fHandle, "GetModuleStruct"));
        fGetDBSXML = reinterpret_cast<TGetDBSXML>(dlsym(fHandle, GetDBSXMLSymbol));
        ASSERT_NE(fGetModuleStruct, nullptr);
        ASSERT_NE(fGetDBSXML, nullptr);
    }
    static void TearDownTestSuite() {
        if (fHandle) dlclose(fHandle);
    }

    // Each call runs the export anew and takes ownership of what it returns.
    std::unique_ptr<TModuleStruct> Struct() { return std::unique_ptr<TModuleStruct>(fGetModuleStruct()); }

    // As members, these are built before each test body and destroyed after it, so every test
    // starts with login and password set and no settings file.
    TEnvVar fLogin{"KV_ADMIN_LOGIN", kLogin};
    TEnvVar fPassword{"KV_ADMIN_PASSWORD", kPassword};
    TEnvVar fSettings{"KV_INSTALL_SETTINGS", nullptr};

    static inline void* fHandle = nullptr;
    static inline TModuleStruct* (*fGetModuleStruct)() = nullptr;
    static inline TGetDBSXML fGetDBSXML = nullptr;
};

std::vector<std::string> TableNames(const TList<TTableStruct>& l) {
    std::vector<std::string> r;
    for (auto& t : l) r.push_back(t->GetName());
    return r;
}

} // namespace

TEST_F(BaseModule, TablesInClassOrder) {
    auto m = Struct();
    EXPECT_EQ(m->name, "Nucleo");
    EXPECT_EQ(m->Version, 1);
    // Tables follow the order of ModuleClasses(). TUserGeral adds no table of its own; it extends
    // USUARIOS, which is listed in ExtendedTables.
    EXPECT_EQ(TableNames(*m->NormalTables),
              (std::vector<std::string>{"USUARIOS", "G_ESTAB_USER", "G_ESTABELECIMENTO", "G_MUNICIPIO", "G_ESTADO",
                                        "G_CONTABILISTA", "G_CONTAB_ESTAB", "LOGGER", "G_RESPONSAVEL_ESTAB",
                                        "G_FERIADO"}));
    EXPECT_EQ(TableNames(*m->ExtendedTables), (std::vector<std::string>{"USUARIOS"}));
    EXPECT_EQ((*m->ExtendedTables)[0]->SourceClass, "TUserGeral");
    EXPECT_EQ(m->getCount(), 11);
    std::vector<std::string> procs;
    for (auto& sp : *m->Procedures) {
        procs.push_back(sp->GetName());
        // Each procedure text keeps its SET TERM framing with CR LF line ends and finishes with a
        // grant line.
        EXPECT_TRUE(sp->Statement.starts_with("SET TERM ^ ;\r\n\r\nCREATE OR ALTER PROCEDURE " + sp->GetName()));
        EXPECT_TRUE(sp->Statement.ends_with("TO SYSDBA;\r\n"));
    }
    EXPECT_EQ(procs, (std::vector<std::string>{"SPLIT_STRING", "GET_DIGIT_ONLY", "MASCARACPFCNPJ"}));
    EXPECT_TRUE(m->Triggers->Empty());
    EXPECT_TRUE(m->UDFS->Empty());
}

TEST_F(BaseModule, ConstraintNames) {
    struct Case {
        const char *table, *name, *column, *refTable;
    };
    const Case cases[] = {
        {"G_ESTAB_USER", "NUCLGESTABUSERIDUSER", "IDUSER", "USUARIOS"},
        {"G_ESTAB_USER", "NUCLGESTABUSERSTABELECIMENTO", "ESTABELECIMENTO", "G_ESTABELECIMENTO"},
        {"G_ESTABELECIMENTO", "NUCLSTABELECIMENTOMUNICIPIO", "ENDERECO_MUNICIPIO", "G_MUNICIPIO"},
        {"G_ESTABELECIMENTO", "NUCLSTABELECIMENTOMATRIZ", "MATRIZ", "G_ESTABELECIMENTO"},
        {"G_MUNICIPIO", "NUCLGMUNICIPIOESTADO", "ESTADO", "G_ESTADO"},
        {"G_CONTABILISTA", "NUCLCGCONTABILISTAMUNICIPIO", "ENDERECO_MUNICIPIO", "G_MUNICIPIO"},
        {"G_CONTAB_ESTAB", "NUCLGCONTABESTABSTABELECIMENTO", "IDESTABELECIMENTO", "G_ESTABELECIMENTO"},
        {"G_CONTAB_ESTAB", "NUCLGCONTABESTABCONTABILISTA", "CONTABILISTA", "G_CONTABILISTA"},
        {"LOGGER", "NUCLLOGGERUSERID", "USERID", "USUARIOS"},
        {"G_RESPONSAVEL_ESTAB", "NUCLSPONSAVELESTABSTABELECIMENT", "IDESTABELECIMENTO", "G_ESTABELECIMENTO"},
        {"G_FERIADO", "NUCLGFERIADOMUNICIPIO", "MUNICIPIO", "G_MUNICIPIO"},
    };
    auto m = Struct();
    size_t total = 0;
    for (auto& t : *m->NormalTables) {
        // Every primary key is named PK_ followed by its table name.
        EXPECT_EQ(t->PrimaryKey->GetName(), "PK_" + t->GetName());
        total += t->ForeignKeys->Count();
    }
    // The total of all foreign keys equals the number of cases, so no table has a key that the
    // list does not name.
    EXPECT_EQ(total, std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TForeignKeyStruct* fk = m->FindTable(c.table)->FindForeignKey(c.name);
        ASSERT_NE(fk, nullptr);
        EXPECT_EQ(fk->GetKeyName(), c.column);
        EXPECT_EQ(fk->GetRefTableName(), c.refTable);
        EXPECT_EQ(fk->GetRefKeyName(), "ID");
    }
    // USUARIOS comes first and has a single unique constraint.
    const TTableStruct* users = (*m->NormalTables)[0];
    ASSERT_EQ(users->Uniques->Count(), 1u);
    EXPECT_EQ((*users->Uniques)[0]->GetName(), "USUARIOSLOGIN");
}

TEST_F(BaseModule, CreateTableWritesColumnsInNameOrder) {
    auto m = Struct();
    // Columns appear in alphabetical order, not declaration order: ID sits between ERRO and TIPO.
    EXPECT_EQ(m->FindTable("LOGGER")->GetDDL(false),
              "CREATE TABLE LOGGER (\r\n"
              "   DATAHORA TIMESTAMP,\r\n"
              "   DESCRICAO VARCHAR(512)  CHARACTER SET ISO8859_1,\r\n"
              "   ERRO INTEGER,\r\n"
              "   ID INTEGER NOT NULL,\r\n"
              "   TIPO SMALLINT,\r\n"
              "   USERID INTEGER\r\n"
              ");\r\n");
    EXPECT_EQ(m->FindTable("G_MUNICIPIO")->GetDDL(false),
              "CREATE TABLE G_MUNICIPIO (\r\n"
              "   CODIBGE VARCHAR(8)  CHARACTER SET ISO8859_1 NOT NULL,\r\n"
              "   ESTADO INTEGER NOT NULL,\r\n"
              "   ID INTEGER NOT NULL,\r\n"
              "   NOME VARCHAR(60)  CHARACTER SET ISO8859_1 NOT NULL\r\n"
              ");\r\n");
}

TEST_F(BaseModule, SeedScripts) {
    auto m = Struct();
    // FindTable matches names regardless of case, as these lowercase lookups show.
    const std::string& estados = m->FindTable("g_estado")->DataScript;
    EXPECT_EQ(Count(estados, "INSERT INTO G_ESTADO"), 28u);
    EXPECT_TRUE(estados.starts_with("INSERT INTO G_ESTADO (ID, CODUF, SIGLA, NOME) VALUES (1, '12', 'AC', 'ACRE');\r\n"));
    EXPECT_TRUE(estados.ends_with("VALUES (28, '30', 'EX', 'EXTERIOR');\r\n"));
    const std::string& municipios = m->FindTable("g_municipio")->DataScript;
    // 5571 municipality rows are split by 11 COMMIT statements, and quotes inside names are
    // doubled, as in D''OESTE.
    EXPECT_EQ(Count(municipios, "INSERT INTO G_MUNICIPIO"), 5571u);
    EXPECT_EQ(Count(municipios, "COMMIT;"), 11u);
    EXPECT_NE(municipios.find("VALUES (1, 'ALTA FLORESTA D''OESTE', '1100015', 21);\r\n"), std::string::npos);
    EXPECT_TRUE(municipios.ends_with("VALUES (5571, 'EXTERIOR', '9999999', 28);\r\n"));
    // Only the base tables carry seed data here; the extended USUARIOS and G_FERIADO have none.
    EXPECT_TRUE((*m->ExtendedTables)[0]->DataScript.empty());
    EXPECT_TRUE(m->FindTable("G_FERIADO")->DataScript.empty());
}

TEST_F(BaseModule, SeedUserHoldsOnlyTheHash) {
    auto m = Struct();
    const std::string& seed = (*m->NormalTables)[0]->DataScript;
    const std::string head = "INSERT INTO USUARIOS (ID, NIVEL, LOGIN, SENHA) VALUES (1, 0, 'admin', '";
    ASSERT_TRUE(seed.starts_with(head)) << seed;
    // The hash is the text between the quote that ends head and the next quote.
    std::string hash = seed.substr(head.size(), seed.find('\'', head.size()) - head.size());
    EXPECT_TRUE(hash.starts_with("$argon2id$"));
    // libsodium verifies the stored string against the plain password and returns 0 on a match.
    EXPECT_EQ(crypto_pwhash_str_verify(hash.c_str(), kPassword, strlen(kPassword)), 0);
    // The platform's one policy: the seed's hash has the cost of the module's hashes.
    EXPECT_TRUE(kv::HasPolicyCost(hash)) << hash;
    // Neither the seed script nor the XML export may contain the plain password.
    EXPECT_EQ(seed.find(kPassword), std::string::npos);
    EXPECT_EQ(std::string(fGetDBSXML()).find(kPassword), std::string::npos);
}

TEST_F(BaseModule, SeedUserSettings) {
    // Without settings the users table is created empty.
    {
        // With both variables unset and no settings file, ReadAdminSeed returns nothing and the
        // script becomes empty.
        TEnvVar login("KV_ADMIN_LOGIN", nullptr), password("KV_ADMIN_PASSWORD", nullptr);
        EXPECT_TRUE((*Struct()->NormalTables)[0]->DataScript.empty());
    }
    // Half a setting is an error, not a user without password.
    {
        // Only the password is unset here; the fixture's login remains, so the export throws the
        // password message.
        TEnvVar password("KV_ADMIN_PASSWORD", nullptr);
        EXPECT_EQ(ErrorOf([&] { Struct(); }), "Senha do administrador inicial não configurada (AdminPassword)");
    }
    // From the settings file, with a password stored already hashed and a quote in the login.
    fs::path dir = fs::temp_directory_path() / ("kv_seed_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string stored = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaA";
    std::ofstream(dir / "install.conf") << "AdminLogin=d'avila\nAdminPassword=" << stored << "\n";
    {
        // The file is read only because both variables are unset, and the quote in the login comes
        // out doubled as 'd''avila'.
        TEnvVar login("KV_ADMIN_LOGIN", nullptr), password("KV_ADMIN_PASSWORD", nullptr);
        TEnvVar file("KV_INSTALL_SETTINGS", (dir / "install.conf").c_str());
        EXPECT_EQ((*Struct()->NormalTables)[0]->DataScript,
                  "INSERT INTO USUARIOS (ID, NIVEL, LOGIN, SENHA) VALUES (1, 0, 'd''avila', '" + stored + "');\r\n");
    }
    fs::remove_all(dir);
}

TEST_F(BaseModule, TwoCallsGiveEqualIndependentStructures) {
    auto a = Struct(), b = Struct();
    // Two calls yield distinct objects with identical serializations.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->Serialize(true, smXML), b->Serialize(true, smXML));
    // The launcher keeps a deep copy of what the export hands over.
    auto copy = TDataObjectInfo::CloneObject(a.get(), true);
    std::string xml = a->Serialize(true, smXML);
    a.reset();
    EXPECT_EQ(copy->Serialize(true, smXML), xml);
}

TEST_F(BaseModule, XmlForm) {
    std::string xml = fGetDBSXML();
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?><TModuleStruct name=\"Nucleo\" Version=\"1\">"))
        << xml.substr(0, 200);
    // "Codigo" must not appear anywhere in the exported XML.
    EXPECT_EQ(xml.find("Codigo"), std::string::npos);
    size_t start = xml.find("<TTableStruct SourceClass=\"TEstado\"");
    ASSERT_NE(start, std::string::npos);
    // 15 is the length of "</TTableStruct>", so the slice ends with the closing tag.
    std::string estado = xml.substr(start, xml.find("</TTableStruct>", start) + 15 - start);
    // In the XML, ID comes first and the other columns follow alphabetically, then the primary
    // key, then the first row of the seed script.
    const std::string head =
        "<TTableStruct SourceClass=\"TEstado\" name=\"G_ESTADO\">"
        "<TColumnStruct TypeData=\"3\" Required=\"1\" Indexed=\"1\" name=\"ID\"/>"
        "<TColumnStruct TypeData=\"1\" Size=\"8\" Required=\"1\" Indexed=\"0\" name=\"CODUF\"/>"
        "<TColumnStruct TypeData=\"1\" Size=\"60\" Required=\"1\" Indexed=\"0\" name=\"NOME\"/>"
        "<TColumnStruct TypeData=\"1\" Size=\"2\" Required=\"1\" Indexed=\"0\" name=\"SIGLA\"/>"
        "<PrimaryKey KeyName=\"ID\" name=\"PK_G_ESTADO\"/>"
        "<DataScript>INSERT INTO G_ESTADO (ID, CODUF, SIGLA, NOME) VALUES (1, '12', 'AC', 'ACRE');";
    const std::string tail =
        "VALUES (28, '30', 'EX', 'EXTERIOR');</DataScript>"
        "<HasGenerator>0</HasGenerator><IsExtendedTable>0</IsExtendedTable></TTableStruct>";
    EXPECT_TRUE(estado.starts_with(head)) << estado.substr(0, 600);
    EXPECT_TRUE(estado.ends_with(tail)) << estado.substr(estado.size() - 200);
    EXPECT_EQ(Count(estado, "INSERT INTO G_ESTADO"), 28u);
}

TEST_F(BaseModule, XmlReadBackEqualsTheObjectExport) {
    std::string xml = fGetDBSXML();
    auto read = std::make_unique<TModuleStruct>();
    read->LoadFromXML(xml);
    // Both table lists read the same run of elements; the flag restores the split.
    EXPECT_EQ(read->NormalTables->Count(), 11u);
    EXPECT_EQ(read->ExtendedTables->Count(), 11u);
    // The creation script writes each table and key once, as from the objects.
    auto obj = Struct();
    EXPECT_EQ(TDataObjectInfoDB::GenerateScriptDataBase(*read).substr(100),
              TDataObjectInfoDB::GenerateScriptDataBase(*obj).substr(100));
    // Deleting from the back keeps the remaining indices valid while each list is pruned to the
    // tables that its IsExtendedTable flag assigns to it.
    for (size_t i = read->NormalTables->Count(); i-- > 0;)
        if ((*read->NormalTables)[i]->IsExtendedTable) read->NormalTables->Delete(i);
    for (size_t i = read->ExtendedTables->Count(); i-- > 0;)
        if (!(*read->ExtendedTables)[i]->IsExtendedTable) read->ExtendedTables->Delete(i);
    // After pruning, the module again counts 11, as the one built from the objects does.
    EXPECT_EQ(read->getCount(), 11);
    EXPECT_EQ(read->name, "Nucleo");
    // name keeps the case it was given, while GetName() reports it upper-cased.
    EXPECT_EQ(read->GetName(), "NUCLEO");
    // An XML reader turns the CR LF line ends of element text into LF; the
    // statements in attributes keep theirs as character references.
    EXPECT_EQ(read->Serialize(true, smXML), ReplaceAll(xml, "\r\n", "\n"));

    // What a reader needs beyond the text: parents, statements that still run.
    const TTableStruct* users = read->FindTable("USUARIOS");
    // LOGIN keeps its indexed flag, and USUARIOS gives the same DDL after the round trip as before
    // it.
    EXPECT_TRUE(users->FindColumn("LOGIN")->GetIndexed());
    EXPECT_EQ(users->GetDDL(false), (*obj->NormalTables)[0]->GetDDL(false));
    // The statement read back equals the original trimmed, because surrounding whitespace does not
    // survive the round trip.
    EXPECT_EQ(read->FindSP("SPLIT_STRING")->Statement, Trim(obj->FindSP("SPLIT_STRING")->Statement));
}

namespace {
// Runs isql-fb on a script; its output and errors go to files beside it.
int RunIsql(const fs::path& script, const fs::path& out) {
    // Stdout is opened onto the log file and stderr is duplicated onto it, and posix_spawnp finds
    // isql-fb on PATH. -bail stops at the first failing statement. The result is isql-fb's exit
    // code, or -1 when spawning fails or the process does not exit normally.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<std::string> args{"isql-fb", "-q", "-bail", "-i", script.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, "isql-fb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Tables in an order where every table comes after the tables it references,
// so that seed data never meets a missing parent row.
std::vector<TTableStruct*> SeedOrder(const TModuleStruct& m) {
    // Each pass moves every table whose referenced tables are all done, ignoring references to
    // itself, so G_ESTABELECIMENTO's MATRIZ key does not block it. With the keys listed above,
    // G_ESTADO is done in pass one, G_MUNICIPIO in pass two and G_ESTABELECIMENTO in pass three.
    // G_ESTAB_USER waits for pass four because it comes before G_ESTABELECIMENTO in the list.
    std::vector<TTableStruct*> pending, done;
    for (auto* list : {m.NormalTables.get(), m.ExtendedTables.get()})
        for (auto& t : *list) pending.push_back(t.get());
    auto isDone = [&](const std::string& name) {
        for (auto* t : done)
            if (t->GetName() == name) return true;
        return false;
    };
    while (!pending.empty()) {
        size_t before = pending.size();
        for (size_t i = 0; i < pending.size();) {
            bool ready = true;
            for (auto& fk : *pending[i]->ForeignKeys)
                if (fk->GetRefTableName() != pending[i]->GetName() && !isDone(fk->GetRefTableName())) ready = false;
            if (ready) {
                done.push_back(pending[i]);
                pending.erase(pending.begin() + std::ptrdiff_t(i));
            } else {
                ++i;
            }
        }
        if (pending.size() == before) break; // a cycle: keep the declared order
    }
    // Tables still pending after a cycle is found follow the ordered ones, in their declared
    // order.
    done.insert(done.end(), pending.begin(), pending.end());
    return done;
}

// Keeps only trimmed, non-blank lines, so isql's blank separators disappear and each printed value
// becomes one entry.
std::vector<std::string> OutputLines(const std::string& text) {
    std::vector<std::string> r;
    for (const auto& line : Split(text, '\n'))
        if (!Trim(line).empty()) r.push_back(Trim(line));
    return r;
}
} // namespace

TEST_F(BaseModule, RunsOnAFreshEmbeddedDatabase) {
    // A fresh per-process folder; FIREBIRD_LOCK points the embedded engine's lock files into it.
    fs::path dir = fs::temp_directory_path() / ("kv_base_fb_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "lock");
    TEnvVar lock("FIREBIRD_LOCK", (dir / "lock").c_str());

    auto m = Struct();
    // A single script creates the database, its tables and its procedures, then seeds every table
    // in SeedOrder and commits.
    std::string script = "CREATE DATABASE '" + (dir / "base.fdb").string() + "';\n";
    script += TDataObjectInfoDB::GenerateScriptDataBase(*m) + "\n";
    script += TDataObjectInfoDB::GenerateStoredProcedureScript(*m) + "\n";
    for (auto* t : SeedOrder(*m)) script += t->DataScript;
    script += "COMMIT;\n";
    fs::path create = dir / "create.sql";
    std::ofstream(create, std::ios::binary) << script;
    ASSERT_EQ(RunIsql(create, dir / "create.log"), 0) << ReadFile(dir / "create.log");

    fs::path checks = dir / "checks.sql";
    // SET HEADING OFF leaves only values in the log. The UPDATE prints nothing, but under -bail it
    // fails the run if USUARIOS lacks ESTABRESTRICTMODE.
    std::ofstream(checks, std::ios::binary)
        << "CONNECT '" << (dir / "base.fdb").string() << "';\nSET HEADING OFF;\n"
        << "SELECT COUNT(*) FROM G_ESTADO;\n"
        << "SELECT COUNT(*) FROM G_MUNICIPIO;\n"
        << "SELECT M.NOME || '|' || M.CODIBGE || '|' || E.SIGLA FROM G_MUNICIPIO M JOIN G_ESTADO E ON E.ID = M.ESTADO "
           "WHERE M.ID IN (1, 5571) ORDER BY M.ID;\n"
        << "SELECT LOGIN || '|' || NIVEL FROM USUARIOS;\n"
        << "UPDATE USUARIOS SET ESTABRESTRICTMODE = 1;\n"
        << "SELECT '[' || RESULT || ']' FROM SPLIT_STRING('a,b,,c');\n"
        << "SELECT COUNT(*) FROM SPLIT_STRING(',a');\n"
        << "SELECT OPARAM FROM GET_DIGIT_ONLY('12.345-6');\n"
        << "SELECT RES FROM MASCARACPFCNPJ('12345678901');\n"
        << "SELECT RES FROM MASCARACPFCNPJ('12345678000195');\n"
        << "SELECT RES FROM MASCARACPFCNPJ('123');\n"
        << "SELECT SENHA FROM USUARIOS;\n";
    ASSERT_EQ(RunIsql(checks, dir / "checks.log"), 0) << ReadFile(dir / "checks.log");
    auto lines = OutputLines(ReadFile(dir / "checks.log"));
    // Fourteen fixed lines plus the stored hash, which comes last: 2 counts, 2 join rows, 1 user,
    // 4 split rows including the empty one, 1 count, 1 digit string and 3 masks.
    ASSERT_EQ(lines.size(), 15u) << ReadFile(dir / "checks.log");
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1),
              (std::vector<std::string>{"28", "5571", "ALTA FLORESTA D'OESTE|1100015|RO", "EXTERIOR|9999999|EX",
                                        "admin|0", "[a]", "[b]", "[]", "[c]", "0", "123456", "123.456.789-01",
                                        "12.345.678/0001-95", "123"}));
    // The hash read back from the database still verifies against the plain password.
    EXPECT_EQ(crypto_pwhash_str_verify(lines.back().c_str(), kPassword, strlen(kPassword)), 0);
    fs::remove_all(dir);
}

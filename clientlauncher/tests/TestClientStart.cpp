// conn.conf and the start of the client program: a stand-in records its arguments and input.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <thread>

#include "clientlauncher/ClientStart.hpp"
#include "KvTestSupport.hpp"
#include "base/KvException.hpp"
#include "clientlauncher/LoginSettings.hpp"
#include "clientlauncher/SecretStore.hpp"
#include "services/KvFiles.hpp"

using namespace kv;
namespace fs = std::filesystem;

namespace {

int ModeOf(const fs::path& AFile) {
    struct stat st{};
    ::stat(AFile.c_str(), &st);
    return int(st.st_mode & 0777);
}

std::string WaitForRecord(pid_t APid, const fs::path& AFile) {
    int status = 0;
    ::waitpid(APid, &status, 0);
    return fs::exists(AFile) ? ReadFile(AFile.string()) : "(nothing recorded)";
}

} // namespace

TEST(ClientLoginSettings, FirstStartSavedFileAndPasswordsOnlyWhenAsked) {
    test::TTempDir dir;
    fs::path file = dir / kConnConfFile;
    TLoginSettings first = TLoginSettings::Load(file, "operador");
    EXPECT_EQ(first.UserName, "operador");
    EXPECT_EQ(first.HostName, "localhost");
    EXPECT_EQ(first.Port, "211");
    EXPECT_EQ(first.Password, "");
    EXPECT_FALSE(first.SavePassword);

    TLoginSettings s{"maria", "srv", "8211", "s3gr=do", "loja@x.com", "pw-loja", false};
    s.Save(file);
    EXPECT_EQ(ModeOf(file), 0600);
    EXPECT_EQ(ReadFile(file.string()), "username=maria\nhostname=srv\nport=8211\npwd=\nCustomerID=loja@x.com\nCustomerPwd=\n");
    TLoginSettings back = TLoginSettings::Load(file, "operador");
    EXPECT_EQ(back.UserName, "maria");
    EXPECT_EQ(back.CustomerID, "loja@x.com");
    EXPECT_FALSE(back.SavePassword);
    s.SavePassword = true;
    s.Save(file);
    back = TLoginSettings::Load(file, "");
    EXPECT_EQ(back.Password, "s3gr=do");
    EXPECT_EQ(back.CustomerPwd, "pw-loja");
    EXPECT_TRUE(back.SavePassword);
    // The accepted fingerprint belongs to the server it was accepted for.
    s.Pin("AB:CD");
    s.Save(file);
    back = TLoginSettings::Load(file, "");
    EXPECT_EQ(back.PinFor(), "AB:CD");
    back.Port = "8212";
    EXPECT_EQ(back.PinFor(), "");
    // Keys the file lacks stay empty: the defaults are for a first start only.
    WriteFileAtomic(file.string(), "username=joao\n", 0600);
    back = TLoginSettings::Load(file, "operador");
    EXPECT_EQ(back.HostName, "");
    EXPECT_EQ(back.Port, "");
}

// The Secret Service does not run here: a store in memory takes its place, one that refuses
// stands for a locked or broken one.
namespace {
class TMemoryStore : public ISecretStore {
public:
    explicit TMemoryStore(bool ARefuses = false) : fRefuses(ARefuses) {}
    void Store(const std::string& AKey, const std::string& ASecret) override {
        if (fRefuses) throw Exception("recusado");
        Secrets[AKey] = ASecret;
    }
    std::optional<std::string> Lookup(const std::string& AKey) override {
        auto it = Secrets.find(AKey);
        return it == Secrets.end() ? std::nullopt : std::optional(it->second);
    }
    void Clear(const std::string& AKey) override { Secrets.erase(AKey); }
    std::map<std::string, std::string> Secrets;

private:
    bool fRefuses;
};
} // namespace

TEST(ClientLoginSettings, SavedPasswordsGoToTheDesktopStoreWhenOneTakesThem) {
    test::TTempDir dir;
    fs::path file = dir / kConnConfFile;
    TLoginSettings s{"maria", "srv", "8211", "s3gr=do", "loja@x.com", "pw-loja", true};
    TMemoryStore store;
    s.Save(file, &store);
    EXPECT_EQ(ReadFile(file.string()),
              "username=maria\nhostname=srv\nport=8211\npwd=\nCustomerID=loja@x.com\nCustomerPwd=\nPasswordStore=desktop\n");
    TLoginSettings back = TLoginSettings::Load(file, "", &store);
    EXPECT_EQ(back.Password, "s3gr=do");
    EXPECT_EQ(back.CustomerPwd, "pw-loja");
    EXPECT_TRUE(back.SavePassword);
    // Without the store (gone since) the box stays ticked and the passwords are typed again.
    back = TLoginSettings::Load(file, "");
    EXPECT_EQ(back.Password, "");
    EXPECT_TRUE(back.SavePassword);
    // Unticked, the store forgets them.
    s.SavePassword = false;
    s.Save(file, &store);
    EXPECT_TRUE(store.Secrets.empty());
    EXPECT_FALSE(TLoginSettings::Load(file, "", &store).SavePassword);
    // A store that refuses leaves them to the 0600 file.
    TMemoryStore refusing(true);
    s.SavePassword = true;
    s.Save(file, &refusing);
    EXPECT_EQ(TLoginSettings::Load(file, "", &refusing).Password, "s3gr=do");
    EXPECT_EQ(ModeOf(file), 0600);
}

TEST(ClientLoginSettings, FieldsThatCannotBeUsedAreNamed) {
    struct Case {
        TLoginSettings Login;
        std::string Problem;
    } cases[] = {
        {{"maria", "srv", "211", "pw", "", "", false}, ""},
        {{"", "srv", "211", "pw", "", "", false}, "Informe o usuário."},
        {{"maria", "", "211", "pw", "", "", false}, "Informe o endereço do servidor."},
        {{"maria", "srv", "0", "pw", "", "", false}, "Porta inválida: \"0\""},
        {{"maria", "srv", "70000", "pw", "", "", false}, "Porta inválida: \"70000\""},
        {{"maria", "srv", "21a", "pw", "", "", false}, "Porta inválida: \"21a\""},
        {{"maria", "srv", "211", "p\nw", "", "", false}, "Os campos não podem conter quebras de linha."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Login.Problem(), c.Problem) << c.Login.Port;
}

// The login reaches the client as it was typed, whatever it holds; the passwords only on its input.
TEST(ClientStart, ArgumentsArriveIntactAndPasswordsOnlyOnStandardInput) {
    const std::string standIn = (fs::path(std::getenv("KV_BIN_DIR")) / "KvClientStandIn").string();
    struct Case {
        TLoginSettings Login;
        std::string Record;
    } cases[] = {
        {{"admin|cust@x.com|pw", "127.0.0.1", "8211", "s3cr et;echo INJECTED", " cust@x.com ", "tenant pw|x", false},
         "arg:--user\narg:admin|cust@x.com|pw\narg:--customer\narg:cust@x.com\nin:s3cr et;echo INJECTED\nin:tenant pw|x\n"},
        {{"jo ão;rm -rf ~", "srv", "211", "$(id)`id`", "   ", "ignored", false},
         "arg:--user\narg:jo ão;rm -rf ~\nin:$(id)`id`\nin:\n"},
    };
    for (const auto& c : cases) {
        test::TTempDir dir;
        fs::copy_file(standIn, dir / kClientProgram);
        pid_t pid = StartClient(dir.Path(), c.Login);
        std::string record = WaitForRecord(pid, dir / "standin.txt");
        std::string head = "arg:" + (dir / kClientProgram).string() + "\narg:--dir\narg:" + dir.Path().string() +
                           "\narg:--host\narg:" + c.Login.HostName + "\narg:--port\narg:" + c.Login.Port + "\n";
        EXPECT_EQ(record, head + c.Record);
        // No argument holds a password.
        std::string args = record.substr(0, record.find("in:"));
        EXPECT_EQ(args.find(c.Login.Password), std::string::npos) << args;
    }
}

TEST(ClientStart, AMissingProgramIsNamed) {
    test::TTempDir dir;
    TLoginSettings login{"maria", "srv", "211", "pw", "", "", false};
    EXPECT_EQ(test::ErrorOf([&] { StartClient(dir.Path(), login); }),
              "Não foi possível iniciar " + (dir / kClientProgram).string() + ": No such file or directory");
}

// A new copy fetched by the last run replaces the launcher at its next start, which then runs
// the new copy with the same arguments.
TEST(ClientStart, TheNewLauncherReplacesTheOldAndRunsInItsPlace) {
    const fs::path bin = std::getenv("KV_BIN_DIR");
    test::TTempDir dir;
    fs::copy_file(bin / "KvClientLauncher", dir / "KvClientLauncher");
    fs::copy_file(bin / "KvClientStandIn", dir / "KvClientLauncher.new");
    pid_t pid = StartProgram(dir / "KvClientLauncher", {"--dir", "pasta com espaço"}, {});
    EXPECT_EQ(WaitForRecord(pid, dir / "standin.txt"),
              "arg:" + (dir / "KvClientLauncher").string() + "\narg:--dir\narg:pasta com espaço\n");
    EXPECT_FALSE(fs::exists(dir / "KvClientLauncher.new"));
    EXPECT_EQ(ReadFile((dir / "KvClientLauncher").string()), ReadFile((bin / "KvClientStandIn").string()));
}

// Only the clients started from the launcher's own folder are offered to be ended.
TEST(ClientStart, RunningClientsAreThoseOfThisFolderOnly) {
    test::TTempDir mine, other;
    std::vector<pid_t> pids;
    for (const auto* dir : {&mine, &other}) {
        fs::copy_file("/bin/sleep", *dir / kClientProgram);
        pids.push_back(StartProgram(*dir / kClientProgram, {"30"}, {}));
    }
    EXPECT_EQ(RunningClients(mine.Path()), std::vector<pid_t>{pids[0]});
    for (pid_t pid : pids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_TRUE(RunningClients(mine.Path()).empty());
}

// The publisher's path: kvtool builds, signs and publishes packages from folders of files,
// the real FTP server serves them and the updater installs each file where it belongs.
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"
#include "UpdateServerFixture.hpp"
#include "process/ProcessRunner.hpp"
#include "services/CompactDescompact.hpp"
#include "services/KvFiles.hpp"
#include "updater/PackagePublisher.hpp"
#include "updater/PackageUpdater.hpp"

using namespace kv;
using kv::test::ErrorOf;
namespace fs = std::filesystem;

namespace {

// Each test works in its own temporary root with a fresh key pair made by kvtool: pub.key for
// checking and priv.key for signing.
class PublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        fRoot = kv::test::MakeTempDir("kv_publisher");
        ASSERT_EQ(Kvtool({"package", "keygen", Key("pub").string(), Key("priv").string()}), 0) << fErr;
    }
    void TearDown() override {
        // A failed test leaves its root behind, so the built and published files can be inspected.
        if (!HasFailure()) fs::remove_all(fRoot);
    }
    fs::path Key(const std::string& AName) const { return fRoot / (AName + ".key"); }

    // kvtool as the publisher runs it: its status, with standard output and error kept.
    int Kvtool(std::vector<std::string> AArgs) {
        TProcessRunner r;
        // The kvtool binary is found through the KV_BIN_DIR environment variable; standard output
        // is gathered line by line into fOut, and standard error into fErr.
        r.Program = (fs::path(std::getenv("KV_BIN_DIR")) / "kvtool").string();
        r.Args = std::move(AArgs);
        fOut.clear();
        r.OnStdOutLine = [&](std::string_view l) { fOut += std::string(l) + "\n"; };
        TProcessResult result = r.Run();
        fErr = result.StdErr;
        // A process that did not exit normally reports -1, which no test here expects.
        return result.Exited ? result.ExitStatus : -1;
    }
    void Source(const fs::path& ARel, const std::string& AData) {
        fs::create_directories((fRoot / ARel).parent_path());
        WriteFileAtomic((fRoot / ARel).string(), AData, 0644);
    }
    // Builds src/<name> into build/, signed with the named private key; Publish copies build/ into
    // the FTP tree's loja folder, checking it with the named public key.
    int Build(const std::string& AName, const std::string& AVersion, const std::string& AKey = "priv") {
        return Kvtool({"package", "build", (fRoot / "src" / AName).string(), "--name", AName, "--version", AVersion,
                       "--key", Key(AKey).string(), "--out", (fRoot / "build").string()});
    }
    int Publish(const std::string& APublicKey = "pub") {
        return Kvtool({"package", "publish", (fRoot / "build").string(), "--to", (fRoot / "ftp" / "loja").string(),
                       "--public-key", Key(APublicKey).string()});
    }

    fs::path fRoot;
    std::string fOut, fErr;
};

} // namespace

TEST_F(PublisherTest, BuiltAndPublishedPackagesInstallWhereTheyBelong) {
    // Splitting "\x7f" and "ELF ..." into two literals ends the hexadecimal escape after 7f, since
    // E and F would otherwise extend it.
    Source("src/Nucleo/server/libKvCore.so", "\x7f" "ELF nucleo");
    Source("src/Nucleo/shared/docs/leia.txt", "Leia-me");
    Source("src/Nucleo/client/KvMainClient", "\x7f" "ELF cliente");
    Source("src/Nucleo/client/vazio.txt", ""); // an empty file keeps its size
    Source("src/Cadastros/server/modules/CadastrosServer.so", "\x7f" "ELF servidor");
    Source("src/Cadastros/client/modules/CadastrosClient.so", "\x7f" "ELF cliente");
    ASSERT_EQ(Build("Nucleo", "2.1"), 0) << fErr;
    // Nucleo reports four items, one per source file including the empty one, and a signed
    // description.
    EXPECT_NE(fOut.find("\"package\":\"Nucleo\",\"version\":\"2.1\",\"channel\":\"App\",\"items\":4,\"signed\":true"),
              std::string::npos)
        << fOut;
    ASSERT_EQ(Build("Cadastros", "1.0"), 0) << fErr;
    ASSERT_EQ(Publish(), 0) << fErr;
    EXPECT_NE(fOut.find("{\"package\":\"Cadastros\",\"channel\":\"App\",\"version\":\"1.0\",\"items\":2}"),
              std::string::npos)
        << fOut;
    // The update server's layout: executables below WIN32/.
    const fs::path app = fRoot / "ftp/loja/Velmora/App";
    // libKvCore.so and CadastrosClient.so have executable extensions and go below WIN32.
    // KvMainClient, which has no extension, and leia.txt stay in the package folder, with docs/
    // dropped. Each is stored as a .z file.
    for (const char* f : {"Nucleo.xml.z", "Nucleo.xml.z.sig", "Nucleo/WIN32/libKvCore.so.z", "Nucleo/leia.txt.z",
                          "Nucleo/KvMainClient.z", "Cadastros/WIN32/CadastrosClient.so.z"})
        EXPECT_TRUE(fs::exists(app / f)) << f;
    ASSERT_EQ(Kvtool({"package", "verify", (app / "Nucleo.xml.z").string(), "--public-key", Key("pub").string()}), 0)
        << fErr;

    // The FTP test server serves the published tree. HomeDir "loja" matches the folder Publish
    // wrote to, and the updater trusts the same pub key.
    kvtest::TFtpTestServer ftp(fRoot / "ftp", false);
    TUpdaterSettings settings;
    settings.Server = ftp.Settings();
    settings.Server.Primary.HomeDir = "loja";
    settings.PublisherKey = ReadFile(Key("pub").string());
    fs::path install = fRoot / "inst";
    fs::create_directories(install);
    TIstrelUpdater updater(settings);
    updater.PackagesFilename = (install / "SystemInfo.xml").string();
    // Cadastros is named in lower case; Nucleo is installed as well, as the placed files below
    // show.
    updater.ModuleList = {"cadastros"};
    ASSERT_TRUE(updater.Execute()) << ReadFile((install / "update.log").string());
    EXPECT_TRUE(updater.Refused().empty());
    // Execute only stages files and writes the journal; applying the journal puts them into the
    // installation.
    EXPECT_TRUE(TMoveJournal(install).Apply().empty());
    // Files from server/ and shared/ land relative to the installation folder and files from
    // client/ land below client/, so server/modules/CadastrosServer.so becomes
    // modules/CadastrosServer.so.
    const std::pair<const char*, const char*> placed[] = {
        {"libKvCore.so", "\x7f" "ELF nucleo"},
        {"docs/leia.txt", "Leia-me"},
        {"client/KvMainClient", "\x7f" "ELF cliente"},
        {"client/vazio.txt", ""},
        {"modules/CadastrosServer.so", "\x7f" "ELF servidor"},
        {"client/modules/CadastrosClient.so", "\x7f" "ELF cliente"},
    };
    for (const auto& [rel, data] : placed) EXPECT_EQ(ReadFile((install / rel).string()), data) << rel;
    EXPECT_FALSE(fs::exists(install / "modules/CadastrosClient.so")); // never among the server's plug-ins
}

TEST_F(PublisherTest, PublishRefusesWhatALauncherWouldRefuse) {
    Source("src/Nucleo/server/libKvCore.so", "\x7f" "ELF nucleo");
    ASSERT_EQ(Kvtool({"package", "keygen", Key("outra-pub").string(), Key("outra").string()}), 0) << fErr;
    const fs::path built = fRoot / "build";
    struct Case {
        std::string name, refusal;
        std::function<void()> spoil;
        std::string publicKey = "pub";
    };
    const Case cases[] = {
        {"a file changed after the build", "Arquivo diferente do descrito: ",
         [&] { WriteFileAtomic((built / "Nucleo/WIN32/libKvCore.so.z").string(), CompactBytes("outro"), 0644); }},
        {"signed by another key", "Assinatura inválida para esta chave pública: ", [] {}, "outra-pub"},
        {"no signature", "Descrição sem assinatura do publicador: ",
         [&] { fs::remove(built / "Nucleo.xml.z.sig"); }},
        {"a description renamed", "assinada para o pacote \"Nucleo\"",
         [&] {
             // Both the description and its signature are renamed to Outro, so the signature still
             // names Nucleo.
             for (const char* ext : {".xml.z", ".xml.z.sig"})
                 fs::rename(built / (std::string("Nucleo") + ext), built / (std::string("Outro") + ext));
         }},
    };
    // Each case rebuilds Nucleo 1.0 from scratch and spoils the build. Publish must then exit with
    // 1, print the refusal and create no ftp folder at all.
    for (const auto& c : cases) {
        fs::remove_all(built);
        ASSERT_EQ(Build("Nucleo", "1.0"), 0) << fErr;
        c.spoil();
        EXPECT_EQ(Publish(c.publicKey), 1) << c.name;
        EXPECT_NE(fErr.find(c.refusal), std::string::npos) << c.name << ": " << fErr;
        EXPECT_FALSE(fs::exists(fRoot / "ftp")) << c.name; // nothing published
    }
    // A private key others may read is refused before it is read.
    fs::permissions(Key("priv"), fs::perms::others_read, fs::perm_options::add);
    fs::remove_all(built);
    // Build exits with 1 and names the required 0600 mode.
    EXPECT_EQ(Build("Nucleo", "1.0"), 1);
    EXPECT_NE(fErr.find("deve ter permissão 0600"), std::string::npos) << fErr;
}

TEST_F(PublisherTest, BuildRefusesFoldersItCannotDescribe) {
    struct Case {
        std::string name, refusal;
        std::vector<std::pair<std::string, std::string>> files;
        std::string version = "1.0";
    };
    // Files must sit below server/, client/ or shared/, file names must be unique across the
    // package even in different folders, and versions must be numbers.
    const Case cases[] = {
        {"a file outside the sides", "Fora de server/, client/ ou shared/: ", {{"solto.txt", "x"}}},
        {"two files of one name", "Dois arquivos chamados \"a.so\" no pacote: ",
         {{"server/a.so", "x"}, {"client/modules/a.so", "y"}}},
        {"a version that is not numbers", "Versão de pacote inválida: \"2.0-beta\"", {{"server/a.so", "x"}}, "2.0-beta"},
    };
    // BuildPackage is called directly; each case must raise a message containing its refusal and
    // leave the out folder uncreated.
    for (const auto& c : cases) {
        // The source tree is cleared, so each case sees only its own files.
        fs::remove_all(fRoot / "src");
        for (const auto& [rel, data] : c.files) Source("src/P/" + rel, data);
        TPackageBuild b;
        b.Source = fRoot / "src/P";
        b.Name = "P";
        b.Version = c.version;
        b.Out = fRoot / "out";
        EXPECT_NE(ErrorOf([&] { BuildPackage(b); }).find(c.refusal), std::string::npos) << c.name;
        EXPECT_FALSE(fs::exists(fRoot / "out")) << c.name;
    }
}

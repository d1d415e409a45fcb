/*
 * Integration tests of TIstrelUpdater against a local FTP test server. A TPublisher writes signed,
 * compacted packages under each test's home folder on the server, Update runs one updater pass
 * into a per-test install folder, and results are read back from the move journal, the
 * SystemInfo.xml package list and update.log. The updater only stages downloads and writes a
 * TMoveJournal; Apply performs the moves, so tests check the journal before Apply and the
 * installed files after it. Cases cover first and incremental installs, .mf bundles, escaping
 * paths, untrusted or replayed descriptions, rollbacks, the client/server split, missing
 * sub-packages, cancel, the alternative login, interrupted moves and TLS.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "KvTestSupport.hpp"
#include "UpdateServerFixture.hpp"
#include "dataobjects/PackageRecords.hpp"
#include "dataobjects/SharedRecords.hpp"
#include "services/CompactDescompact.hpp"
#include "services/KvFiles.hpp"
#include "updater/PackageUpdater.hpp"

using namespace kv;
using kv::test::ErrorOf;
using kvtest::TPublishedFile;
namespace fs = std::filesystem;

namespace {

// One server for the whole suite; each test publishes below its own home folder and
// installs into its own folder.
class UpdaterTest : public ::testing::Test {
protected:
    // Runs once per suite: one temp root, one publisher key pair and one plain FTP server (second
    // argument false) serving sRoot/ftp, all shared by every test.
    static void SetUpTestSuite() {
        sRoot = kv::test::MakeTempDir("kv_updater");
        sKeys = NewPublisherKeyPair();
        sServer = std::make_unique<kvtest::TFtpTestServer>(sRoot / "ftp", false);
    }
    // The server is stopped before its root folder is deleted.
    static void TearDownTestSuite() {
        sServer.reset();
        fs::remove_all(sRoot);
    }
    // Folders are named after the running test so that publications and installs of different
    // tests never overlap; the publisher writes into the App channel folder below that home.
    void SetUp() override {
        fHome = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fInstall = sRoot / "inst" / fHome;
        fs::create_directories(fInstall);
        fPublisher = std::make_unique<kvtest::TPublisher>(sRoot / "ftp" / fHome / "Velmora" / "App", sKeys.PrivateKey);
    }

    // Virtual so that UpdaterTlsTest can point every helper at its TLS server without repeating
    // Settings.
    virtual TFtpServerSettings ServerSettings() const { return sServer->Settings(); }

    // Both accounts use the test's home folder, and PublisherKey is the public half of the suite
    // keys, so descriptions signed by fPublisher verify.
    TUpdaterSettings Settings() const {
        TUpdaterSettings s;
        s.Server = ServerSettings();
        s.Server.Primary.HomeDir = s.Server.Alternative.HomeDir = fHome;
        s.PublisherKey = sKeys.PublicKey;
        return s;
    }

    // Returns whether the pass staged anything. AlternativeLoginDelay is zero so the
    // fallback-login test does not wait, and fRefused is cleared first so that a throwing Execute
    // leaves it empty rather than holding the previous run's list.
    bool Update(const TUpdaterSettings& ASettings, const TOnProgressProc& AProgress = {}) {
        TIstrelUpdater u(ASettings);
        u.PackagesFilename = (fInstall / "SystemInfo.xml").string();
        u.ModuleList = {"Cadastros", "NUCLEO"};
        u.OnProgress = AProgress;
        u.AlternativeLoginDelay = std::chrono::milliseconds(0);
        fRefused.clear();
        bool staged = u.Execute();
        fRefused = u.Refused();
        return staged;
    }
    bool Update() { return Update(Settings()); }

    // Journal lines as "destination" (a leading "@" for the package list).
    std::vector<std::string> Journal() const {
        std::vector<std::string> out;
        // Each entry flagged PackageList is prefixed with "@", so expectations can tell the
        // package-list move apart from file moves.
        for (const auto& l : TMoveJournal(fInstall).Load())
            out.push_back((l.PackageList ? "@" : "") + l.Destination.string());
        return out;
    }
    // gtest evaluates the streamed message only when the expectation fails, which is exactly when
    // errors has a first element.
    void Apply() const {
        auto errors = TMoveJournal(fInstall).Apply();
        EXPECT_TRUE(errors.empty()) << errors[0];
    }
    std::string Installed(const fs::path& ARel) const { return ReadFile((fInstall / ARel).string()); }
    std::string LogText() const { return ReadFile((fInstall / "update.log").string()); }
    std::unique_ptr<TIstrelSystemInfo> PackageList() const {
        auto info = std::make_unique<TIstrelSystemInfo>();
        info->LoadFromFile((fInstall / "SystemInfo.xml").string());
        return info;
    }
    // Returns "Major.Minor" for the item, or a sentinel that shows whether the package or the item
    // is missing.
    std::string VersionOf(const std::string& APackage, const std::string& AItem) const {
        auto info = PackageList();
        TKvPackage* p = info->FindPackage(APackage);
        if (!p) return "(no package)";
        if (!p->Items) return "(no item)";
        for (const auto& i : *p->Items)
            if (i->Name == AItem) return std::to_string(i->MajorVersion) + "." + std::to_string(i->MinorVersion);
        return "(no item)";
    }
    // The usual publication: the base package (a library, a text file in a folder) and one module.
    void PublishStandard(int AMajor = 1) {
        // AMajor changes both the library's bytes and its major version, so PublishStandard(2)
        // yields a file the updater must replace; the item fields appear to be name, content,
        // major, minor and destination folder, and Cadastros gets the package folder "modulos/".
        fPublisher->Publish("Nucleo", {{"libKvCore.so", "\x7f" "ELF core v" + std::to_string(AMajor), AMajor, 0, ""},
                                       {"leia.txt", "Leia-me", 1, 0, "docs"}});
        fPublisher->Publish("Cadastros", {{"CadastrosServer.so", "cadastros", 1, 0, ""}}, "", "modulos/");
    }

    static inline fs::path sRoot;
    static inline TPublisherKeyPair sKeys;
    // Shared by every test of the suite; tests must not stop or replace it.
    static inline std::unique_ptr<kvtest::TFtpTestServer> sServer;
    std::string fHome;
    fs::path fInstall;
    std::unique_ptr<kvtest::TPublisher> fPublisher;
    std::vector<std::string> fRefused; // of the last Update
};

} // namespace

TEST_F(UpdaterTest, FirstRunInstallsEveryPublishedFile) {
    PublishStandard();
    EXPECT_TRUE(Update());
    // Module packages come first; executables after the others within each package; the package list last.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"modulos/CadastrosServer.so", "docs/leia.txt", "libKvCore.so",
                                                   "@SystemInfo.xml"}));
    EXPECT_FALSE(fs::exists(fInstall / "SystemInfo.xml")); // nothing recorded before the moves
    Apply();
    EXPECT_EQ(Installed("docs/leia.txt"), "Leia-me");
    EXPECT_EQ(Installed("modulos/CadastrosServer.so"), "cadastros");
    // The library is installed with the owner-execute bit set.
    EXPECT_EQ(fs::status(fInstall / "libKvCore.so").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(VersionOf("Nucleo", "libKvCore.so"), "1.0");
    EXPECT_EQ(VersionOf("Cadastros", "CadastrosServer.so"), "1.0");
    EXPECT_EQ(PackageList()->FindPackage("Nucleo")->ResourceItem, "");
    // Each download writes a success line to update.log.
    EXPECT_NE(LogText().find("] - Download do arquivo arquivo libKvCore.so efetuado com sucesso!"), std::string::npos);
}

// A second pass with nothing new returns false and logs that no update is available; deleting one
// installed file re-stages only that file, and a new major version re-stages only the library.
TEST_F(UpdaterTest, SameVersionIsFetchedOnlyWhenItsFileIsMissing) {
    PublishStandard();
    ASSERT_TRUE(Update());
    Apply();
    EXPECT_FALSE(Update());
    EXPECT_NE(LogText().find("Nenhuma atualização disponível"), std::string::npos);

    fs::remove(fInstall / "docs/leia.txt");
    ASSERT_TRUE(Update());
    EXPECT_EQ(Journal(), (std::vector<std::string>{"docs/leia.txt", "@SystemInfo.xml"}));
    Apply();
    EXPECT_EQ(Installed("docs/leia.txt"), "Leia-me");

    PublishStandard(2); // a new version replaces the installed file
    ASSERT_TRUE(Update());
    // leia.txt is still at version 1, so only the library and the package list are staged.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"libKvCore.so", "@SystemInfo.xml"}));
    Apply();
    EXPECT_EQ(Installed("libKvCore.so"), "\x7f" "ELF core v2");
    EXPECT_EQ(VersionOf("Nucleo", "libKvCore.so"), "2.0");
}

// Bundle entries use backslash paths, and a leading backslash is dropped, so each entry lands
// under the item's destination "rel" as a forward-slash path. The .mf file itself is never
// installed, and Cadastros is published empty so the module exists but adds nothing.
TEST_F(UpdaterTest, MfBundleOfThreeEntriesMovesThreeFiles) {
    std::string bundle = kvtest::MfBundleOf({{"\\a.txt", "A"}, {"sub\\b.txt", "B"}, {"sub\\deep\\a.txt", "A2"}});
    fPublisher->Publish("Nucleo", {{"relatorios.mf", bundle, 1, 0, "rel"}});
    fPublisher->Publish("Cadastros", {});
    ASSERT_TRUE(Update());
    EXPECT_EQ(Journal(),
              (std::vector<std::string>{"rel/a.txt", "rel/sub/b.txt", "rel/sub/deep/a.txt", "@SystemInfo.xml"}));
    // Entries of the same name are staged as "a.txt" and "a.txt-2".
    EXPECT_TRUE(fs::exists(fInstall / "updtFiles/a.txt-2"));
    Apply();
    EXPECT_EQ(Installed("rel/sub/deep/a.txt"), "A2");
    EXPECT_FALSE(fs::exists(fInstall / "rel/relatorios.mf"));
}

// Each case publishes one hostile item. The pass then stages nothing, logs the refusal and leaves
// no journal, and no file with "evil" in its name appears under any test's install folder or in
// /tmp. A bundle with one good entry and one escaping entry is refused as a whole.
TEST_F(UpdaterTest, NamesLeavingTheInstallationAreRefused) {
    struct Case {
        TPublishedFile file;
        std::string folder, logged;
    };
    const Case cases[] = {
        {{"../../evil.so", "x", 1, 0, ""}, "", "Nome de arquivo recusado: \"../../evil.so\""},
        {{"evil.txt", "x", 1, 0, "/tmp"}, "", "Pasta de destino recusado: \"/tmp\""},
        {{"evil.txt", "x", 1, 0, "..\\.."}, "", "Pasta de destino recusado: \"..\\..\""},
        {{"evil.txt", "x", 1, 0, "C:\\Windows"}, "", "Pasta de destino recusado: \"C:\\Windows\""},
        {{"evil.txt", "x", 1, 0, ""}, "../fora/", "Pasta do pacote recusado: \"../fora/\""},
        {{"b.mf", kvtest::MfBundleOf({{"ok.txt", "ok"}, {"..\\..\\evil.txt", "x"}}), 1, 0, ""}, "",
         "Nome de arquivo do pacote .mf recusado: \"..\\..\\evil.txt\""},
    };
    for (const auto& c : cases) {
        // A fresh install folder per case also gives each case its own update.log to search.
        fs::remove_all(fInstall);
        fs::create_directories(fInstall);
        fPublisher->Publish("Nucleo", {c.file}, "", c.folder);
        fPublisher->Publish("Cadastros", {});
        EXPECT_FALSE(Update()) << c.logged;
        EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
        EXPECT_FALSE(TMoveJournal(fInstall).Exists());
        for (const auto& e : fs::recursive_directory_iterator(sRoot / "inst"))
            EXPECT_EQ(e.path().filename().string().find("evil"), std::string::npos) << e.path();
        EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
    }
}

TEST_F(UpdaterTest, UntrustedPackagesInstallNothingOfThemselves) {
    const fs::path app = sRoot / "ftp" / fHome / "Velmora" / "App";
    auto other = NewPublisherKeyPair();
    struct Case {
        std::string name, logged;
        std::function<void()> spoil;
    };
    // Every spoil damages only Nucleo, so Cadastros still installs and Update returns true.
    // "Leia-mE" has the declared length of 7 bytes, so only the digest catches it; the longer file
    // is stopped at the declared 7 bytes, and the shorter one is reported with its real size of 6.
    const Case cases[] = {
        {"signed by another key", "Assinatura inválida na descrição \"Nucleo.xml.z\"",
         [&] { kvtest::TPublisher(app, other.PrivateKey).Publish("Nucleo", {{"libKvCore.so", "core", 1, 0, ""}}); }},
        {"description changed after signing", "Assinatura inválida na descrição \"Nucleo.xml.z\"",
         [&] {
             // The signature of the earlier publication is written back over the fresh one, so it
             // no longer matches the republished description.
             std::string sig = ReadFile((app / "Nucleo.xml.z.sig").string());
             fPublisher->Publish("Nucleo", {{"libKvCore.so", "core!", 1, 0, ""}});
             WriteFileAtomic((app / "Nucleo.xml.z.sig").string(), sig, 0644);
         }},
        {"no signature", "Descrição sem assinatura do publicador: \"Nucleo.xml.z\"",
         [&] { fs::remove(app / "Nucleo.xml.z.sig"); }},
        {"file differs from its digest", "Resumo SHA-256 diferente do publicado em \"leia.txt\"",
         [&] { WriteFileAtomic((app / "Nucleo/leia.txt.z").string(), CompactBytes("Leia-mE"), 0644); }},
        {"file longer than declared", "Dados descompactados excedem 7 bytes",
         [&] { WriteFileAtomic((app / "Nucleo/leia.txt.z").string(), CompactBytes("Leia-me!"), 0644); }},
        {"file shorter than declared", "Tamanho diferente do publicado em \"leia.txt\": 6 bytes",
         [&] { WriteFileAtomic((app / "Nucleo/leia.txt.z").string(), CompactBytes("Leia-m"), 0644); }},
        {"file missing on the server", "Arquivo inexistente no servidor FTP: \"leia.txt.z\"",
         [&] { fs::remove(app / "Nucleo/leia.txt.z"); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(fInstall);
        fs::create_directories(fInstall);
        PublishStandard();
        c.spoil();
        ASSERT_TRUE(Update()) << c.name; // the module's package is still installed
        EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.name << "\n" << LogText();
        EXPECT_EQ(Journal(), (std::vector<std::string>{"modulos/CadastrosServer.so", "@SystemInfo.xml"})) << c.name;
        Apply();
        EXPECT_FALSE(fs::exists(fInstall / "libKvCore.so")) << c.name;
        // The base package stays as installed (here: nothing), so the next run tries it again.
        EXPECT_EQ(VersionOf("Nucleo", "libKvCore.so"), "(no item)") << c.name;
    }
    // With a clean publication both Nucleo files install; Cadastros is not staged, since the last
    // case already installed it.
    PublishStandard();
    ASSERT_TRUE(Update());
    EXPECT_EQ(Journal(), (std::vector<std::string>{"docs/leia.txt", "libKvCore.so", "@SystemInfo.xml"}));
}

// The published release is checked against the installed one and the name it is asked for.
TEST_F(UpdaterTest, OlderOrRenamedDescriptionsAreRefused) {
    const fs::path app = sRoot / "ftp" / fHome / "Velmora" / "App";
    // Republishing 2.0 before each case restores a correct server state, so every case spoils only
    // one thing.
    auto publishRelease2 = [&] {
        fPublisher->Version = "2.0";
        PublishStandard(2);
    };
    publishRelease2();
    ASSERT_TRUE(Update());
    Apply();
    ASSERT_EQ(PackageList()->FindPackage("Nucleo")->Version, "2.0");
    // Descriptions signed by the publisher for other packages or channels, made elsewhere.
    kvtest::TPublisher elsewhere(sRoot / "elsewhere" / fHome / "App", sKeys.PrivateKey);
    // A second publisher with the same key, in a separate folder, produces genuine signatures for
    // Cadastros on App at version 3.0, to be used as donor files.
    elsewhere.Version = "3.0";
    elsewhere.Publish("Cadastros", {{"libKvCore.so", "\x7f" "ELF outro", 3, 0, ""}});
    const fs::path donor = elsewhere.AppFolder();
    struct Case {
        std::string name, logged;
        std::function<void()> spoil;
    };
    // All four descriptions are signed with the publisher's key, yet each is refused. One is an
    // older release without a rollback setting, one copies another package's description and
    // signature, and one comes from the AppTest channel. The last is another package's description
    // freshly signed as Nucleo, which is refused because its content names Cadastros.
    const Case cases[] = {
        {"an older signed release",
         "Pacote Nucleo recusado: Versão 1.0 anterior à instalada (2.0); retorno não permitido nas configurações "
         "(AllowRollback)",
         [&] {
             fPublisher->Version = "1.0";
             fPublisher->Publish("Nucleo", {{"libKvCore.so", "\x7f" "ELF core v1", 1, 0, ""}});
         }},
        {"another package's signed description under this name",
         "Pacote Nucleo recusado: Descrição \"Nucleo.xml.z\" assinada para o pacote \"Cadastros\"",
         [&] {
             fs::copy_file(donor / "Cadastros.xml.z", app / "Nucleo.xml.z", fs::copy_options::overwrite_existing);
             fs::copy_file(donor / "Cadastros.xml.z.sig", app / "Nucleo.xml.z.sig", fs::copy_options::overwrite_existing);
         }},
        {"a description of the test channel",
         "Pacote Nucleo recusado: Descrição \"Nucleo.xml.z\" assinada para o canal AppTest",
         [&] {
             // Publishes into a sibling AppTest channel folder next to App, then copies its Nucleo
             // files over the App ones.
             kvtest::TPublisher test(app.parent_path() / "AppTest", sKeys.PrivateKey);
             test.Version = "3.0";
             test.Publish("Nucleo", {{"libKvCore.so", "\x7f" "ELF teste", 3, 0, ""}});
             for (const char* f : {"Nucleo.xml.z", "Nucleo.xml.z.sig"})
                 fs::copy_file(app.parent_path() / "AppTest" / f, app / f, fs::copy_options::overwrite_existing);
         }},
        {"another package's description signed under this name",
         "Pacote Nucleo recusado: A descrição \"Nucleo.xml.z\" é do pacote \"Cadastros\"",
         [&] {
             std::string packed = ReadFile((donor / "Cadastros.xml.z").string());
             WriteFileAtomic((app / "Nucleo.xml.z").string(), packed, 0644);
             // A genuine signature binding these bytes to Nucleo/App/3.0, so only the name inside
             // the description can give it away.
             WriteFileAtomic((app / "Nucleo.xml.z.sig").string(),
                             SignPackageDescription({"Nucleo", "App", "3.0"}, packed, sKeys.PrivateKey).Text(), 0644);
         }},
    };
    for (const auto& c : cases) {
        publishRelease2();
        c.spoil();
        // Each refusal is counted once and summarised in the log, the "no update" line is not
        // written, and the installed 2.0 library and list entry stay untouched.
        EXPECT_FALSE(Update()) << c.name;
        ASSERT_EQ(fRefused.size(), 1u) << c.name << "\n" << LogText();
        EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.name << "\n" << LogText();
        EXPECT_NE(LogText().find("Pacotes recusados: 1; consulte update.log"), std::string::npos) << c.name;
        EXPECT_EQ(LogText().find("Nenhuma atualização disponível"), std::string::npos) << c.name;
        EXPECT_EQ(Installed("libKvCore.so"), "\x7f" "ELF core v2") << c.name;
        EXPECT_EQ(PackageList()->FindPackage("Nucleo")->Version, "2.0") << c.name;
    }
}

// AllowedRollbacks holds the one older version accepted per package; the lowercase key still
// matches Nucleo, and 1.5 does not match the published 1.0, so that run is refused.
TEST_F(UpdaterTest, RollbackNamedInTheSettingsIsInstalled) {
    fPublisher->Version = "2.0";
    PublishStandard(2);
    ASSERT_TRUE(Update());
    Apply();
    fPublisher->Version = "1.0";
    fPublisher->Publish("Nucleo", {{"libKvCore.so", "\x7f" "ELF core v1", 1, 0, ""}});
    TUpdaterSettings s = Settings();
    s.AllowedRollbacks["nucleo"] = "1.5"; // another release: still refused
    EXPECT_FALSE(Update(s));
    EXPECT_EQ(fRefused.size(), 1u);
    s.AllowedRollbacks["nucleo"] = "1.0";
    ASSERT_TRUE(Update(s));
    // The streamed fRefused[0] is evaluated only when the list is non-empty, that is, when the
    // expectation fails.
    EXPECT_TRUE(fRefused.empty()) << fRefused[0];
    EXPECT_NE(LogText().find("Retorno permitido de Nucleo da versão 2.0 à 1.0"), std::string::npos) << LogText();
    EXPECT_EQ(Journal(), (std::vector<std::string>{"libKvCore.so", "@SystemInfo.xml"}));
    Apply();
    EXPECT_EQ(Installed("libKvCore.so"), "\x7f" "ELF core v1");
    EXPECT_EQ(PackageList()->FindPackage("Nucleo")->Version, "1.0");
}

// Server files go to their places, client files below client/ as the workstations get them.
TEST_F(UpdaterTest, ClientFilesAreKeptApartFromTheServers) {
    fPublisher->Publish("Nucleo", {});
    fPublisher->Publish("Cadastros", {{"CadastrosServer.so", "servidor", 1, 0, "modules", true, PeServer},
                                      {"CadastrosClient.so", "cliente", 1, 0, "modules", true, PeClient},
                                      {"ajuda.txt", "ajuda", 1, 0, "docs", true, PeBoth}});
    // Per the environment flags, server and both-environment items go to their destination
    // folders, client items go below client/, and the item marked for both appears once.
    ASSERT_TRUE(Update());
    EXPECT_EQ(Journal(), (std::vector<std::string>{"docs/ajuda.txt", "modules/CadastrosServer.so",
                                                   "client/modules/CadastrosClient.so", "@SystemInfo.xml"}));
}

// The installed list is built by hand. Nucleo has the sub-packages Relatorios, published on the
// server as a sub-package of Nucleo in rel/, and Fantasma, which the server does not have. The
// pass logs Fantasma's failure, installs everything else, and keeps Fantasma in the list.
TEST_F(UpdaterTest, MissingSubPackageIsSkipped) {
    PublishStandard();
    fPublisher->Publish("Relatorios", {{"rel.txt", "relatorio", 3, 1, ""}}, "Nucleo", "rel/");
    // An installation whose base package has two sub-packages, one of them unknown to the server.
    TIstrelSystemInfo info;
    auto nucleo = std::make_unique<TKvPackage>();
    nucleo->Name = "Nucleo";
    for (const char* name : {"Relatorios", "Fantasma"}) {
        auto sub = std::make_unique<TKvPackage>();
        sub->Name = name;
        // The parent link is set before the sub-package is moved into the list, while the pointer
        // is still held.
        sub->SetParent(nucleo.get());
        nucleo->SubPackages->Add(std::move(sub));
    }
    nucleo->SetParent(&info);
    info.Packages->Add(std::move(nucleo));
    info.SaveToFile((fInstall / "SystemInfo.xml").string(), false, smXML);

    ASSERT_TRUE(Update());
    EXPECT_NE(LogText().find("Erro ao baixar SubPackage: Fantasma"), std::string::npos) << LogText();
    EXPECT_EQ(Journal(), (std::vector<std::string>{"modulos/CadastrosServer.so", "docs/leia.txt", "libKvCore.so",
                                                   "rel/rel.txt", "@SystemInfo.xml"}));
    Apply();
    auto list = PackageList();
    const auto& subs = *list->FindPackage("Nucleo")->SubPackages;
    ASSERT_EQ(subs.Count(), 2u);
    EXPECT_EQ(subs[0]->Name, "Relatorios");
    EXPECT_EQ(subs[0]->Items->Count(), 1u);
    EXPECT_EQ(subs[1]->Name, "Fantasma"); // kept as installed
}

TEST_F(UpdaterTest, CancelLeavesNoJournal) {
    PublishStandard();
    std::vector<std::string> seen;
    // Sets AAbort on the first call whose code is non-negative; Execute then throws EAbort and
    // leaves neither a journal nor a package list, only a log line.
    auto cancelOnFirstPercent = [&](std::string_view AText, int ACode, bool& AAbort) {
        seen.emplace_back(AText);
        AAbort = ACode >= 0;
    };
    EXPECT_THROW(Update(Settings(), cancelOnFirstPercent), EAbort);
    EXPECT_FALSE(TMoveJournal(fInstall).Exists());
    EXPECT_FALSE(fs::exists(fInstall / "SystemInfo.xml"));
    EXPECT_NE(LogText().find("Operação cancelada pelo usuário"), std::string::npos);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Atualizando arquivos..."), seen.end());
}

// With a wrong primary password, the third headline reports the FTP failure and the alternative
// account completes the update, and the password never reaches the log. With both passwords wrong,
// the pass throws a connection error, and a missing primary home folder throws an FTP failure.
TEST_F(UpdaterTest, AlternativeAccountIsTriedWhenThePrimaryIsRefused) {
    PublishStandard();
    TUpdaterSettings s = Settings();
    s.Server.Primary.Password = "errada";
    std::vector<std::string> headlines;
    auto progress = [&](std::string_view AText, int ACode, bool&) {
        if (ACode == kProgressHeadline) headlines.emplace_back(AText);
    };
    EXPECT_TRUE(Update(s, progress));
    EXPECT_EQ(headlines[1], "Conectando-se ao servidor de atualização parvona...");
    EXPECT_EQ(headlines[2].rfind("Falha FTP: ", 0), 0u);
    EXPECT_EQ(LogText().find("errada"), std::string::npos); // no password in the log

    s.Server.Alternative.Password = "errada";
    EXPECT_EQ(ErrorOf([&] { Update(s); }), "Falha ao se conectar com servidor FTP");
    s = Settings();
    s.Server.Primary.HomeDir = "nao-existe";
    EXPECT_EQ(ErrorOf([&] { Update(s); }).rfind("Falha FTP: ", 0), 0u);
}

// A plain file named "modulos" blocks the module's folder, so Apply reports two errors and the
// package list is not written. The next Update refuses to run while moves are pending and keeps
// the staged files.
TEST_F(UpdaterTest, InterruptedMovesAreFinishedAtTheNextStart) {
    PublishStandard();
    ASSERT_TRUE(Update());
    // The first pass cannot make "modulos": the run ends with the journal pending.
    WriteFileAtomic((fInstall / "modulos").string(), "in the way", 0644);
    EXPECT_EQ(TMoveJournal(fInstall).Apply().size(), 2u);
    EXPECT_FALSE(fs::exists(fInstall / "SystemInfo.xml"));
    EXPECT_EQ(ErrorOf([&] { Update(); }),
              "Arquivos atualizados pendentes de movimentação; consulte MoveFiles.Err"); // the stage is kept

    fs::remove(fInstall / "modulos");
    // Once the obstacle is gone, the pending journal is applied first, which leaves nothing to
    // fetch.
    EXPECT_FALSE(Update()); // the journal is finished first, then nothing is left to fetch
    EXPECT_EQ(Installed("modulos/CadastrosServer.so"), "cadastros");
    EXPECT_EQ(VersionOf("Cadastros", "CadastrosServer.so"), "1.0");
    EXPECT_FALSE(TMoveJournal(fInstall).Exists());
}

// A move that fails part-way is undone: the installed release stays whole until the next pass.
TEST_F(UpdaterTest, FailedMoveLeavesTheInstalledReleaseWhole) {
    PublishStandard();
    ASSERT_TRUE(Update());
    Apply();
    fPublisher->Version = "2.0";
    fPublisher->Publish("Cadastros", {{"CadastrosServer.so", "cadastros 2", 2, 0, ""}}, "", "modulos/");
    fPublisher->Publish("Nucleo", {{"libKvCore.so", "\x7f" "ELF core v2", 2, 0, ""},
                                   {"extra.txt", "extra", 2, 0, "extra"}});
    ASSERT_TRUE(Update());
    ASSERT_EQ(Journal(), (std::vector<std::string>{"modulos/CadastrosServer.so", "extra/extra.txt", "libKvCore.so",
                                                   "@SystemInfo.xml"}));
    // A file named "extra" blocks the second move. Apply then reports errors and puts back the
    // module moved before it, restoring version 1.0 with no .kvold backup left, and the following
    // Update completes the whole journal.
    WriteFileAtomic((fInstall / "extra").string(), "in the way", 0644);
    EXPECT_FALSE(TMoveJournal(fInstall).Apply().empty());
    EXPECT_EQ(Installed("modulos/CadastrosServer.so"), "cadastros"); // moved, then put back
    EXPECT_EQ(Installed("libKvCore.so"), "\x7f" "ELF core v1");
    EXPECT_EQ(PackageList()->FindPackage("Cadastros")->Version, "1.0");
    EXPECT_FALSE(fs::exists(fInstall / "modulos/CadastrosServer.so.kvold"));

    fs::remove(fInstall / "extra");
    EXPECT_FALSE(Update()); // the journal is finished first
    EXPECT_EQ(Installed("modulos/CadastrosServer.so"), "cadastros 2");
    EXPECT_EQ(Installed("extra/extra.txt"), "extra");
    EXPECT_EQ(PackageList()->FindPackage("Nucleo")->Version, "2.0");
}

namespace {
// The same tests' helpers against a second server on the same root with TLS on; the override of
// ServerSettings makes Settings() use it.
class UpdaterTlsTest : public UpdaterTest {
protected:
    static void SetUpTestSuite() {
        UpdaterTest::SetUpTestSuite();
        // The base suite setup runs first because the TLS server needs sRoot.
        sTlsServer = std::make_unique<kvtest::TFtpTestServer>(sRoot / "ftp", true);
    }
    // Teardown runs in reverse order, so the TLS server stops before the base removes the root.
    static void TearDownTestSuite() {
        sTlsServer.reset();
        UpdaterTest::TearDownTestSuite();
    }
    TFtpServerSettings ServerSettings() const override { return sTlsServer->Settings(); }
    static inline std::unique_ptr<kvtest::TFtpTestServer> sTlsServer;
};
} // namespace

TEST_F(UpdaterTlsTest, InstallsOverTlsAndRefusesAServerWithoutIt) {
    PublishStandard();
    EXPECT_TRUE(Update());
    // Four entries, as in a plain first run: two Nucleo files, the module and the package list.
    EXPECT_EQ(Journal().size(), 4u);

    TUpdaterSettings plain = Settings(); // TLS required, against the plain server
    // Settings that require TLS are aimed at the plain server's port, so the connection fails with
    // an FTP error.
    plain.Server.Port = sServer->Port();
    EXPECT_EQ(ErrorOf([&] { Update(plain); }).rfind("Falha FTP: ", 0), 0u);
    TUpdaterSettings untrusted = Settings(); // a certificate nobody vouched for
    // Without the CA file the server's certificate cannot be verified, so the connection is
    // refused.
    untrusted.Server.CaFile.clear();
    EXPECT_EQ(ErrorOf([&] { Update(untrusted); }).rfind("Falha FTP: ", 0), 0u);
}

// The update of the client's files from the real KvMainServer: which items are fetched, where
// they land, pieces of a file over the message limit, and refusals that leave the old file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/json.hpp>
#include <fstream>

#include "KvTestSupport.hpp"
#include "PackageServer.hpp"
#include "remote/RpcClient.hpp"
#include "clientlauncher/Updater.hpp"
#include "services/KvFiles.hpp"
#include "updater/PackageTrust.hpp"

using namespace kv;
namespace fs = std::filesystem;
using kvtest::TServedFile;

namespace {

// Deterministic pseudo-random bytes: each seed gives its own content, so files of equal size still
// differ. The state is updated by xorshift with shifts 13, 17 and 5. The +1 makes seed 0 start at
// state 1 rather than 0, where xorshift would stay at 0 and give all-zero bytes.
std::string Bytes(std::size_t ASize, unsigned ASeed) {
    std::string s(ASize, '\0');
    std::uint32_t x = ASeed * 2654435761u + 1;
    for (auto& c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
    }
    return s;
}

int ModeOf(const fs::path& AFile) {
    struct stat st{};
    ::stat(AFile.c_str(), &st);
    return int(st.st_mode & 0777);
}

// Files below the folder, staged leftovers included.
std::vector<std::string> FilesBelow(const fs::path& ADir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(ADir))
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), ADir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Records each start, done and failure as a line and counts progress calls.
class TRecordingView : public IFetchView {
public:
    void Started(const TFetchItem& AItem) override { Lines.push_back("start " + AItem.DisplayName()); }
    void Done(const TFetchItem& AItem) override { Lines.push_back("done " + AItem.DisplayName()); }
    void Failed(const TFetchItem& AItem, const std::string& AMessage) override {
        Lines.push_back("failed " + AItem.DisplayName() + ": " + AMessage);
    }
    void Progress(std::uint64_t, std::uint64_t) override { ++Pieces; }
    // Each finished file adds two lines (start plus done or failed), so CancelAfter files means
    // CancelAfter*2 lines. For example, with CancelAfter 2 it cancels once 4 lines exist.
    bool Cancelled() const override { return CancelAfter >= 0 && int(Lines.size()) >= CancelAfter * 2; }
    std::vector<std::string> Lines;
    int Pieces = 0;
    // -1 never cancels.
    int CancelAfter = -1;   // files
};

// The server is shared by the suite. Each test logs in again in SetUp and gets its own base
// folder.
class PackageSync : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fServer = new kvtest::TPackageServer(); }
    static void TearDownTestSuite() {
        delete fServer;
        fServer = nullptr;
    }
    // Parses the list the server returns from TServerMain.getPackages, the same XML the launcher
    // reads.
    std::unique_ptr<TIstrelSystemInfo> ServerList() {
        auto info = std::make_unique<TIstrelSystemInfo>();
        info->LoadFromXML(std::string(fClient->Call("TServerMain.getPackages", boost::json::array{}).as_string()));
        return info;
    }
    void SetUp() override { fClient = fServer->Login(); }

    static kvtest::TPackageServer* fServer;
    std::unique_ptr<TRpcClient> fClient;
    test::TTempDir fBase{"kvclientlauncher"};
};
kvtest::TPackageServer* PackageSync::fServer = nullptr;

} // namespace

// Dest "" puts the file in the package folder, "{sys}" in lib and "{lib}" in libs. Blanks around a
// tag and its letter case are ignored, and backslashes separate folders. A name with a separator
// is refused, as is a destination or package folder that is absolute or climbs out with "..".
TEST(ClientLocalPath, ItemsLandInsideTheClientFolder) {
    TKvPackage package;
    package.Folder = "pacotes/";
    struct Case {
        std::string Name, Dest, Path, Error;
    } cases[] = {
        {"a.so", "", "/c/pacotes/a.so", ""},
        {"a.so", "modules/", "/c/pacotes/modules/a.so", ""},
        {"a.so", "{sys}", "/c/lib/a.so", ""},
        {"a.so", " {LIB} ", "/c/libs/a.so", ""},
        {"a.so", "modules\\sub", "/c/pacotes/modules/sub/a.so", ""},
        {"../a.so", "", "", "Nome de arquivo recusado: \"../a.so\""},
        {"a/b.so", "", "", "Nome de arquivo recusado: \"a/b.so\""},
        {"a.so", "../../etc", "", "Pasta de destino recusado: \"../../etc\""},
        {"a.so", "/etc", "", "Pasta de destino recusado: \"/etc\""},
    };
    for (const auto& c : cases) {
        TKvPackageItem item;
        item.Name = c.Name;
        item.DestinationFolder = c.Dest;
        TFetchItem f{&item, &package};
        if (c.Error.empty())
            EXPECT_EQ(LocalPathOf("/c", f).lexically_normal(), fs::path(c.Path)) << c.Name << " " << c.Dest;
        else
            EXPECT_EQ(test::ErrorOf([&] { LocalPathOf("/c", f); }), c.Error) << c.Name << " " << c.Dest;
    }
    package.Folder = "../fora/";
    TKvPackageItem item;
    item.Name = "a.so";
    EXPECT_EQ(test::ErrorOf([&] { LocalPathOf("/c", TFetchItem{&item, &package}); }), "Pasta do pacote recusado: \"../fora/\"");
}

TEST(ClientItemsToFetch, NewMissingAndChangedVersionsForTheClientOnly) {
    // Builds a package list from tuples, creating each package the first time its name appears.
    auto list = [](std::vector<std::tuple<std::string, std::string, int, int, TPackageEnviroment, std::string>> AItems) {
        auto info = std::make_unique<TIstrelSystemInfo>();
        for (const auto& [pkg, name, major, minor, env, dest] : AItems) {
            TKvPackage* p = info->FindPackage(pkg);
            if (!p) {
                auto np = std::make_unique<TKvPackage>();
                np->Name = pkg;
                p = np.get();
                info->Packages->Add(std::move(np));
            }
            auto i = std::make_unique<TKvPackageItem>();
            i->Name = name;
            i->MajorVersion = major;
            i->MinorVersion = minor;
            i->Environment = env;
            i->DestinationFolder = dest;
            p->Items->Add(std::move(i));
        }
        return info;
    };
    auto server = list({{"Nucleo", "same.so", 2, 5, PeClient, ""},
                        {"Nucleo", "lower.so", 2, 3, PeClient, ""},
                        {"Nucleo", "major.so", 3, 0, PeBoth, ""},
                        {"Nucleo", "new.so", 1, 0, PeClient, ""},
                        {"Nucleo", "server.so", 9, 9, PeServer, ""},
                        {"Nucleo", "sys.so", 1, 0, PeClient, "{sys}"},
                        {"Vendas", "vendas.so", 1, 0, PeClient, ""}});
    auto local = list({{"Nucleo", "same.so", 2, 5, PeClient, ""},
                       {"Nucleo", "lower.so", 2, 4, PeClient, ""},
                       {"Nucleo", "major.so", 2, 9, PeBoth, ""},
                       {"Nucleo", "sys.so", 1, 0, PeClient, "{sys}"}});
    auto names = [](const std::vector<TFetchItem>& AItems) {
        std::string s;
        for (const auto& i : AItems) s += i.Item->Name + " ";
        return s;
    };
    // same.so and sys.so match and are skipped. lower.so is fetched although the server's version
    // is lower, since any difference counts. major.so differs and new.so and vendas.so are
    // missing. server.so is PeServer and never fetched.
    EXPECT_EQ(names(ItemsToFetch(*server, local.get(), "servidor")), "lower.so major.so new.so vendas.so ");
    // Without a local list every client item is fetched.
    EXPECT_EQ(names(ItemsToFetch(*server, nullptr, "servidor")), "same.so lower.so major.so new.so sys.so vendas.so ");
    // On the server's own machine its system folder is left alone.
    EXPECT_EQ(names(ItemsToFetch(*server, nullptr, " LocalHost")), "same.so lower.so major.so new.so vendas.so ");
    EXPECT_EQ(names(ItemsToFetch(*server, nullptr, "127.0.0.1")), "same.so lower.so major.so new.so vendas.so ");
}

TEST_F(PackageSync, TheClientFilesArriveWholeInPlaceWithTheirModes) {
    // The 20 MB file is larger than one piece, so it must arrive in several.
    std::string big = Bytes(20 * 1000 * 1000, 1), lib = Bytes(70000, 2), data = Bytes(1000, 3), self = Bytes(5000, 4);
    // Files without a package or folder go to package "Cliente" in "pacotes/". vendas.so sits in
    // its own package with folder "vendas/".
    fServer->Publish({{"libKvCore.so", big},
                      {"KvMainClient", lib, "", 1, 2},
                      {"logo.png", data, "imagens/"},
                      {"libsys.so", data, "{sys}"},
                      {"libfb.so", data, "{lib}"},
                      {"KvClientLauncher", self},
                      {"servidor.so", data, "", 1, 0, PeServer},
                      {"vendas.so", lib, "", 1, 0, PeClient, "Vendas", "vendas/"}});
    auto server = ServerList();
    auto items = ItemsToFetch(*server, nullptr, "servidor");
    // Eight are published and the PeServer one is left out, which leaves 7.
    ASSERT_EQ(items.size(), 7u);
    TPackageFetcher fetcher(*fClient, fBase.Path());
    TRecordingView view;
    EXPECT_TRUE(fetcher.FetchAll(items, view).empty());
    for (const auto& line : view.Lines) EXPECT_EQ(line.rfind("failed", 0), std::string::npos) << line;
    EXPECT_GE(view.Pieces, 20);   // the 20 MB file came in pieces of one megabyte
    fs::path b = fBase.Path();
    EXPECT_EQ(ReadFile((b / "pacotes/libKvCore.so").string()), big);
    EXPECT_EQ(ReadFile((b / "pacotes/KvMainClient").string()), lib);
    EXPECT_EQ(ReadFile((b / "pacotes/imagens/logo.png").string()), data);
    EXPECT_EQ(ReadFile((b / "lib/libsys.so").string()), data);
    EXPECT_EQ(ReadFile((b / "libs/libfb.so").string()), data);
    EXPECT_EQ(ReadFile((b / "vendas/vendas.so").string()), lib);
    // The running launcher is not replaced: its new copy waits beside it.
    EXPECT_EQ(ReadFile((b / "pacotes/KvClientLauncher.new").string()), self);
    EXPECT_EQ(ModeOf(b / "pacotes/libKvCore.so"), 0755);
    EXPECT_EQ(ModeOf(b / "pacotes/KvMainClient"), 0755);
    EXPECT_EQ(ModeOf(b / "pacotes/imagens/logo.png"), 0644);
    // Exactly the seven files and no staging leftovers.
    EXPECT_EQ(FilesBelow(b), (std::vector<std::string>{"lib/libsys.so", "libs/libfb.so", "pacotes/KvClientLauncher.new",
                                                      "pacotes/KvMainClient", "pacotes/imagens/logo.png",
                                                      "pacotes/libKvCore.so", "vendas/vendas.so"}));
    // Recorded as installed: nothing is fetched again.
    SaveSystemInfo(*server, {}, b / kSystemInfoFile);
    TIstrelSystemInfo local;
    local.LoadFromFile((b / kSystemInfoFile).string());
    EXPECT_TRUE(ItemsToFetch(*ServerList(), &local, "servidor").empty());
}

// A short, altered or refused file never replaces the one in place, and leaves nothing staged.
TEST_F(PackageSync, RefusedFilesLeaveThePreviousOneAndNothingStaged) {
    // alterado.so serves other bytes under good's digest, and curto.so serves 1000 bytes under an
    // announced size of 300000. sumido.so is listed but not on disk. The last two fora items have
    // a name or destination that leaves the folder, and ok.so is the one good file.
    std::string good = Bytes(300000, 5), other = Bytes(300000, 6);
    fServer->Publish({{"alterado.so", other, "", 1, 0, PeClient, "Cliente", "pacotes/", Sha256Hex(good)},
                      {"curto.so", good.substr(0, 1000), "", 1, 0, PeClient, "Cliente", "pacotes/", Sha256Hex(good), true, 300000},
                      {"sumido.so", good, "", 1, 0, PeClient, "Cliente", "pacotes/", "", false},
                      {"../fora.so", good, "", 1, 0, PeClient, "Cliente", "pacotes/", "", false},
                      {"fora.so", good, "../..", 1, 0, PeClient, "Cliente", "pacotes/", "", false},
                      {"ok.so", good}});
    // Old copies for the first three show that a refusal leaves them in place.
    fs::create_directories(fBase / "pacotes");
    for (const char* name : {"alterado.so", "curto.so", "sumido.so"})
        WriteFileAtomic((fBase / "pacotes" / name).string(), "previous", 0755);
    auto server = ServerList();
    TPackageFetcher fetcher(*fClient, fBase.Path());
    // With 64 KiB pieces, a 300000-byte file takes 5 pieces: 4 × 65536 = 262144, then 37856.
    fetcher.PieceSize = 64 * 1024;
    TRecordingView view;
    auto notInPlace = fetcher.FetchAll(ItemsToFetch(*server, nullptr, "servidor"), view);
    EXPECT_EQ(notInPlace.size(), 5u);
    std::string p = (fBase / "pacotes/").string();
    // The shown name joins package folder, destination and name with no separator added, hence
    // "pacotes/../..fora.so".
    EXPECT_EQ(view.Lines, (std::vector<std::string>{
                              "start pacotes/alterado.so",
                              "failed pacotes/alterado.so: Erro ao atualizar arquivo " + p +
                                  "alterado.so. O conteúdo recebido não confere com o resumo SHA-256 anunciado",
                              "start pacotes/curto.so",
                              "failed pacotes/curto.so: Erro ao atualizar arquivo " + p +
                                  "curto.so. O arquivo no servidor não tem o tamanho anunciado (300000 bytes)",
                              "start pacotes/sumido.so",
                              "failed pacotes/sumido.so: Erro ao atualizar arquivo " + p +
                                  "sumido.so. Arquivo não disponível no servidor: sumido.so",
                              "start pacotes/../fora.so",
                              "failed pacotes/../fora.so: Erro ao atualizar arquivo pacotes/../fora.so. Nome de "
                              "arquivo recusado: \"../fora.so\"",
                              "start pacotes/../..fora.so",
                              "failed pacotes/../..fora.so: Erro ao atualizar arquivo pacotes/../..fora.so. Pasta de "
                              "destino recusado: \"../..\"",
                              "start pacotes/ok.so",
                              "done pacotes/ok.so",
                          }));
    for (const char* name : {"alterado.so", "curto.so", "sumido.so"})
        EXPECT_EQ(ReadFile((fBase / "pacotes" / name).string()), "previous") << name;
    // Only the four files in place; nothing staged remains from the refused ones.
    EXPECT_EQ(FilesBelow(fBase.Path()),
              (std::vector<std::string>{"pacotes/alterado.so", "pacotes/curto.so", "pacotes/ok.so", "pacotes/sumido.so"}));

    // The failed ones are recorded at version 0.0, so the next start fetches them again.
    SaveSystemInfo(*server, notInPlace, fBase / kSystemInfoFile);
    TIstrelSystemInfo local;
    local.LoadFromFile((fBase / kSystemInfoFile).string());
    std::string again;
    for (const auto& i : ItemsToFetch(*ServerList(), &local, "servidor")) again += i.Item->Name + " ";
    // ok.so was recorded at its real version; the five failures, recorded at 0.0, come back.
    EXPECT_EQ(again, "alterado.so curto.so sumido.so ../fora.so fora.so ");
}

// The file changes on the server between two pieces: the whole no longer matches its digest.
TEST_F(PackageSync, AFileChangedBetweenPiecesIsRefused) {
    // 200000 bytes in 64 KiB pieces gives 4 pieces: 3 × 65536 = 196608, then 3392.
    std::string before = Bytes(200000, 7), after = Bytes(200000, 8);
    TServedFile f{"mudou.so", before};
    fServer->Publish({f});
    auto server = ServerList();
    auto items = ItemsToFetch(*server, nullptr, "servidor");
    ASSERT_EQ(items.size(), 1u);
    TPackageFetcher fetcher(*fClient, fBase.Path());
    fetcher.PieceSize = 64 * 1024;
    int pieces = 0;
    fetcher.OnProgress = [&](std::uint64_t, std::uint64_t) {
        // After the first piece the server's file is swapped, so the remaining pieces come from
        // different content.
        if (++pieces == 1) fServer->Overwrite(f, after);
    };
    EXPECT_EQ(test::ErrorOf([&] { fetcher.Fetch(items[0]); }),
              "Erro ao atualizar arquivo " + (fBase / "pacotes/mudou.so").string() +
                  ". O conteúdo recebido não confere com o resumo SHA-256 anunciado");
    // Neither the final file nor a partial copy is left behind.
    EXPECT_FALSE(fs::exists(fBase / "pacotes/mudou.so"));
    EXPECT_EQ(FilesBelow(fBase.Path()), std::vector<std::string>{});
}

TEST_F(PackageSync, ACancelledUpdateRecordsTheRestForTheNextStart) {
    std::vector<TServedFile> files;
    // Five 1000-byte files at version 3.4 with distinct content.
    for (int i = 0; i < 5; ++i) files.push_back({"f" + std::to_string(i) + ".so", Bytes(1000, i), "", 3, 4});
    fServer->Publish(files);
    auto server = ServerList();
    TPackageFetcher fetcher(*fClient, fBase.Path());
    TRecordingView view;
    view.CancelAfter = 2;
    auto notInPlace = fetcher.FetchAll(ItemsToFetch(*server, nullptr, "servidor"), view);
    // Two files, each with a start and a done line, before Cancelled turned true.
    EXPECT_EQ(view.Lines.size(), 4u);
    SaveSystemInfo(*server, notInPlace, fBase / kSystemInfoFile);
    TIstrelSystemInfo local;
    local.LoadFromFile((fBase / kSystemInfoFile).string());
    std::string versions;
    // All five items are in the single "Cliente" package, the first in the list.
    for (const auto& item : *(*local.Packages)[0]->Items)
        versions += item->Name + "=" + std::to_string(item->MajorVersion) + "." + std::to_string(item->MinorVersion) + " ";
    // The two fetched files keep 3.4 and the three never fetched are recorded at 0.0.
    EXPECT_EQ(versions, "f0.so=3.4 f1.so=3.4 f2.so=0.0 f3.so=0.0 f4.so=0.0 ");
}

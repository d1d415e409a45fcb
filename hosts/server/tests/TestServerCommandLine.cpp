// KvMainServer's command line, run as a program in an empty folder: what it prints, its exit
// status, and that it leaves the folder empty.
#include <gtest/gtest.h>

#include <cstdlib>

#include "KvTestSupport.hpp"
#include "MainServerProcess.hpp"

using namespace kvtest;
namespace fs = std::filesystem;

namespace {

TEST(ServerCommandLine, AnswersAndRefusesWithoutTouchingTheFolder) {
    const std::string server = (fs::path(std::getenv("KV_BIN_DIR")) / "KvMainServer").string();
    const std::string unknown = "KvMainServer: Opção desconhecida: --frobnicate\n\nuso: KvMainServer";
    struct {
        std::vector<std::string> Args;
        int Status;
        std::string Starts;   // the output begins with it
    } cases[] = {
        {{"--help"}, 0, "uso: KvMainServer [--dir INSTALACAO] [--port-file ARQUIVO]\n"},
        {{"--dir", "/nada", "--help"}, 0, "uso: KvMainServer"},
        {{"--version"}, 0, "KvMainServer " KV_VERSION "\n"},
        {{"--frobnicate"}, 2, unknown},
        {{"--dir"}, 2, "KvMainServer: Falta o valor da opção --dir\n"},
        {{"--customer", "c1"}, 2, "KvMainServer: --customer só vale com --create-database\n"},
        // No settings here: refused, where it used to start a server in the folder.
        {{}, 1, "KvMainServer: "},
        // The launcher's switches pass; the folder is still refused.
        {{"/t", "nea", "nebrbd", "nerbd"}, 1, "KvMainServer: "},
        {{"--create-database"}, 1, "KvMainServer: "},
    };
    for (const auto& cs : cases) {
        std::string shown;
        for (const auto& a : cs.Args) shown += a + " ";
        SCOPED_TRACE(shown);
        kv::test::TTempDir dir("kvcmdline");
        std::vector<std::string> args{server};
        args.insert(args.end(), cs.Args.begin(), cs.Args.end());
        std::string out;
        EXPECT_EQ(RunProgram(args, &out, dir.Path()), cs.Status) << out;
        EXPECT_EQ(out.substr(0, cs.Starts.size()), cs.Starts);
        EXPECT_TRUE(fs::is_empty(dir.Path()));
    }
}

// The refusal says what is missing.
TEST(ServerCommandLine, AFolderWithoutSettingsIsNamedWithTheFileItLacks) {
    const std::string server = (fs::path(std::getenv("KV_BIN_DIR")) / "KvMainServer").string();
    kv::test::TTempDir dir("kvcmdline");
    struct {
        std::vector<std::string> Args;
        const char* Lacks;
    } cases[] = {{{"--dir", dir.Path().string()}, "KvMainServer.conf"},
                 {{"--dir", dir.Path().string(), "--create-database"}, "conn.conf"}};
    for (const auto& cs : cases) {
        std::vector<std::string> args{server};
        args.insert(args.end(), cs.Args.begin(), cs.Args.end());
        std::string out;
        EXPECT_EQ(RunProgram(args, &out), 1);
        EXPECT_EQ(out, "KvMainServer: " + dir.Path().string() + " não é uma instalação: falta " + cs.Lacks +
                           " (use --dir INSTALACAO; --help mostra as opções)\n");
        EXPECT_TRUE(fs::is_empty(dir.Path()));
    }
}

} // namespace

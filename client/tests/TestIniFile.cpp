// The settings file: reading what users and earlier versions wrote, writing it back unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "base/KvException.hpp"
#include "settings/IniFile.hpp"

namespace kv {
namespace {

// The input mixes CRLF and LF line ends, a comment, a blank line, a line without '=', and the same
// section twice in different case.
TEST(IniFile, ReadsWhatIsWritten) {
    TIniFile ini = TIniFile::Parse(
        "; comentário\r\n[Geral]\r\nServidor = 10.0.0.1 \r\nFiltro=Nome = 'a=b'\r\n\r\n[geral]\r\nPorta=211\r\n"
        "[Janela]\nLargura=800\nVisivel=1\nlixo sem igual\n");
    struct TCase {
        const char* Section;
        const char* Name;
        const char* Value;
    };
    // Section and key names match in any case, the two "geral" sections merge, values are trimmed,
    // and only the first '=' splits a key from its value.
    for (auto c : {TCase{"Geral", "Servidor", "10.0.0.1"}, TCase{"GERAL", "servidor", "10.0.0.1"},
                   TCase{"Geral", "Filtro", "Nome = 'a=b'"}, TCase{"Geral", "Porta", "211"},
                   TCase{"Janela", "Altura", "(padrão)"}, TCase{"Nenhuma", "Largura", "(padrão)"}})
        EXPECT_EQ(ini.ReadString(c.Section, c.Name, "(padrão)"), c.Value) << c.Section << "." << c.Name;
    EXPECT_EQ(ini.ReadInteger("Janela", "Largura", 0), 800);
    // A value that is not a number falls back to the default instead of throwing.
    EXPECT_EQ(ini.ReadInteger("Geral", "Servidor", -1), -1);
    EXPECT_TRUE(ini.ReadBool("Janela", "Visivel", false));
    // The repeated section is listed once under its first spelling, and the line without '=' adds
    // no key.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Geral", "Janela"}));
    EXPECT_EQ(ini.ReadSection("Janela"), (std::vector<std::string>{"Largura", "Visivel"}));
}

// A line break in a value, '=' in a key or ']' in a section name would write lines that read back
// as other entries, so each one is refused and nothing is stored.
TEST(IniFile, RefusesWhatWouldChangeOtherEntries) {
    TIniFile ini;
    for (auto bad : {"a\nb", "a\rb"})
        EXPECT_THROW(ini.WriteString("S", "K", bad), Exception);
    EXPECT_THROW(ini.WriteString("S", "K=1", "v"), Exception);
    EXPECT_THROW(ini.WriteString("S]", "K", "v"), Exception);
    EXPECT_TRUE(ini.ReadSections().empty());
}

// A second object rereads the file from disk; UpdateFile is the call that writes the first
// object's entries.
TEST(IniFile, FileRoundTripIsPrivate) {
    auto dir = std::filesystem::temp_directory_path() / ("kvini-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "KvMainClient.ini").string();
    {
        TIniFile ini(file);
        ini.WriteString("TListaCadastroForm.TEstado", "Largura", "640");
        ini.WriteString("Conexao", "Filtro", " espaço; e = sinais ");
        ini.UpdateFile();
    }
    TIniFile again(file);
    EXPECT_EQ(again.ReadString("TListaCadastroForm.TEstado", "Largura", ""), "640");
    // Spaces at the ends are lost on reading back, while the ';' and '=' inside the value survive.
    EXPECT_EQ(again.ReadString("Conexao", "Filtro", ""), "espaço; e = sinais");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The file must be readable and writable only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace kv

#include "updater/MoveJournal.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/KvException.hpp"
#include "services/ConfinedPath.hpp"
#include "services/KvFiles.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

// The "=" that separates the two paths: the first one not escaped.
size_t Separator(const std::string& ALine) {
    for (size_t i = 0; i < ALine.size(); ++i) {
        if (ALine[i] == '\\') ++i;
        else if (ALine[i] == '=') return i;
    }
    return std::string::npos;
}

// Moves one file into place; the failure's text, or empty.
std::string MoveOne(const fs::path& ASource, const fs::path& ADestination) {
    std::error_code ec;
    fs::create_directories(ADestination.parent_path(), ec);
    if (ec) return "Falha criar diretório: \"" + ADestination.parent_path().string() + "\": " + ec.message();
    if (::rename(ASource.c_str(), ADestination.c_str()) == 0) return {};
    if (errno == ENOENT && !fs::exists(ASource) && fs::exists(ADestination)) return {}; // moved by an earlier pass
    if (errno != EXDEV) return "Falha ao mover arquivo: \"" + ADestination.string() + "\": " + std::strerror(errno);
    // Another file system: copy beside the destination, then rename over it.
    fs::path tmp = ADestination;
    tmp += ".kvtmp";
    fs::copy_file(ASource, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, ADestination, ec);
    if (!ec) fs::remove(ASource, ec);
    if (ec) {
        fs::remove(tmp);
        return "Falha ao mover arquivo: \"" + ADestination.string() + "\": " + ec.message();
    }
    return {};
}

} // namespace

TMoveJournal::TMoveJournal(fs::path AInstallDir)
    : fInstallDir(std::move(AInstallDir)), fFile(fInstallDir / kMoveListFile) {}

bool TMoveJournal::Exists() const { return fs::exists(fFile); }

std::string TMoveJournal::Escape(const std::string& AText) {
    std::string out;
    for (char c : AText) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '=': out += "\\="; break;
        case '@': out += "\\@"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string TMoveJournal::Unescape(const std::string& AText) {
    std::string out;
    for (size_t i = 0; i < AText.size(); ++i) {
        char c = AText[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == AText.size()) throw Exception("Lista de movimentação inválida: \"\\\" no fim da linha");
        c = AText[i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

std::vector<TMoveLine> TMoveJournal::Load() const {
    std::istringstream in(ReadFile(fFile.string()));
    std::vector<TMoveLine> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        TMoveLine m;
        if (line[0] == '@') {
            m.PackageList = true;
            line.erase(0, 1);
        }
        size_t sep = Separator(line);
        if (sep == std::string::npos) throw Exception("Lista de movimentação inválida: " + line);
        m.Source = ConfinedPath(Unescape(line.substr(0, sep)), "Caminho da lista de movimentação");
        m.Destination = ConfinedPath(Unescape(line.substr(sep + 1)), "Caminho da lista de movimentação");
        lines.push_back(std::move(m));
    }
    return lines;
}

void TMoveJournal::Save(const std::vector<TMoveLine>& ALines) const {
    if (ALines.empty()) {
        fs::remove(fFile);
        return;
    }
    std::string text;
    for (const auto& m : ALines)
        text += (m.PackageList ? "@" : "") + Escape(m.Source.string()) + "=" + Escape(m.Destination.string()) + "\n";
    WriteFileAtomic(fFile.string(), text, 0644);
}

std::vector<std::string> TMoveJournal::Apply() const {
    std::vector<std::string> errors;
    if (!Exists()) return errors;
    std::vector<TMoveLine> kept;
    try {
        std::vector<TMoveLine> lines = Load();
        WriteFileAtomic((fInstallDir / kMoveListCopyFile).string(), ReadFile(fFile.string()), 0644);
        for (const auto& m : lines) {
            if (m.PackageList) continue;
            std::string err = MoveOne(fInstallDir / m.Source, fInstallDir / m.Destination);
            if (err.empty()) continue;
            errors.push_back(m.Source.string() + "=" + m.Destination.string() + ": " + err);
            kept.push_back(m);
        }
        for (const auto& m : lines) {
            if (!m.PackageList) continue;
            std::string err = kept.empty() ? MoveOne(fInstallDir / m.Source, fInstallDir / m.Destination)
                                           : "aguarda a movimentação dos demais arquivos";
            if (err.empty()) continue;
            errors.push_back(m.Source.string() + "=" + m.Destination.string() + ": " + err);
            kept.push_back(m);
        }
        Save(kept);
    } catch (const std::exception& e) {
        errors.push_back(e.what());
    }
    std::string text;
    for (const auto& e : errors) text += e + "\n";
    WriteFileAtomic((fInstallDir / kMoveErrorsFile).string(), text, 0644);
    return errors;
}

} // namespace kv

#include "updater/MoveJournal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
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

// The old file kept beside its place until the whole pass succeeded.
fs::path KeptName(const fs::path& ADestination) {
    fs::path p = ADestination;
    p += ".kvold";
    return p;
}

bool SyncPath(const fs::path& APath, int AFlags) {
    int fd = ::open(APath.c_str(), AFlags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}
bool SyncFolder(const fs::path& AFolder) { return SyncPath(AFolder, O_RDONLY | O_DIRECTORY); }

// Renames, or on another file system copies beside the target, syncs the copy, renames it
// over the target, syncs the folder and removes the source. The failure's text, or empty.
std::string MoveFile(const fs::path& ASource, const fs::path& ATarget) {
    if (::rename(ASource.c_str(), ATarget.c_str()) == 0) return {};
    if (errno != EXDEV) return std::strerror(errno);
    fs::path tmp = ATarget;
    tmp += ".kvtmp";
    std::error_code ec;
    fs::copy_file(ASource, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec && !SyncPath(tmp, O_RDONLY)) ec = std::error_code(errno, std::generic_category());
    if (!ec) fs::rename(tmp, ATarget, ec);
    if (!ec && !SyncFolder(ATarget.parent_path())) ec = std::error_code(errno, std::generic_category());
    if (!ec) fs::remove(ASource, ec);
    if (ec) {
        fs::remove(tmp);
        return ec.message();
    }
    return {};
}

// Keeps the file in place as "<name>.kvold": a second name of the same file where the file
// system allows it, else a copy. Nothing is kept for a new file.
std::string KeepOld(const fs::path& ADestination) {
    fs::path kept = KeptName(ADestination);
    std::error_code ec;
    fs::remove(kept, ec); // from a pass that stopped before this file's move
    if (!fs::exists(ADestination, ec)) return {};
    if (::link(ADestination.c_str(), kept.c_str()) == 0) return {};
    fs::copy_file(ADestination, kept, ec);
    if (!ec && !SyncPath(kept, O_RDONLY)) ec = std::error_code(errno, std::generic_category());
    return ec ? "Falha ao guardar o arquivo anterior: \"" + ADestination.string() + "\": " + ec.message() : "";
}

enum class TMoved { Now, Earlier, Not };

// Moves one file into place, keeping the old one; the failure's text, or empty. A line whose
// source is gone while its destination exists was moved by an interrupted earlier pass.
std::string MoveOne(const fs::path& ASource, const fs::path& ADestination, TMoved& AMoved) {
    AMoved = TMoved::Not;
    std::error_code ec;
    fs::create_directories(ADestination.parent_path(), ec);
    if (ec) return "Falha criar diretório: \"" + ADestination.parent_path().string() + "\": " + ec.message();
    if (!fs::exists(ASource, ec) && fs::exists(ADestination, ec)) {
        AMoved = TMoved::Earlier;
        return {};
    }
    if (std::string err = KeepOld(ADestination); !err.empty()) return err;
    if (std::string err = MoveFile(ASource, ADestination); !err.empty()) {
        fs::remove(KeptName(ADestination), ec); // the file in place is still the old one
        return "Falha ao mover arquivo: \"" + ADestination.string() + "\": " + err;
    }
    AMoved = TMoved::Now;
    return {};
}

// Puts a moved file back in the stage and the kept file back in its place. A file moved by
// an interrupted earlier pass is known by its kept file; a new one (nothing kept) stays.
std::string UndoOne(const fs::path& ASource, const fs::path& ADestination, TMoved AMoved) {
    std::error_code ec;
    fs::path kept = KeptName(ADestination);
    bool hasKept = fs::exists(kept, ec);
    if (AMoved == TMoved::Not || (AMoved == TMoved::Earlier && !hasKept)) return {};
    if (std::string err = MoveFile(ADestination, ASource); !err.empty())
        return "Não foi possível desfazer \"" + ADestination.string() + "\": " + err;
    if (hasKept && ::rename(kept.c_str(), ADestination.c_str()) != 0)
        return "Não foi possível restaurar \"" + ADestination.string() + "\": " + std::strerror(errno);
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
    try {
        std::vector<TMoveLine> lines = Load();
        WriteFileAtomic((fInstallDir / kMoveListCopyFile).string(), ReadFile(fFile.string()), 0644);
        // The package list last, so it never names versions whose files are not in place.
        std::stable_partition(lines.begin(), lines.end(), [](const TMoveLine& m) { return !m.PackageList; });
        struct TDone {
            const TMoveLine* Line;
            TMoved Moved;
        };
        std::vector<TDone> done;
        std::set<fs::path> folders;
        for (const auto& m : lines) {
            if (m.PackageList && !folders.empty()) {
                // Every file reaches the disk before the list that records it.
                for (const auto& f : folders)
                    if (!SyncFolder(f))
                        errors.push_back("Falha ao gravar a pasta \"" + f.string() + "\" no disco: " +
                                         std::strerror(errno));
                folders.clear();
                if (!errors.empty()) break;
            }
            fs::path dest = fInstallDir / m.Destination;
            TMoved moved;
            std::string err = MoveOne(fInstallDir / m.Source, dest, moved);
            done.push_back({&m, moved});
            folders.insert(dest.parent_path());
            if (err.empty()) continue;
            errors.push_back(m.Source.string() + "=" + m.Destination.string() + ": " + err);
            break;
        }
        for (const auto& f : folders)
            if (errors.empty() && !SyncFolder(f))
                errors.push_back("Falha ao gravar a pasta \"" + f.string() + "\" no disco: " + std::strerror(errno));
        if (errors.empty()) {
            Save({});
            std::error_code ec; // a kept file left behind is removed by the next pass that moves its file
            for (const auto& d : done) fs::remove(KeptName(fInstallDir / d.Line->Destination), ec);
        } else {
            // Undone whole: the installation stays as its package list records it, and the
            // journal stays for the next pass.
            for (auto it = done.rbegin(); it != done.rend(); ++it)
                if (std::string err = UndoOne(fInstallDir / it->Line->Source, fInstallDir / it->Line->Destination,
                                              it->Moved);
                    !err.empty())
                    errors.push_back(err);
            for (const auto& m : lines)
                if (m.PackageList)
                    errors.push_back(m.Source.string() + "=" + m.Destination.string() +
                                     ": aguarda a movimentação dos demais arquivos");
        }
    } catch (const std::exception& e) {
        errors.push_back(e.what());
    }
    std::string text;
    for (const auto& e : errors) text += e + "\n";
    WriteFileAtomic((fInstallDir / kMoveErrorsFile).string(), text, 0644);
    return errors;
}

} // namespace kv

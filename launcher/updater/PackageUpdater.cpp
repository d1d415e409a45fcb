/*
 * Runs one update of an installation from the FTP update server: it finishes a move journal left
 * by an interrupted run, logs in, loads the local package list, downloads and verifies each
 * package's signed description, turns differences into download tasks grouped per package,
 * downloads and verifies each file into the stage folder, and writes a move journal naming staged
 * files and their destinations. Execute fixes the order, and each step fills members the next
 * reads: fLocalPackages, fServerPackagesMap, fUnits, then the move lines. A package whose
 * description or any file fails is refused whole, logged and counted in fRefused, and its
 * installed description is kept; an EAbort from the progress callback stops the run.
 */
#include "updater/PackageUpdater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "dataobjects/DataObjectInfo.hpp"
#include "base/KvException.hpp"
#include "dataobjects/PackageLayout.hpp"
#include "dataobjects/SharedRecords.hpp"
#include "services/CompactDescompact.hpp"
#include "services/ConfinedPath.hpp"
#include "services/HashSHA1_4.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvFiles.hpp"
#include "services/KvStrings.hpp"
#include "updater/MfBundle.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

// Relative to InstallDir; staged files and the package list wait here until the journal moves
// them.
constexpr const char* kStageDir = "updtFiles";
constexpr const char* kLogFile = "update.log";
// A signature file holds four short lines, so its download is capped at this many bytes.
constexpr uint64_t kMaxSignatureBytes = 1024;

// Files that stay staged only: the launcher does not replace itself.
bool StaysStaged(const std::string& AName) {
    // Case-insensitive for the Windows names, exact for "KvLauncher"; such files are downloaded
    // and verified but get no move line.
    return SameText(AName, "Updater.dll") || SameText(AName, "KvLauncher.exe") || AName == "KvLauncher";
}

// zlib adds at most 5 bytes per 16 KiB stored block and a few bytes of framing.
uint64_t MaxCompressed(uint64_t ASize) { return ASize + ASize / 1000 + 1024; }

// Items are parented to their package; an item whose parent is not a TKvPackage raises.
const TKvPackage& PackageOf(const TKvPackageItem& AItem) {
    auto* p = dynamic_cast<const TKvPackage*>(AItem.GetParent());
    if (!p) throw Exception("Ferrou!!");
    return *p;
}

// A description read from XML has no list where it names no sub-package or item.
const TList<TKvPackage>& SubsOf(const TKvPackage& APackage) {
    // A shared empty list is returned by reference so callers can iterate without testing for
    // null.
    static const TList<TKvPackage> none;
    return APackage.SubPackages ? *APackage.SubPackages : none;
}
const TList<TKvPackageItem>& ItemsOf(const TKvPackage& APackage) {
    static const TList<TKvPackageItem> none;
    return APackage.Items ? *APackage.Items : none;
}

std::unique_ptr<TKvPackage> Clone(const TKvPackage& APackage) {
    // CloneObject returns a base pointer; dynamic_cast recovers the package type.
    auto copy = TDataObjectInfo::CloneObject(&APackage, false);
    return std::unique_ptr<TKvPackage>(dynamic_cast<TKvPackage*>(copy.release()));
}

// A description the server does not have: the package is not published (yet), not refused.
class EDescriptionMissing : public Exception {
    using Exception::Exception;
};

// Module ids become package names by lower-casing and capitalising the first letter ("FINANCEIRO"
// gives "Financeiro"); "vendas-nfe" in any case gives "Vendas".
std::string ModulePackageName(const std::string& AId) {
    std::string name = LowerCase(AId);
    if (name == "vendas-nfe") return "Vendas";
    if (!name.empty()) name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

} // namespace

TIstrelUpdater::TIstrelUpdater(TUpdaterSettings ASettings) : fSettings(std::move(ASettings)) {
    // The publisher key is parsed once at construction, so a bad key in the settings raises before
    // any connection.
    fPublisherKey = ParsePublisherKey(fSettings.PublisherKey);
}

TIstrelUpdater::~TIstrelUpdater() = default;

bool TIstrelUpdater::Execute(const std::string& APackagesFileName, const TOnProgressProc& AOnProgress, bool ATestMode,
                             const std::vector<std::string>& AModuleList, const TUpdaterSettings& ASettings) {
    // A fresh updater per call, so each run starts with empty maps, units and refusals.
    TIstrelUpdater u(ASettings);
    u.PackagesFilename = APackagesFileName;
    u.OnProgress = AOnProgress;
    u.TestMode = ATestMode;
    u.ModuleList = AModuleList;
    return u.Execute();
}

void TIstrelUpdater::Log(const std::string& AText) {
    // Nothing is logged until Execute opens fLog; each line is flushed so a run that dies still
    // leaves its log.
    if (fLog) fLog << "[" << LocalTimestamp("%d/%m/%Y %H:%M:%S") << "] - " << AText << "\n" << std::flush;
}

void TIstrelUpdater::Progress(const std::string& AText, int ACode) {
    if (!OnProgress) return;
    bool abort = false;
    // The callback may set abort: the first abort marks the download cancelled, which the FTP
    // monitors see, and logs once; every abort then raises EAbort, which the per-package handlers
    // rethrow.
    OnProgress(AText, ACode, abort);
    if (abort && !fUpdaterContext.DownloadInfo.Cancelled) {
        fUpdaterContext.DownloadInfo.Cancelled = true;
        Log("Operação cancelada pelo usuário");
    }
    if (abort) throw EAbort();
}

bool TIstrelUpdater::Execute() {
    // The install directory is the folder of the package list; the stage and the log are relative
    // to it.
    fUpdaterContext.InstallDir = fs::absolute(PackagesFilename).parent_path();
    fUpdaterContext.DestDir = kStageDir;
    fUpdaterContext.RemoteExeDir = fSettings.RemoteExeDir;
    fLog.open(fUpdaterContext.InstallDir / kLogFile, std::ios::trunc);

    // The journal is replayed before connecting, so a pending move finishes even when the server
    // is unreachable; if it cannot finish, Execute stops here and the stage is left as it is.
    ReplayJournal();
    Connect();
    LoadLocalPackages();
    fUpdaterContext.DownloadInfo.TotalSize = 0;
    Progress("Preparando repositório de download...", kProgressHeadline);
    // Emptying the stage must follow ReplayJournal, because the journal's files wait in the stage
    // until moved.
    EmptyStage();
    ReadServerDescriptions();
    BuildTaskList();
    std::vector<TMoveLine> lines = RunTasks();
    // Order matters: the package list is staged with the files, SyncStage puts every staged file
    // on disk, and only then is the journal saved, so the journal never names a file that may not
    // have reached the disk.
    if (!lines.empty()) {
        SavePackageList(lines);
        SyncStage();
        TMoveJournal(fUpdaterContext.InstallDir).Save(lines);
    }
    // A refused package is never reported as an update done or as nothing to do.
    std::string headline = !fRefused.empty()
                               ? "Pacotes recusados: " + std::to_string(fRefused.size()) + "; consulte update.log"
                           : fUnits.empty() ? "Nenhuma atualização disponível"
                                            : "Atualização concluída.";
    // fUnits holds only packages that had tasks, so no refusals and no units means there was
    // nothing to download.
    Progress(headline, kProgressHeadline);
    Log(headline);
    if (!lines.empty()) Progress("", kProgressDetail);
    // True when anything was staged and journalled.
    return !lines.empty();
}

void TIstrelUpdater::Refuse(const std::string& APackage, const std::string& AReason) {
    // The reason is kept for the headline count and logged with the package name.
    fRefused.push_back(APackage + ": " + AReason);
    Log("Pacote " + APackage + " recusado: " + AReason);
}

std::string TIstrelUpdater::Channel() const {
    return std::string(fUpdaterContext.UseTestDir ? kChannelTest : kChannelApp);
}

// A journal left by an interrupted run holds verified files and the versions they
// bring: it is finished before anything else, and the stage is kept while it fails.
void TIstrelUpdater::ReplayJournal() {
    // The journal object is bound to the install directory; no journal there means nothing was
    // left pending.
    TMoveJournal journal(fUpdaterContext.InstallDir);
    if (!journal.Exists()) return;
    Log("Concluindo a movimentação de arquivos pendente da execução anterior");
    for (const auto& e : journal.Apply()) Log(e);
    // Apply leaves the journal in place when a move fails, so its presence afterwards means the
    // previous run is still unfinished.
    if (journal.Exists())
        throw Exception("Arquivos atualizados pendentes de movimentação; consulte " + std::string(kMoveErrorsFile));
}

void TIstrelUpdater::Connect() {
    fUpdaterContext.FTP = std::make_unique<TFtpClient>(fSettings.Server);
    // The stage folder is created here because EmptyStage iterates it and directory_iterator
    // raises on a missing folder.
    fs::create_directories(fUpdaterContext.InstallDir / fUpdaterContext.DestDir);
    fUpdaterContext.DownloadInfo = {};
    Progress("Conectando-se ao servidor de atualização velmora...", kProgressHeadline);
    // The primary account is tried first; the alternative is tried after a delay, and only when it
    // names a user.
    const TFtpAccount* account = &fSettings.Server.Primary;
    if (!fUpdaterContext.FTP->Login(*account)) {
        Log("Falha no login da conta principal: " + fUpdaterContext.FTP->LastError());
        Progress("Conectando-se ao servidor de atualização parvona...", kProgressHeadline);
        Progress("Falha FTP: " + fUpdaterContext.FTP->LastError() + ". Conectando se...(Servidor alternativo)",
                 kProgressHeadline);
        std::this_thread::sleep_for(AlternativeLoginDelay);
        account = &fSettings.Server.Alternative;
        if (account->User.empty() || !fUpdaterContext.FTP->Login(*account)) {
            Log("Falha no login da conta alternativa: " + fUpdaterContext.FTP->LastError());
            throw Exception("Falha ao se conectar com servidor FTP");
        }
    }
    // HomeDir comes from whichever account logged in, so AppFolder follows that account.
    fUpdaterContext.HomeDir = account->HomeDir;
    fUpdaterContext.UseTestDir = TestMode;
    // Only checks that the channel folder exists; later paths are built absolute from AppFolder.
    GoToAppFolder();
}

std::string TIstrelUpdater::AppFolder() const {
    // The home folder must be confined; the result is rooted at "/" and normalised, so home "a/b"
    // on the test channel gives "/a/b/<update root>/AppTest".
    fs::path p = fs::path("/") / ConfinedPath(fUpdaterContext.HomeDir, "Pasta do servidor de atualização") /
                 kUpdateRootFolder / Channel();
    return p.lexically_normal().generic_string();
}

void TIstrelUpdater::GoToAppFolder() {
    std::string folder = AppFolder();
    if (!fUpdaterContext.FTP->FolderExists(folder)) {
        Log("Mudança de diretório falhou: " + folder + "(" + fUpdaterContext.FTP->LastError() + ")");
        throw Exception("Falha FTP");
    }
    Log("Diretório atual: " + folder);
}

void TIstrelUpdater::LoadLocalPackages() {
    fLocalPackages = std::make_unique<TIstrelSystemInfo>();
    // An unreadable list is logged and cleared so every package is downloaded again; a list loaded
    // without packages gets an empty one.
    if (fs::exists(PackagesFilename)) {
        try {
            fLocalPackages->LoadFromFile(PackagesFilename);
        } catch (const Exception& e) {
            Log("Lista de pacotes ilegível, todos serão atualizados: " + std::string(e.what()));
            fLocalPackages->Packages->Clear();
        }
        if (!fLocalPackages->Packages) fLocalPackages->Packages = std::make_unique<TList<TKvPackage>>();
    }
    // New packages go first, as the installation lists them.
    auto addFirst = [&](const std::string& AName, const std::string& AResource) {
        // addFirst rebuilds the list with the new package at index 0 and the existing ones after
        // it in their order: [A, B] plus N gives [N, A, B].
        auto& list = *fLocalPackages->Packages;
        std::vector<std::unique_ptr<TKvPackage>> all;
        all.push_back(std::make_unique<TKvPackage>());
        all[0]->Name = AName;
        all[0]->ResourceItem = AResource;
        all[0]->SetParent(fLocalPackages.get());
        while (list.Count()) all.push_back(list.Extract(0));
        for (auto& p : all) list.Add(std::move(p));
    };
    // Nucleo is always present, added with its resource file when missing.
    if (!fLocalPackages->FindPackage("Nucleo")) addFirst("Nucleo", "libBaseModuleRes.so");
    // Module packages are added only when Nucleo is the only package; since each goes first,
    // modules "a" then "b" give [B, A, Nucleo].
    if (fLocalPackages->Packages->Count() == 1) {
        for (const auto& id : ModuleList) {
            if (UpperCase(id) == "NUCLEO") continue;
            std::string name = ModulePackageName(id);
            // The resource file follows the package name: "Financeiro" gets "FinanceiroServer.so".
            addFirst(name, name + "Server.so");
        }
    }
}

void TIstrelUpdater::EmptyStage() {
    fs::path stage = fUpdaterContext.InstallDir / fUpdaterContext.DestDir;
    // Clears whatever a previous run staged; the replayed journal no longer needs it.
    for (const auto& entry : fs::directory_iterator(stage)) fs::remove_all(entry.path());
}

std::unique_ptr<TKvPackage> TIstrelUpdater::DownloadDescription(const std::string& ASignedName,
                                                                const std::string& AName) {
    auto& ftp = *fUpdaterContext.FTP;
    // The signed name is the path below the channel folder, so a sub-package is fetched as "<app
    // folder>/<parent>/<sub>.xml.z".
    std::string remote = AppFolder() + "/" + ASignedName + ".xml.z";
    std::string packed, signature;
    // Returning false once cancelled makes Retrieve stop the transfer.
    auto monitor = [this](uint64_t, uint64_t) { return !fUpdaterContext.DownloadInfo.Cancelled; };
    // Only a missing description raises EDescriptionMissing, which is logged and not refused; a
    // description without its signature is refused.
    if (ftp.Retrieve(remote, fSettings.MaxDescriptionBytes, packed, monitor) == TFtpClient::TFetch::Missing)
        throw EDescriptionMissing("Arquivo inexistente no servidor FTP: \"" + AName + ".xml.z\"");
    if (ftp.Retrieve(remote + std::string(kSignatureSuffix), kMaxSignatureBytes, signature, monitor) ==
        TFtpClient::TFetch::Missing)
        throw Exception("Descrição sem assinatura do publicador: \"" + AName + ".xml.z\"");
    // The signature binds the name asked for and this channel: a description signed for
    // another package or channel fails here whatever its file is called.
    TSignatureFile sig = TSignatureFile::Parse(signature);
    if (sig.Package.Name != ASignedName)
        throw Exception("Descrição \"" + AName + ".xml.z\" assinada para o pacote \"" + sig.Package.Name + "\"");
    if (sig.Package.Channel != Channel())
        throw Exception("Descrição \"" + AName + ".xml.z\" assinada para o canal " + sig.Package.Channel);
    if (!IsPackageVersion(sig.Package.Version) ||
        !VerifyPackageDescription({ASignedName, Channel(), sig.Package.Version}, packed, sig.Signature, fPublisherKey))
        throw Exception("Assinatura inválida na descrição \"" + AName + ".xml.z\"");
    // Decompressed only after the signature holds, so unsigned bytes are never inflated; the
    // output is capped at MaxDescriptionBytes.
    std::string xml = DescompactBytes(packed, fSettings.MaxDescriptionBytes);
    // Strict XML checks run before LoadFromXML, so misspelt or missing attributes are refused
    // rather than ignored.
    CheckDescriptionXml(xml);
    auto package = std::make_unique<TKvPackage>();
    package->LoadFromXML(xml);
    // Compared with the local name without parent, so a sub-package's description must carry its
    // own name.
    if (package->Name != AName)
        throw Exception("A descrição \"" + AName + ".xml.z\" é do pacote \"" + package->Name + "\"");
    // The XML's Version must equal the signed one, so the version compared with the installed one
    // is the version that was signed.
    if (package->Version != sig.Package.Version)
        throw Exception("Versão da descrição \"" + AName + ".xml.z\" difere da assinada");
    CheckDescription(*package);
    Log("Download do arquivo arquivo " + AName + ".xml.z efetuado com sucesso!");
    return package;
}

// A signed description must still name every file safely, with its size and digest.
void TIstrelUpdater::CheckDescription(const TKvPackage& APackage) const {
    CheckPackageDescription(APackage);
    // LocalDestination is called for each item only for any exception it raises, so an item that
    // cannot be placed refuses the package before anything is downloaded.
    for (const auto& item : ItemsOf(APackage)) LocalDestination(*item);
}

// Older than installed only when the installation's settings allow going back to that version.
void TIstrelUpdater::CheckVersionFloor(const TKvPackage& ALocal, const TKvPackage& AServer) {
    // Returns at once when the installed version is not a valid version (an empty one, for
    // instance) or the server's is the same or newer.
    if (!IsPackageVersion(ALocal.Version) || ComparePackageVersions(AServer.Version, ALocal.Version) >= 0) return;
    // Going back is allowed only to the exact version listed under the package's lower-cased name:
    // installed "2.10", server "2.9" and an entry "2.9" pass; an entry "2.8" does not.
    auto allowed = fSettings.AllowedRollbacks.find(LowerCase(ALocal.Name));
    if (allowed != fSettings.AllowedRollbacks.end() && IsPackageVersion(allowed->second) &&
        ComparePackageVersions(allowed->second, AServer.Version) == 0) {
        Log("Retorno permitido de " + ALocal.Name + " da versão " + ALocal.Version + " à " + AServer.Version);
        return;
    }
    throw Exception("Versão " + AServer.Version + " anterior à instalada (" + ALocal.Version +
                    "); retorno não permitido nas configurações (AllowRollback)");
}

// The description of one package (ASignedName: its path below the channel folder); false when
// the server has none or it was refused, which is logged.
bool TIstrelUpdater::ReadDescription(const TKvPackage& ALocal, const std::string& ASignedName) {
    try {
        // The name is checked for confinement before it is used to build a remote path.
        ConfinedPath(ALocal.Name, "Nome de pacote");
        auto server = DownloadDescription(ASignedName, ALocal.Name);
        CheckVersionFloor(ALocal, *server);
        // Keyed by the package's own name, without parent, which is how BuildTaskList looks both
        // packages and sub-packages up; try_emplace keeps the first entry for a name.
        fServerPackagesMap.try_emplace(ALocal.Name, std::move(server));
        return true;
    } catch (const EAbort&) {
        throw;
    } catch (const EDescriptionMissing& e) {
        Log("Problema ao fazer download do package " + ALocal.Name + ": " + e.what());
    } catch (const Exception& e) {
        Refuse(ALocal.Name, e.what());
    }
    return false;
}

void TIstrelUpdater::ReadServerDescriptions() {
    Progress("Atualizando informações dos módulos...", kProgressHeadline);
    for (const auto& local : *fLocalPackages->Packages) {
        // Sub-packages are read only when their parent's description was accepted.
        if (!ReadDescription(*local, local->Name)) continue;
        for (const auto& sub : SubsOf(*local))
            if (!ReadDescription(*sub, local->Name + "/" + sub->Name))
                Log("Erro ao baixar SubPackage: " + sub->Name);
    }
}

fs::path TIstrelUpdater::LocalDestination(const TKvPackageItem& AItem) const {
    return fUpdaterContext.InstallDir / InstalledItemPath(PackageOf(AItem), AItem);
}

std::vector<TUpdaterTask> TIstrelUpdater::PackageTasks(const TKvPackage& ALocal, const TKvPackage& AServer,
                                                       const std::string& AParentName) const {
    // Installed items by name; for duplicate names the first one wins.
    std::map<std::string, const TKvPackageItem*> local;
    for (const auto& item : ItemsOf(ALocal)) local.try_emplace(item->Name, item.get());
    std::vector<TUpdaterTask> tasks;
    for (const auto& item : ItemsOf(AServer)) {
        auto it = local.find(item->Name);
        // A file is downloaded when it is new or its version differs from the installed one.
        bool download = it == local.end() || !it->second->SameVersion(*item);
        if (!download) {
            std::string ext = LowerCase(fs::path(item->Name).extension().string());
            // With the same version, a file is downloaded again only when missing on disk, except
            // .mf bundles, whose own path is never written (only their entries are), and
            // KvClientLauncher.tmp.exe.
            download = !fs::exists(LocalDestination(*item)) && ext != ".mf" && item->Name != "KvClientLauncher.tmp.exe";
        }
        if (download) tasks.push_back({TTaskType::TtDownloadFile, item.get(), AServer.Folder});
    }
    if (tasks.empty()) return tasks;
    // Non-executables move ahead of executables, each group keeping its order.
    std::stable_partition(tasks.begin(), tasks.end(), [](const TUpdaterTask& t) { return !t.IsExecutable(); });
    // The unit's tasks run as: back to the app folder (empty Folder), into the package's folder
    // (parent, then sub, for a sub-package), the non-executables, a change into RemoteExeDir, then
    // the executables.
    std::vector<TUpdaterTask> head{{TTaskType::ttChangeDir, nullptr, ""}};
    if (!AParentName.empty()) {
        head.push_back({TTaskType::ttChangeDir, nullptr, AParentName});
        head.push_back({TTaskType::ttChangeDir, nullptr, ALocal.Name});
    } else {
        head.push_back({TTaskType::ttChangeDir, nullptr, AServer.Name});
    }
    auto firstExe = std::find_if(tasks.begin(), tasks.end(), [](const TUpdaterTask& t) { return t.IsExecutable(); });
    // RemoteExeDir is entered relative to the package's folder, since RunUnit appends each
    // non-empty folder to the current one.
    if (firstExe != tasks.end()) tasks.insert(firstExe, {TTaskType::ttChangeDir, nullptr, fUpdaterContext.RemoteExeDir});
    tasks.insert(tasks.begin(), head.begin(), head.end());
    return tasks;
}

void TIstrelUpdater::BuildTaskList() {
    Progress("Criando lista de tarefas...", kProgressHeadline);
    // Progress totals are reset; they are filled below from the units' declared sizes.
    fUpdaterContext.DownloadInfo.TotalReceived = 0;
    fUpdaterContext.DownloadInfo.TotalSize = 0;
    for (const auto& local : *fLocalPackages->Packages) {
        auto server = fServerPackagesMap.find(local->Name);
        if (server == fServerPackagesMap.end()) continue;
        TUnit unit{local.get(), server->second.get(), {}, {}, false};
        try {
            unit.Tasks = PackageTasks(*local, *unit.Server, "");
            for (const auto& sub : SubsOf(*local)) {
                auto s = fServerPackagesMap.find(sub->Name);
                if (s == fServerPackagesMap.end()) {
                    Log("SubPackage sem descrição no servidor, mantido como está: " + sub->Name);
                    // A sub-package without a server description is kept with a null server, so
                    // SavePackageList writes its installed description back.
                    unit.Subs.emplace_back(sub.get(), nullptr);
                    continue;
                }
                unit.Subs.emplace_back(sub.get(), s->second.get());
                auto tasks = PackageTasks(*sub, *s->second, local->Name);
                unit.Tasks.insert(unit.Tasks.end(), tasks.begin(), tasks.end());
            }
        } catch (const Exception& e) {
            Refuse(local->Name, e.what());
            continue;
        }
        // A package with nothing to download is no unit, so it does not count towards the
        // headline.
        if (unit.Tasks.empty()) continue;
        for (const auto& t : unit.Tasks)
            if (t.Item) fUpdaterContext.DownloadInfo.TotalSize += uint64_t(t.Item->Size);
        fUnits.push_back(std::move(unit));
    }
}

// Writes the file into the stage under a free name ("x", "x-2", "x-3" ...), with
// the mode of the file it replaces (executables get 0755 when new), and reads it
// back to check that the stage holds the verified bytes. Staged files reach the
// disk together, once, before the journal names them (SyncStage).
fs::path TIstrelUpdater::Stage(const std::string& AName, std::string_view AData, const fs::path& AFinal) {
    // The first free name is taken, so two files with the same name from different folders stage
    // as "x" and "x-2".
    fs::path stage = fUpdaterContext.DestDir / AName;
    for (int n = 2; fs::exists(fUpdaterContext.InstallDir / stage); ++n)
        stage = fUpdaterContext.DestDir / (AName + "-" + std::to_string(n));
    struct stat st{};
    // The replaced file's permission bits are kept; a new file starting with the ELF magic gets
    // 0755, any other 0644.
    mode_t mode = ::stat(AFinal.c_str(), &st) == 0 ? st.st_mode & 0777
                  : AData.substr(0, 4) == "\x7f" "ELF"  ? 0755
                                                        : 0644;
    std::string file = (fUpdaterContext.InstallDir / stage).string();
    {
        // The block closes the stream before the file is read back.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(AData.data(), std::streamsize(AData.size()));
        if (!out.flush()) throw Exception("Não foi possível gravar o arquivo preparado " + file);
    }
    // Reading the whole file back and comparing catches a write that was shortened or altered.
    if (::chmod(file.c_str(), mode) != 0 || ReadFile(file) != AData)
        throw Exception("Arquivo preparado corrompido: " + file);
    return stage;
}

void TIstrelUpdater::SyncStage() {
    // syncfs flushes the whole filesystem holding the stage, one call for all staged files.
    int fd = ::open((fUpdaterContext.InstallDir / fUpdaterContext.DestDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) throw Exception("Não foi possível gravar os arquivos preparados no disco");
}

void TIstrelUpdater::DownloadItem(const TKvPackageItem& AItem, const std::string& ARemoteFolder,
                                  std::vector<TMoveLine>& ALines) {
    auto& info = fUpdaterContext.DownloadInfo;
    fs::path dest = LocalDestination(AItem);
    Progress("Download do arquivo \"" + dest.filename().string() + "\"", kProgressDetail);
    info.FileReceived = 0;
    info.FileSize = uint64_t(AItem.Size);
    uint64_t before = info.TotalReceived;
    auto monitor = [&](uint64_t AReceived, uint64_t AServerSize) {
        // Compressed bytes received, scaled to the file's declared size.
        info.FileReceived = AServerSize ? info.FileSize * std::min(AReceived, AServerSize) / AServerSize : 0;
        int percent = info.TotalSize ? int((before + info.FileReceived) * 100 / info.TotalSize) : 0;
        // The callback is called only when the overall percentage changes; cancellation is still
        // honoured in between.
        if (percent == fLastPercent) return !info.Cancelled;
        fLastPercent = percent;
        try {
            Progress(fs::path(AItem.Name).stem().string(), percent);
        } catch (const EAbort&) {
            return false;
        }
        return true;
    };
    std::string packed;
    std::string remote = ARemoteFolder + "/" + AItem.Name + ".z";
    if (fUpdaterContext.FTP->Retrieve(remote, MaxCompressed(info.FileSize), packed, monitor) ==
        TFtpClient::TFetch::Missing) {
        Log("Arquivo inexistente no servidor FTP: \"" + AItem.Name + ".z\"");
        throw Exception("Arquivo inexistente no servidor FTP: \"" + AItem.Name + ".z\"");
    }
    // The total advances by the declared size whatever the compressed size was, so the percentages
    // stay on the declared scale.
    info.TotalReceived = before + info.FileSize;
    // Decompression is capped at the declared size, and the equality check below catches shorter
    // output.
    std::string data = DescompactBytes(packed, info.FileSize);
    if (data.size() != info.FileSize)
        throw Exception("Tamanho diferente do publicado em \"" + AItem.Name + "\": " + std::to_string(data.size()) +
                        " bytes");
    // The SHA-256 is compared in lower case; the SHA-1 is checked only when the description gives
    // one.
    if (Sha256Hex(data) != LowerCase(AItem.SHA256))
        throw Exception("Resumo SHA-256 diferente do publicado em \"" + AItem.Name + "\"");
    if (!AItem.SHA1.empty() && !SameText(SHA1_Hex(data), AItem.SHA1))
        throw Exception("Resumo SHA-1 diferente do publicado em \"" + AItem.Name + "\"");
    const fs::path& base = fUpdaterContext.InstallDir;
    // An .mf bundle is unpacked and each entry is staged and moved beside the bundle's
    // destination; the bundle itself is not moved.
    if (LowerCase(dest.extension().string()) != ".mf") {
        fs::path staged = Stage(dest.filename().string(), data, dest);
        // Launcher files are verified and staged but never moved into place by the journal.
        if (!StaysStaged(AItem.Name)) ALines.push_back({staged, dest.lexically_relative(base), false});
    } else {
        for (const TMfEntry& entry : ReadMfBundle(data)) {
            fs::path final = dest.parent_path() / entry.Name;
            fs::path staged = Stage(entry.Name.filename().string(), entry.Data, final);
            ALines.push_back({staged, final.lexically_relative(base), false});
        }
    }
    Log("Download do arquivo arquivo " + AItem.Name + " efetuado com sucesso!");
}

bool TIstrelUpdater::RunUnit(TUnit& AUnit, std::vector<TMoveLine>& ALines) {
    std::string folder = AppFolder();
    for (const auto& task : AUnit.Tasks) {
        if (task.TaskType == TTaskType::ttChangeDir) {
            // An empty folder returns to the app folder; any other is confined and appended to the
            // current folder.
            folder = task.Folder.empty()
                         ? AppFolder()
                         : folder + "/" + ConfinedPath(task.Folder, "Pasta do servidor").generic_string();
            continue;
        }
        try {
            DownloadItem(*task.Item, folder, ALines);
        } catch (const EAbort&) {
            throw;
        } catch (const Exception& e) {
            // The first failing file refuses the whole unit and skips its remaining downloads;
            // files already staged for it get no move line.
            Refuse(AUnit.Local->Name, e.what());
            return false;
        }
    }
    return true;
}

std::vector<TMoveLine> TIstrelUpdater::RunTasks() {
    Progress("Atualizando arquivos...", kProgressHeadline);
    std::vector<TMoveLine> lines;
    for (auto& unit : fUnits) {
        std::vector<TMoveLine> unitLines;
        // Each unit collects its lines separately so a refused unit adds none.
        unit.Accepted = RunUnit(unit, unitLines);
        if (unit.Accepted) lines.insert(lines.end(), unitLines.begin(), unitLines.end());
    }
    return lines;
}

// The package list as it will be once the journal's files are in place: the
// server's description for each accepted package, the installed one otherwise.
void TIstrelUpdater::SavePackageList(std::vector<TMoveLine>& ALines) {
    auto& packages = *fLocalPackages->Packages;
    std::vector<std::unique_ptr<TKvPackage>> updated;
    for (size_t i = 0; i < packages.Count(); ++i) {
        const TKvPackage* local = packages[i];
        // Only an accepted unit's server description replaces the installed one; every other
        // package is kept as installed.
        auto unit = std::find_if(fUnits.begin(), fUnits.end(),
                                 [&](const TUnit& u) { return u.Local == local && u.Accepted; });
        if (unit == fUnits.end()) {
            updated.push_back(Clone(*local));
            continue;
        }
        auto copy = Clone(*unit->Server);
        // The server's own sub-package list is replaced by the unit's pairs: the server's
        // description where there was one, the installed one otherwise.
        copy->SubPackages = std::make_unique<TList<TKvPackage>>();
        for (const auto& [sub, server] : unit->Subs) {
            auto s = Clone(server ? *server : *sub);
            s->SetParent(copy.get());
            copy->SubPackages->Add(std::move(s));
        }
        updated.push_back(std::move(copy));
    }
    // The list is rebuilt in the same order, each package reparented to the system info before it
    // is added.
    packages.Clear();
    for (auto& p : updated) {
        p->SetParent(fLocalPackages.get());
        packages.Add(std::move(p));
    }
    fs::path final = fs::absolute(PackagesFilename);
    // The new list is serialised as XML and staged like any file, so it reaches its place through
    // the same journal, and only with the files it describes.
    fs::path staged = Stage(final.filename().string(), fLocalPackages->Serialize(false, smXML), final);
    ALines.push_back({staged, final.lexically_relative(fUpdaterContext.InstallDir), true});
}

} // namespace kv

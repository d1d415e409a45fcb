#pragma once
// TIstrelUpdater: brings the installation's packages up to date from the update
// server. It compares the installation's package list with the publisher's signed
// descriptions, downloads what is new or missing, checks each file's size and
// SHA-256 against the description, stages the files in "updtFiles/" and writes the
// move journal (MoveJournal.hpp) that puts them into place. A package is all or
// nothing: one refused file keeps the whole package (with its sub-packages) at the
// installed version, to be tried again on the next run. The new versions reach the
// package list only through the journal's last line, after every file moved.
//
// Runs on the launcher's worker thread; not safe for use from several threads.
// update.log in the installation folder tells what happened (never a secret).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataobjects/PackageRecords.hpp"
#include "dataobjects/ProgressProc.hpp"
#include "updater/MoveJournal.hpp"
#include "updater/PackageTrust.hpp"
#include "updater/UpdaterTypes.hpp"

namespace kv {

class TIstrelUpdater {
public:
    explicit TIstrelUpdater(TUpdaterSettings ASettings);
    ~TIstrelUpdater();
    TIstrelUpdater(const TIstrelUpdater&) = delete;
    TIstrelUpdater& operator=(const TIstrelUpdater&) = delete;

    // Creates an updater, runs it and frees it: true when files were staged and the
    // move journal written. APackagesFileName is the full path of SystemInfo.xml.
    static bool Execute(const std::string& APackagesFileName, const TOnProgressProc& AOnProgress, bool ATestMode,
                        const std::vector<std::string>& AModuleList, const TUpdaterSettings& ASettings);

    // The run itself; raises on a fatal failure, EAbort when the sink asked to stop
    // (then no journal of this run exists).
    bool Execute();
    // "<package>: <reason>" for each package refused in the run (forged, damaged, older than
    // installed); each was left as installed.
    const std::vector<std::string>& Refused() const { return fRefused; }

    TOnProgressProc OnProgress;
    bool TestMode = false;
    std::string PackagesFilename;
    std::vector<std::string> ModuleList;
    // The pause before the alternative account is tried.
    std::chrono::milliseconds AlternativeLoginDelay{2000};

private:
    // One top-level package with its sub-packages: installed together or not at all.
    struct TUnit {
        const TKvPackage* Local = nullptr;
        const TKvPackage* Server = nullptr;
        std::vector<std::pair<const TKvPackage*, const TKvPackage*>> Subs; // local, server (null: absent)
        std::vector<TUpdaterTask> Tasks;
        bool Accepted = false;
    };

    void Log(const std::string& AText);
    void Progress(const std::string& AText, int ACode);
    void ReplayJournal();
    void Connect();
    std::string AppFolder() const;
    void GoToAppFolder();
    void LoadLocalPackages();
    void EmptyStage();
    void Refuse(const std::string& APackage, const std::string& AReason);
    std::string Channel() const;
    std::unique_ptr<TKvPackage> DownloadDescription(const std::string& ASignedName, const std::string& AName);
    void CheckDescription(const TKvPackage& APackage) const;
    void CheckVersionFloor(const TKvPackage& ALocal, const TKvPackage& AServer);
    bool ReadDescription(const TKvPackage& ALocal, const std::string& ASignedName);
    void ReadServerDescriptions();
    std::vector<TUpdaterTask> PackageTasks(const TKvPackage& ALocal, const TKvPackage& AServer,
                                           const std::string& AParentName) const;
    void BuildTaskList();
    std::filesystem::path LocalDestination(const TKvPackageItem& AItem) const;
    std::filesystem::path Stage(const std::string& AName, std::string_view AData, const std::filesystem::path& AFinal);
    void SyncStage();
    void DownloadItem(const TKvPackageItem& AItem, const std::string& ARemoteFolder, std::vector<TMoveLine>& ALines);
    bool RunUnit(TUnit& AUnit, std::vector<TMoveLine>& ALines);
    std::vector<TMoveLine> RunTasks();
    void SavePackageList(std::vector<TMoveLine>& ALines);

    TUpdaterSettings fSettings;
    TPublisherKey fPublisherKey{};
    TUpdaterContext fUpdaterContext;
    std::unique_ptr<TIstrelSystemInfo> fLocalPackages;
    std::map<std::string, std::unique_ptr<TKvPackage>> fServerPackagesMap;
    std::vector<TUnit> fUnits;
    std::vector<std::string> fRefused;
    std::ofstream fLog;
    int fLastPercent = -1;
};

} // namespace kv

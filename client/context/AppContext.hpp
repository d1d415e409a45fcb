#pragma once
// The application context: coordinates the main window with the pages modules open in it. Pages
// register as clients and leave when they close; main-window actions register under numeric
// ids. Switching pages hides the others, disables every action and lets the active page enable
// what it needs; a change of data (a context id) refreshes the pages, deferring pages that
// refresh only while active until they are activated. GUI thread only.
#include <QList>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QTabWidget;

namespace kv {

struct TClientInfo {
    bool UpdtContextOnlyIfActive = false;   // refresh only while the active page
};
using PClientInfo = TClientInfo*;

// A page of the main window.
class IAppContextClient {
public:
    virtual ~IAppContextClient() = default;
    virtual void UpdateContext(int AIdContext) = 0;
    virtual void SetVisibility(bool AValue) = 0;
    virtual void ExecAction(int ActionID) = 0;
    virtual void UpdateActionsStates() = 0;
    // None: the page refreshes on every change.
    virtual PClientInfo GetClientInfo() = 0;
};

// The main window.
class IAppContextMainForm {
public:
    virtual ~IAppContextMainForm() = default;
    virtual void InitFirst() = 0;
    virtual void InitSecond() = 0;
    virtual void InitThird() = 0;
    virtual void BeforeUpdateContext(int AIdContext) = 0;
    virtual void AfterActiveFormChange() = 0;
};

class TCustomAppContext : public QObject {
public:
    explicit TCustomAppContext(IAppContextMainForm* AIMainForm);
    ~TCustomAppContext() override;

    IAppContextMainForm* Mainform() const { return FMainForm; }
    virtual void SetCurrentDataBase(const std::string& AValue) = 0;
    virtual std::string GetCurrentDataBase() const = 0;

    // Hooks the main window's tab widgets, then InitFirst, InitSecond and InitThird.
    virtual void Init();
    // Appends the page (not refreshed yet unless already known). A page that is a QObject leaves
    // by itself when it is destroyed.
    void RegisterClient(IAppContextClient* AClient);
    // Forgets the page; it is no longer the active one.
    void UnregisterClient(IAppContextClient* AClient);
    int GetIndexOf(IAppContextClient* AClient) const;
    IAppContextClient* Get(int AIndex) const;
    int ClientCount() const { return int(FClients.size()); }
    // The first page whose object name equals ClientName without regard to case; none otherwise.
    IAppContextClient* Find(const std::string& ClientName) const;

    // "A ação %s já foi registrada com o Id: %d" when the id is taken. The action's data
    // (its tag) becomes the id; actions under negative ids are never disabled.
    void RegisterAction(int AId, QAction* Action);
    // "Action com ID: %d é inexistente." when none.
    QAction* GetAction(int AId) const;
    std::vector<QAction*> GetActions() const;
    int ActionCount() const { return int(FActionMap.size()); }
    // Every action loses its shortcut; those with a tag of 0 or more are disabled.
    void DisableAllActions();

    IAppContextClient* ActiveForm() const { return FActiveForm; }
    void SetActiveForm(IAppContextClient* AValue);
    virtual void UpdateContext(int AIdContext);
    virtual void ResetContext();
    bool ForceUpdateContext() const { return fForceUpdateContext; }
    void SetForceUpdateContext(bool AValue) { fForceUpdateContext = AValue; }

    // Asked before a tab change makes another page active; false keeps the current tab.
    std::function<bool(int ANewIndex)> OnTabChanging;

protected:
    // Shows a failed refresh of the page being activated; the switch goes on.
    virtual void ShowError(const std::string& AMessage);
    // Enabled actions get back the shortcut they had when registered.
    void RestoreShortcuts();

    long long FContextNumber = 0;

private:
    void TabChanged(QTabWidget* ATabs, int AIndex);

    IAppContextMainForm* FMainForm;
    std::vector<IAppContextClient*> FClients;
    std::map<IAppContextClient*, bool> FUpdatedContext;
    std::map<QObject*, IAppContextClient*> fClientObjects;
    std::map<QAction*, QList<QKeySequence>> fShortCutMap;
    std::map<int, QPointer<QAction>> FActionMap;
    IAppContextClient* FActiveForm = nullptr;
    bool fForceUpdateContext = false;
    std::map<QTabWidget*, int> fTabIndex;   // the index before a change, to undo a refused one
};

} // namespace kv

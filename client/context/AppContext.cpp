/*
 * Keeps the main form's pages and its numbered actions, and switches between pages when a tab
 * widget changes. Init hooks every tab widget already present under the main form, then runs the
 * form's three init steps in order. Changing tabs calls SetActiveForm, which hides every page and
 * disables all actions. It then shows the chosen page, refreshes it once if it is stale, lets it
 * enable its actions and gives their shortcuts back. UpdateContext refreshes pages or marks them
 * stale, and FUpdatedContext is the state both paths share.
 */
#include "context/AppContext.hpp"

#include <QAction>
#include <QMessageBox>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>

#include "base/KvException.hpp"

namespace kv {

namespace {

// Gives the shortcuts back when it leaves scope, also when a page's refresh fails.
class TShortcutsBack {
public:
    explicit TShortcutsBack(std::function<void()> ARestore) : fRestore(std::move(ARestore)) {}
    // The restore runs in the destructor, so it also runs while an exception unwinds. Copying is
    // deleted so it runs exactly once.
    ~TShortcutsBack() { fRestore(); }
    TShortcutsBack(const TShortcutsBack&) = delete;
    TShortcutsBack& operator=(const TShortcutsBack&) = delete;

private:
    std::function<void()> fRestore;
};

} // namespace

TCustomAppContext::TCustomAppContext(IAppContextMainForm* AIMainForm) : FMainForm(AIMainForm) {}

TCustomAppContext::~TCustomAppContext() = default;

void TCustomAppContext::Init() {
    if (auto* w = dynamic_cast<QWidget*>(FMainForm)) {
        for (QTabWidget* tabs : w->findChildren<QTabWidget*>()) {
            // The last accepted index of each tab widget, so that TabChanged can undo a vetoed
            // switch.
            fTabIndex[tabs] = tabs->currentIndex();
            connect(tabs, &QTabWidget::currentChanged, this, [this, tabs](int i) { TabChanged(tabs, i); });
        }
    }
    if (FMainForm) {
        FMainForm->InitFirst();
        FMainForm->InitSecond();
        FMainForm->InitThird();
    }
}

void TCustomAppContext::TabChanged(QTabWidget* ATabs, int AIndex) {
    int before = fTabIndex[ATabs];
    if (AIndex == before) return;
    // When the hook refuses, the old index is put back with signals blocked, so this handler does
    // not run again. For example, tabs on 2, a click on 4, and a false answer return the tabs to 2
    // with no second signal.
    if (OnTabChanging && !OnTabChanging(AIndex)) {
        QSignalBlocker block(ATabs);
        ATabs->setCurrentIndex(before);
        return;
    }
    fTabIndex[ATabs] = AIndex;
    // The tab index is used as the page index, so pages must be registered in tab order. An index
    // past the last page gives null, which leaves no active page.
    SetActiveForm(Get(AIndex));
}

// ---- pages ----

void TCustomAppContext::RegisterClient(IAppContextClient* AClient) {
    // Null and duplicate pages are ignored. A new page starts stale, so its first activation
    // refreshes it.
    if (!AClient || GetIndexOf(AClient) >= 0) return;
    FClients.push_back(AClient);
    FUpdatedContext.emplace(AClient, false);
    if (auto* o = dynamic_cast<QObject*>(AClient)) {
        fClientObjects[o] = AClient;
        // A page closed without unregistering must not stay behind as a dangling pointer.
        connect(o, &QObject::destroyed, this, [this](QObject* AObject) {
            auto it = fClientObjects.find(AObject);
            if (it != fClientObjects.end()) UnregisterClient(it->second);
        });
    }
}

void TCustomAppContext::UnregisterClient(IAppContextClient* AClient) {
    auto it = std::find(FClients.begin(), FClients.end(), AClient);
    if (it == FClients.end()) return;
    FClients.erase(it);
    FUpdatedContext.erase(AClient);
    // Drops every object entry of this page and its destroyed connection, so a later destruction
    // does not unregister it a second time.
    for (auto o = fClientObjects.begin(); o != fClientObjects.end();) {
        if (o->second == AClient) {
            disconnect(o->first, &QObject::destroyed, this, nullptr);
            o = fClientObjects.erase(o);
        } else {
            ++o;
        }
    }
    if (FActiveForm == AClient) FActiveForm = nullptr;
}

int TCustomAppContext::GetIndexOf(IAppContextClient* AClient) const {
    auto it = std::find(FClients.begin(), FClients.end(), AClient);
    return it == FClients.end() ? -1 : int(it - FClients.begin());
}

IAppContextClient* TCustomAppContext::Get(int AIndex) const {
    return AIndex >= 0 && AIndex < ClientCount() ? FClients[std::size_t(AIndex)] : nullptr;
}

IAppContextClient* TCustomAppContext::Find(const std::string& ClientName) const {
    QString name = QString::fromStdString(ClientName);
    for (IAppContextClient* c : FClients)
        if (auto* o = dynamic_cast<QObject*>(c); o && o->objectName().compare(name, Qt::CaseInsensitive) == 0) return c;
    return nullptr;
}

// ---- actions ----

void TCustomAppContext::RegisterAction(int AId, QAction* Action) {
    if (!Action) throw Exception("Ação nula");
    auto taken = FActionMap.find(AId);
    // An id whose entry holds null may be registered again.
    if (taken != FActionMap.end() && taken->second) {
        QString name = Action->objectName().isEmpty() ? Action->text() : Action->objectName();
        throw Exception(QStringLiteral("A ação %1 já foi registrada com o Id: %2")
                            .arg(name)
                            .arg(Action->data().toInt())
                            .toStdString());
    }
    fShortCutMap.emplace(Action, Action->shortcuts());   // the first registration's shortcut
    FActionMap[AId] = Action;
    // The id is kept in the action's data, and DisableAllActions reads it from there.
    Action->setData(AId);
}

QAction* TCustomAppContext::GetAction(int AId) const {
    auto it = FActionMap.find(AId);
    if (it == FActionMap.end() || !it->second)
        throw Exception(QStringLiteral("Action com ID: %1 é inexistente.").arg(AId).toStdString());
    return it->second;
}

std::vector<QAction*> TCustomAppContext::GetActions() const {
    std::vector<QAction*> out;
    for (const auto& [id, a] : FActionMap)
        if (a) out.push_back(a);
    return out;
}

void TCustomAppContext::DisableAllActions() {
    for (QAction* a : GetActions()) {
        a->setShortcuts({});
        // Actions with a negative id stay enabled, but like all the others they lose their
        // shortcuts.
        if (a->data().toInt() >= 0) a->setEnabled(false);
    }
}

void TCustomAppContext::RestoreShortcuts() {
    for (QAction* a : GetActions()) {
        auto it = fShortCutMap.find(a);
        // Only enabled actions get their stored shortcuts back, so disabled ones cannot be reached
        // from the keyboard.
        if (a->isEnabled() && it != fShortCutMap.end()) a->setShortcuts(it->second);
    }
}

// ---- switching and refreshing ----

void TCustomAppContext::SetActiveForm(IAppContextClient* AValue) {
    // Null is accepted and means that no page is active.
    if (AValue && GetIndexOf(AValue) < 0) throw Exception("Página não registrada no contexto");
    FActiveForm = AValue;
    for (IAppContextClient* c : std::vector<IAppContextClient*>(FClients)) c->SetVisibility(false);
    DisableAllActions();
    if (FActiveForm) {
        FActiveForm->SetVisibility(true);
        // A failed refresh still marks the page updated, so it is not retried on every switch.
        // EAbort is swallowed without a message.
        if (!FUpdatedContext[FActiveForm]) {
            try {
                FActiveForm->UpdateContext(0);
            } catch (const EAbort&) {
            } catch (const std::exception& e) {
                ShowError(std::string("Erro ao atualizar context no form ativo\n") + e.what());
            }
            // The refresh may have unregistered the active page, which clears FActiveForm.
            if (FActiveForm) FUpdatedContext[FActiveForm] = true;
        }
        if (FActiveForm) FActiveForm->UpdateActionsStates();
    }
    // What the page enabled is usable from the keyboard at once.
    RestoreShortcuts();
    if (FMainForm) FMainForm->AfterActiveFormChange();
}

void TCustomAppContext::UpdateContext(int AIdContext) {
    if (FMainForm) FMainForm->BeforeUpdateContext(AIdContext);
    // Exceptions from a page's refresh leave this method, but the shortcuts still come back.
    TShortcutsBack back([this] { RestoreShortcuts(); });
    // A page's refresh may close pages: walk a copy and skip those gone.
    for (IAppContextClient* c : std::vector<IAppContextClient*>(FClients)) {
        if (GetIndexOf(c) < 0) continue;
        PClientInfo info = c->GetClientInfo();
        // A page marked UpdtContextOnlyIfActive that is not active is skipped for id 2 and marked
        // stale, so its next activation refreshes it. Id 1 or the force flag refreshes every page.
        bool refresh = fForceUpdateContext || !info || !info->UpdtContextOnlyIfActive || AIdContext == 1 ||
                       c == FActiveForm;
        if (refresh) {
            c->UpdateContext(AIdContext);
            // The check keeps operator[] from re-inserting a page that unregistered itself during
            // its refresh.
            if (GetIndexOf(c) >= 0) FUpdatedContext[c] = true;
        } else {
            FUpdatedContext[c] = false;
        }
    }
    if (FActiveForm) FActiveForm->UpdateActionsStates();
}

void TCustomAppContext::ResetContext() {
    // Disconnects the destroyed signals before the maps are emptied. Tab widget hooks and
    // fTabIndex stay as they are.
    for (const auto& [o, c] : fClientObjects) disconnect(o, &QObject::destroyed, this, nullptr);
    fClientObjects.clear();
    FClients.clear();
    FActionMap.clear();
    fShortCutMap.clear();
    FUpdatedContext.clear();
    FActiveForm = nullptr;
}

void TCustomAppContext::ShowError(const std::string& AMessage) {
    // The main form is the dialog's parent only when it is a QWidget; otherwise the parent is
    // null.
    QMessageBox::warning(dynamic_cast<QWidget*>(FMainForm), QStringLiteral("Erro"), QString::fromStdString(AMessage));
}

} // namespace kv

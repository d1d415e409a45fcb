/*
 * Turns the handlers a module registers into QActions, grouped by group name, and routes each
 * triggered action back to the handler stored under its object name. Forms open modally through
 * InvokeFormWith, which gives the form the adapter and the settings file before it runs and stores
 * its settings after. A handler's EAbort stays silent, while any other std::exception is shown in
 * a critical box whose text can be selected with the mouse.
 */
#include "module/KvModule.hpp"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMessageBox>

#include "base/KvException.hpp"

namespace kv {

namespace {

void ShowFailure(QWidget* AParent, const std::string& AText) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Erro"), QString::fromStdString(AText), QMessageBox::Ok, AParent);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

} // namespace

TKvModule::TKvModule(QWidget* AWindow, std::shared_ptr<TSessionWorker> AConnection, const std::string& AServerClassName,
                     TIniFile* AIniFile)
    : fWindow(AWindow), fAdapter(std::make_unique<TProxyAdapter>(std::move(AConnection), AServerClassName)), fIniFile(AIniFile) {}

TKvModule::~TKvModule() = default;

void TKvModule::AddActions() {
    // This runs after construction (see Create), so the subclass's ClassName applies: a subclass
    // returning "TFoo" gets "TFoo_VISIBLE_ACTIONS".
    fActionsVisibleName = ClassName() + "_VISIBLE_ACTIONS";
    try {
        RegisterActions();
    } catch (const std::exception&) {
        // The module offers the actions made so far.
    }
}

void TKvModule::AddAction(const std::string& AMethodName, const TActionAnnotation& A, std::function<void(QAction*)> AHandler) {
    TModuleActionGroup* group = nullptr;
    for (auto& g : fActionsGroups)
        if (g->Name == A.GroupName) group = g.get();
    if (!group) group = fActionsGroups.emplace_back(std::make_unique<TModuleActionGroup>(A.GroupName)).get();
    auto* action = new QAction(QString::fromStdString(A.Caption), this);
    action->setObjectName(QString::fromStdString(AMethodName));   // the category: the handler's name
    action->setProperty("Tag", A.WithSeparator ? 1 : 0);
    action->setProperty("ImageIndex", A.ImageIndex);
    if (!A.Shortcut.empty()) action->setShortcut(QKeySequence(QString::fromStdString(A.Shortcut)));
    connect(action, &QAction::triggered, this, [this, action] { OnExecuteAct(action); });
    // Registering a second action under the same method name replaces the handler, so both actions
    // then run the latest one.
    fMethods[AMethodName] = std::move(AHandler);
    group->ActionList.push_back(action);
}

void TKvModule::OnExecuteAct(QAction* Sender) {
    if (!Sender) return;
    auto it = fMethods.find(Sender->objectName().toStdString());
    if (it == fMethods.end()) return;
    try {
        it->second(Sender);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ShowFailure(fWindow, e.what());
    }
}

void TKvModule::InvokeFormWith(const std::function<QDialog*(QWidget*)>& ACreate) {
    std::unique_ptr<QDialog> form;
    try {
        form.reset(ACreate(fWindow));
        // The unique_ptr owns the form, and deleting it on close as well would free it twice.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* active = dynamic_cast<IKvActiveControl*>(form.get());
        auto* persistent = dynamic_cast<IKvPersistentControl*>(form.get());
        if (active) {
            active->SetAdapter(fAdapter.get());
            active->SetActive(true);
        }
        if (persistent && fIniFile) persistent->Load(*fIniFile);
        form->exec();
        // Settings are stored only when exec returns; a throw skips the store.
        if (persistent && fIniFile) persistent->Store(*fIniFile);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        throw Exception(std::string("Erro ao criar janela\n") + e.what());
    }
}

} // namespace kv

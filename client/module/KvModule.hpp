#pragma once
// The client side of a business module: its adapter, its settings file and the actions it offers
// the main window, made from the handlers it registers, grouped by group name in the order the
// names first appear. GUI thread only.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "module/ModuleActions.hpp"
#include "proxy/KvClientClasses.hpp"

namespace kv {

class TKvModule : public QObject {
public:
    // AWindow parents the module's forms and messages.
    TKvModule(QWidget* AWindow, std::shared_ptr<TSessionWorker> AConnection, const std::string& AServerClassName,
              TIniFile* AIniFile);
    ~TKvModule() override;

    // Constructs a module and builds its actions (a constructor cannot call the subclass's
    // registration).
    template <class T, class... A>
    static std::unique_ptr<T> Create(A&&... Args) {
        auto m = std::make_unique<T>(std::forward<A>(Args)...);
        m->AddActions();
        return m;
    }

    // Builds the actions from RegisterActions; a failure keeps the actions made so far.
    void AddActions();
    // Runs the handler registered under the action's name. The user's cancel stays silent; any
    // other failure is shown.
    void OnExecuteAct(QAction* Sender);

    // Opens a form of the module modally: adapter, activation, settings in and out. A failure
    // reads "Erro ao criar janela" and the reason.
    template <class TForm>
    void InvokeForm() {
        static_assert(std::is_base_of_v<QDialog, TForm>, "a module's form is a dialog");
        InvokeFormWith([](QWidget* AParent) -> QDialog* { return new TForm(AParent); });
    }
    void InvokeFormWith(const std::function<QDialog*(QWidget*)>& ACreate);

    TProxyAdapter* Adapter() const { return fAdapter.get(); }
    const std::vector<std::unique_ptr<TModuleActionGroup>>& ActionsGroups() const { return fActionsGroups; }
    const std::string& Title() const { return fTitle; }
    void SetTitle(std::string AValue) { fTitle = std::move(AValue); }
    // The settings key that lists the actions the user chose to see.
    const std::string& ActionsVisibleName() const { return fActionsVisibleName; }
    TIniFile* Inifile() const { return fIniFile; }

    // The module's class name, for its settings keys.
    virtual std::string ClassName() const { return "TKvModule"; }

protected:
    // Subclasses register their actions here, in the order they are to appear.
    virtual void RegisterActions() {}
    void AddAction(const std::string& AMethodName, const TActionAnnotation& AAnnotation,
                   std::function<void(QAction*)> AHandler);

private:
    QPointer<QWidget> fWindow;
    std::unique_ptr<TProxyAdapter> fAdapter;
    std::vector<std::unique_ptr<TModuleActionGroup>> fActionsGroups;
    std::map<std::string, std::function<void(QAction*)>> fMethods;
    std::string fTitle;
    std::string fActionsVisibleName;
    TIniFile* fIniFile;
};

// The export a client module plug-in provides: its modules, made for a session and settings file.
using TKvCreateClientModules = void (*)(QWidget* AWindow, std::shared_ptr<TSessionWorker> AConnection,
                                        TIniFile* AIniFile, std::vector<std::unique_ptr<TKvModule>>& AOut);

} // namespace kv

#pragma once
// What every data-aware control shares: the property path it shows, the text hooks a module may
// set, and the change notice that reaches the control's form or data panel when the user changes
// the value. GUI thread only.
#include <functional>
#include <string>
#include <vector>

#include "base/KvException.hpp"
#include "proxy/KvClientClasses.hpp"

class QWidget;

namespace kv {

// A form or data panel told that the user changed one of its controls.
class IKvChangeReceiver {
public:
    virtual ~IKvChangeReceiver() = default;
    virtual void ControlChanged(QWidget* AControl) = 0;
};

// A form or data panel that lends its adapter (the local one when set) to its controls.
class IKvAdapterHolder {
public:
    virtual ~IKvAdapterHolder() = default;
    virtual TClientAdapter* CurrentAdapter() const = 0;
};

// The adapter of the nearest enclosing form or data panel that has one; none at the top.
TClientAdapter* AdapterOf(QWidget* AWidget);

// A form or data panel that refreshes the controls bound below an object invoker
// ("Municipio.Nome" below the invoker of "Municipio") from the invoker's object.
class IKvInvokerHost {
public:
    virtual ~IKvInvokerHost() = default;
    virtual void PopulateComponentsFromComponent(QWidget* AInvoker) = 0;
};

// The nearest enclosing form or data panel that refreshes invokers; none at the top.
IKvInvokerHost* InvokerHostOf(QWidget* AWidget);

// A control whose value is a key it resolves into an object of a class: the form or panel
// gathers the keys of all such controls and fetches them in one call per class.
class IKvKeyedControl {
public:
    virtual ~IKvKeyedControl() = default;
    // The class and key still to fetch; no class when nothing is pending.
    virtual TDataObjectClass PendingClass() const = 0;
    virtual int PendingKey() const = 0;
    // The fetched object (none when the key does not exist); the control keeps its own copy.
    virtual void Resolve(const TBaseDataObject* AObject) = 0;
};

// A failure to show at a control (a refusal in OnBeforeInsert).
class TBalloonException : public Exception {
public:
    TBalloonException(QWidget* AControl, const std::string& AMsg) : Exception(AMsg), Control(AControl) {}
    QWidget* Control;
};

using TControlTextHook = std::function<void(QWidget* AControl, std::string& AText)>;

class TKvDataControl : public IKvPassiveControl {
public:
    std::string PropertyName;
    // Rewrite the text of a value written into the control, and of the value read from it.
    TControlTextHook OnSetValue;
    TControlTextHook OnGetValue;
    // Set by the form (its change handler) or by module code.
    std::function<void(QWidget*)> OnChange;

    std::string GetObjPropertyName() const override { return PropertyName; }

protected:
    explicit TKvDataControl(QWidget* ASelf) : fSelf(ASelf) {}
    // The user changed the value: the nearest form or panel hears of it, then OnChange.
    void NotifyChange();
    std::string HookedSet(std::string AText) const;
    std::string HookedGet(std::string AText) const;
    QWidget* fSelf;
};

// Runs a user's action from an event handler: a failure never leaves through the event loop; it
// is shown over the control's window (the user's cancel stays silent).
void RunGuarded(QWidget* AControl, const std::function<void()>& AAction);

// The nearest enclosing form or data panel of a widget; none at the top.
IKvChangeReceiver* ChangeReceiverOf(QWidget* AWidget);

// The widgets a form or panel owns: every descendant in creation order, not entering other
// windows; with AEnterPanels false, a data panel is listed but its contents are not.
std::vector<QWidget*> OwnedWidgets(QWidget* ARoot, bool AEnterPanels);

// Whether a data panel lies between the widget and ARoot.
bool IsOnDataPanel(QWidget* AWidget, QWidget* ARoot);

// The objects of a condition, fetched on the adapter's session without a window; ADone runs on
// the GUI thread unless AGuard was destroyed meanwhile (at once for an adapter without a session).
// A failed lookup finds nothing.
void FetchByCondition(TClientAdapter* AAdapter, TDataObjectClass AClass, const std::string& ACondition,
                      QWidget* AGuard, std::function<void(TDataObjectArray)> ADone);

// Fetches the pending keys of the keyed controls among AControls: one GetByCondition per class,
// run on the adapter's session without a window; the answers reach the controls later on the GUI
// thread (at once for an adapter without a session). AGuard ends the wait when it is destroyed.
void ResolveKeys(TClientAdapter* AAdapter, const std::vector<QWidget*>& AControls, QWidget* AGuard);

} // namespace kv

/*
 * Implements the plumbing shared by data-aware controls: change notices and text hooks, guarded
 * running of user actions, and walks up the parent chain to the nearest change receiver, invoker
 * host or adapter holder. None of these walks goes past the first window. OwnedWidgets lists the
 * descendants of a form or panel. ResolveKeys groups the pending keys of keyed controls by class
 * and hands each group to FetchByCondition. That either asks the adapter directly, or posts the
 * call to the proxy's session and brings the answer back to the GUI thread through a queued
 * invocation.
 */
#include "controls/KvDataControl.hpp"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <boost/json.hpp>
#include <map>

#include "remote/RpcClient.hpp"
#include "controls/KvPanel.hpp"
#include "proxy/SessionWorker.hpp"
#include "services/KvStrings.hpp"

namespace kv {

void TKvDataControl::NotifyChange() {
    // The form or panel is told first, so it sees the change before any OnChange handler set by
    // module code runs.
    if (IKvChangeReceiver* r = ChangeReceiverOf(fSelf)) r->ControlChanged(fSelf);
    if (OnChange) OnChange(fSelf);
}

std::string TKvDataControl::HookedSet(std::string AText) const {
    if (OnSetValue) OnSetValue(fSelf, AText);
    return AText;
}

std::string TKvDataControl::HookedGet(std::string AText) const {
    if (OnGetValue) OnGetValue(fSelf, AText);
    return AText;
}

void RunGuarded(QWidget* AControl, const std::function<void()>& AAction) {
    try {
        AAction();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Erro"), QString::fromStdString(e.what()), QMessageBox::Ok,
                        AControl ? AControl->window() : nullptr);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.exec();
    }
}

IKvChangeReceiver* ChangeReceiverOf(QWidget* AWidget) {
    // The walk starts at the parent, so a receiver never finds itself. It stops after testing the
    // first window, so a dialog's controls never reach the form that opened it.
    for (QWidget* w = AWidget ? AWidget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* r = dynamic_cast<IKvChangeReceiver*>(w)) return r;
        if (w->isWindow()) break;
    }
    return nullptr;
}

IKvInvokerHost* InvokerHostOf(QWidget* AWidget) {
    for (QWidget* w = AWidget ? AWidget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* h = dynamic_cast<IKvInvokerHost*>(w)) return h;
        if (w->isWindow()) break;
    }
    return nullptr;
}

TClientAdapter* AdapterOf(QWidget* AWidget) {
    for (QWidget* w = AWidget ? AWidget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        // A holder that reports no adapter is passed over, so an inner panel without an adapter
        // falls back to an outer holder's.
        if (auto* h = dynamic_cast<IKvAdapterHolder*>(w); h && h->CurrentAdapter()) return h->CurrentAdapter();
        if (w->isWindow()) break;
    }
    return nullptr;
}

namespace {

void Collect(QWidget* AParent, bool AEnterPanels, std::vector<QWidget*>& AOut) {
    for (QObject* o : AParent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow()) continue;
        AOut.push_back(w);
        // The panel itself is still listed; only its contents are skipped.
        if (!AEnterPanels && dynamic_cast<TKvPanel*>(w)) continue;
        Collect(w, AEnterPanels, AOut);
    }
}

} // namespace

std::vector<QWidget*> OwnedWidgets(QWidget* ARoot, bool AEnterPanels) {
    std::vector<QWidget*> out;
    if (ARoot) Collect(ARoot, AEnterPanels, out);
    return out;
}

bool IsOnDataPanel(QWidget* AWidget, QWidget* ARoot) {
    for (QWidget* w = AWidget->parentWidget(); w && w != ARoot; w = w->parentWidget())
        if (dynamic_cast<TKvPanel*>(w)) return true;
    return false;
}

void FetchByCondition(TClientAdapter* AAdapter, TDataObjectClass AClass, const std::string& ACondition,
                      QWidget* AGuard, std::function<void(TDataObjectArray)> ADone) {
    auto* proxy = dynamic_cast<TProxyAdapter*>(AAdapter);
    // Without a proxy connection the adapter answers synchronously, and ADone runs before this
    // returns, even when AGuard is already gone.
    if (!proxy || !proxy->Connection()) return ADone(AAdapter->GetByCondition(AClass, ACondition));
    std::string method = proxy->ProxyContext().ServerClassName + ".GetByCondition";
    boost::json::array params{boost::json::value(AClass->ClassName()), boost::json::value(ACondition)};
    QPointer<QWidget> guard = AGuard;
    proxy->Connection()->Post([method, params, guard, ADone, AClass](TRpcClient* c, std::exception_ptr f) {
        auto answer = std::make_shared<boost::json::value>();
        bool ok = false;
        try {
            if (!f) {
                *answer = c->Call(method, params);
                ok = true;
            }
        } catch (...) {
            // A lookup that fails finds nothing, as a missing key does.
        }
        // A queued call on the application object moves the rest onto the GUI thread, where the
        // guard and ADone may be touched.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, ADone, answer, ok, AClass] {
                if (!guard) return;
                TDataObjectArray found;
                if (ok) {
                    try {
                        // A reply that cannot be read as an object array also gives an empty
                        // result.
                        found = TMethodResult(*answer).AsObjectArray(AClass);
                    } catch (const std::exception&) {
                    }
                }
                ADone(std::move(found));
            },
            Qt::QueuedConnection);
    });
}

void ResolveKeys(TClientAdapter* AAdapter, const std::vector<QWidget*>& AControls, QWidget* AGuard) {
    if (!AAdapter) return;
    // One batch per class: the keys and the controls waiting for them.
    std::map<TDataObjectClass, std::vector<QPointer<QWidget>>> waiting;
    for (QWidget* w : AControls)
        if (auto* k = dynamic_cast<IKvKeyedControl*>(w); k && k->PendingClass()) waiting[k->PendingClass()].push_back(w);
    for (auto& [cls, controls] : waiting) {
        std::string keys;
        for (const auto& w : controls)
            keys += (keys.empty() ? "" : ",") + std::to_string(dynamic_cast<IKvKeyedControl*>(w.data())->PendingKey());
        FetchByCondition(AAdapter, cls, "Codigo in (" + keys + ")", AGuard,
                         [cls = cls, controls = controls](TDataObjectArray AFound) {
                             for (const auto& w : controls) {
                                 auto* k = w ? dynamic_cast<IKvKeyedControl*>(w.data()) : nullptr;
                                 if (!k || k->PendingClass() != cls) continue;   // gone, or given another value
                                 const TBaseDataObject* match = nullptr;
                                 for (const auto& o : AFound)
                                     if (o->Codigo().Value == k->PendingKey()) match = o.get();
                                 k->Resolve(match);
                             }
                         });
    }
}

} // namespace kv

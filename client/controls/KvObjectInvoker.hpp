#pragma once
// A link-like label holding one data object the user picks in a selection window, and the flat
// button that clears it. The invoker keeps its own copy of the object it shows. GUI thread only.
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <memory>

#include "controls/KvDataControl.hpp"

namespace kv {

class TKvForm;

class TKvObjectInvoker : public QLabel, public TKvDataControl, public IKvActiveControl, public IKvKeyedControl {
public:
    explicit TKvObjectInvoker(QWidget* AParent = nullptr);

    std::string DataClassName;   // qualified name of the object's class
    std::string ContainerName;   // registered name of the selection window
    bool ReadOnly = false;
    // Decides the selection instead of a window: the object by reference, the answer success.
    std::function<bool(TKvObjectInvoker*, std::unique_ptr<TBaseDataObject>&)> OnCustomEditor;
    // May refuse an object (it then becomes none).
    std::function<bool(TKvObjectInvoker*, const TBaseDataObject*)> OnValidateObject;
    std::function<void(TKvObjectInvoker*, TKvForm*)> OnCreateEditor;
    std::function<void(TKvObjectInvoker*)> OnInvokerChange;

    const TBaseDataObject* DataObject() const { return fObject.get(); }
    // Takes a copy of the object (none clears); nothing when it is the object already shown.
    void SetDataObject(const TBaseDataObject* AValue);
    // Opens the selection window; false when nothing was selected.
    bool DoInvoke();

    // The object's key when a key was written, else the object itself.
    TValue GetValue() const override;
    // Empty clears, an integer is a key fetched with the other keys of the window, an object is copied.
    void SetValue(const TValue& AValue) override;
    bool IsReadOnly() const override { return ReadOnly; }

    void SetActive(bool) override {}
    void SetAdapter(TClientAdapter* AAdapter) override { fAdapter = AAdapter; }
    void SetLocalAdapter(TClientAdapter* AAdapter) override { fLocalAdapter = AAdapter; }

    TDataObjectClass PendingClass() const override;
    int PendingKey() const override { return fPendingKey; }
    void Resolve(const TBaseDataObject* AObject) override;

protected:
    void mousePressEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void enterEvent(QEnterEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;

private:
    void DoChange();
    void UpdateLook(bool AHot);
    TClientAdapter* Adapter() const;
    std::unique_ptr<TBaseDataObject> fObject;
    bool fValueIsKey = false;
    int fPendingKey = -1;
    TClientAdapter* fAdapter = nullptr;
    TClientAdapter* fLocalAdapter = nullptr;
};

class TNullObjectInvoker : public QToolButton {
public:
    explicit TNullObjectInvoker(QWidget* AParent = nullptr);
    QPointer<TKvObjectInvoker> ObjectInvoker;
};

} // namespace kv

#pragma once
// A panel that binds the controls it holds to an object of its own (not owned: the object
// belongs to the form's object or to the caller) and can save that object itself. An empty
// PropertyName binds the panel to the form's own object. GUI thread only.
#include <QFrame>

#include "controls/KvDataControl.hpp"

namespace kv {

class TKvPanel : public QFrame,
                 public TKvDataControl,
                 public IKvActiveControl,
                 public IKvAdapterHolder,
                 public IKvChangeReceiver,
                 public IKvInvokerHost {
public:
    explicit TKvPanel(QWidget* AParent = nullptr);

    TBaseDataObject* DataObject() const { return fDataObject; }
    // Keeps the object and, for a present one, fills the panel's controls.
    void SetDataObject(TBaseDataObject* AValue);
    // The pick lists of the child combo boxes and radio groups for the object's properties.
    void FillControls();
    // Copies the controls below AControl (the panel itself when none) into the object. Without
    // an object: "<name>: DataObject nulo". A text refused by its property raises EInvalidInput
    // after the other controls were copied.
    virtual void WidgetValuesToDataObject(QWidget* AControl = nullptr);
    // Copies the controls and, when AUseAdapter, saves the object through the adapter.
    void ApplyUpdates(bool AUseAdapter);
    // Inserts a new object (key below 0; it takes the returned key) or updates it.
    void UpdateDataObject();
    void PopulateComponentsFromComponent(QWidget* AInvoker) override;

    bool Modified() const { return fModified; }
    void SetModified(bool AValue);
    std::function<void(TKvPanel*, TBaseDataObject*&)> OnBeforeInsert;
    std::function<void(TKvPanel*)> OnAfterUpdate;

    TValue GetValue() const override { return TValue::FromObject(fDataObject, "TBaseDataObject"); }
    void SetValue(const TValue& AValue) override;
    bool IsReadOnly() const override { return false; }

    void SetActive(bool AValue) override;
    void SetAdapter(TClientAdapter* AValue) override;
    void SetLocalAdapter(TClientAdapter* AValue) override;
    TClientAdapter* CurrentAdapter() const override { return fLocalAdapter ? fLocalAdapter : fAdapter; }
    void ControlChanged(QWidget* AControl) override;

private:
    void FillControl(QWidget* AControl, TBaseDataObject* AObject, const std::string& APath);
    void FillPickList(QWidget* AControl, const TRttiProperty* AProp);
    std::vector<QWidget*> BoundControls() const;
    TBaseDataObject* fDataObject = nullptr;
    TClientAdapter* fAdapter = nullptr;
    TClientAdapter* fLocalAdapter = nullptr;
    bool fModified = false;
    bool fFilling = false;
};

} // namespace kv

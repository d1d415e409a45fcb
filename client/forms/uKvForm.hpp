#pragma once
// The base of the module windows: a dialog that remembers its place in the settings file
// (TKvPersistentForm), and one that shows a data object through an adapter and hands both on to
// its data-aware controls (TKvForm). A changed form never closes without asking. Forms are made
// by registered name for editors and selection windows. GUI thread only.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "controls/KvDataControl.hpp"

namespace kv {

class TBalloonHint;
class TIniFile;

class TKvPersistentForm : public QDialog {
public:
    explicit TKvPersistentForm(QWidget* AParent = nullptr);
    // The settings section: the form's class name.
    virtual std::string ClassName() const { return "TKvPersistentForm"; }
    // Remembers the file; reads LEFT, TOP, WIDTH and HEIGHT (kept inside the available screen).
    virtual void load(TIniFile* AValue);
    virtual void store(TIniFile* AValue);
    TIniFile* IniFile() const { return fIniFile; }

protected:
    // A form without a stored place opens at its natural size, but never larger than the screen.
    void showEvent(QShowEvent* AEvent) override;

private:
    TIniFile* fIniFile = nullptr;
    bool fPlaced = false;
};

class TKvForm : public TKvPersistentForm,
                public IKvPersistentControl,
                public IKvActiveControl,
                public IKvAdapterHolder,
                public IKvChangeReceiver {
public:
    explicit TKvForm(QWidget* AParent = nullptr);
    ~TKvForm() override;
    std::string ClassName() const override { return "TKvForm"; }

    void load(TIniFile* AValue) override;
    void store(TIniFile* AValue) override;
    // IKvPersistentControl: the form's own settings.
    void Store(TIniFile& AIniFile) override { store(&AIniFile); }
    void Load(const TIniFile& AIniFile) override { load(const_cast<TIniFile*>(&AIniFile)); }

    bool IsActive() const { return fActive; }
    void SetActive(bool AValue) override;
    void SetAdapter(TClientAdapter* AValue) override;
    void SetLocalAdapter(TClientAdapter* AValue) override;
    TClientAdapter* GetAdapter() const { return fAdapter; }
    TClientAdapter* GetLocalAdapter() const { return fLocalAdapter; }
    TClientAdapter* CurrentAdapter() const override { return fLocalAdapter ? fLocalAdapter : fAdapter; }

    // The object shown; the form does not own it.
    TBaseDataObject* DataObject() const { return fDataObject; }
    void SetDataObject(TBaseDataObject* AValue);
    // The object shown, owned by the form from here on.
    void SetDataObject(std::unique_ptr<TBaseDataObject> AValue);
    // Hands the shown object to the caller when the form owns it; a copy otherwise; none without.
    std::unique_ptr<TBaseDataObject> TakeDataObject();

    bool readonly() const { return fReadOnly; }
    virtual void SetReadOnly(bool AValue) { fReadOnly = AValue; }
    bool SelectMode() const { return fSelectMode; }
    virtual void SetSelectMode(bool AValue) { fSelectMode = AValue; }
    bool UseAdapter() const { return fUseAdapter; }
    void SetUseAdapter(bool AValue) { fUseAdapter = AValue; }
    bool LocalMode() const { return fLocalMode; }
    void SetLocalMode(bool AValue) { fLocalMode = AValue; }
    bool LoadingDataObject() const { return fLoadingDataObject; }
    virtual void Locate(int) {}
    virtual void CheckPreConditions() {}

    TBalloonHint& BalloonHint();

    // Decides instead of the question when set: true lets the form close.
    std::function<bool(TKvForm*)> OnCloseQuery;

    void ControlChanged(QWidget*) override {}

    // Closing with anything but OK while changed asks "Deseja aplicar alterações?" (Yes applies
    // and closes with OK, No closes with Cancel, Cancel stays). A failed apply stays and shows why.
    void done(int AResult) override;

protected:
    virtual void DoSetDataObject(TBaseDataObject*) {}
    // Whether the shown object has changes not applied, and how they are applied.
    virtual bool HasChanges() const { return false; }
    virtual void ApplyChanges() {}
    // Shows a failure (the user's cancel stays silent).
    void ShowFailure(const std::exception_ptr& AFailure);
    void changeEvent(QEvent* AEvent) override;
    void moveEvent(QMoveEvent* AEvent) override;

    bool fModifiedDataObject = false;

private:
    bool fReadOnly = false;
    bool fActive = false;
    bool fUseAdapter = true;
    bool fSelectMode = false;
    bool fLocalMode = false;
    bool fLoadingDataObject = false;
    TClientAdapter* fAdapter = nullptr;
    TClientAdapter* fLocalAdapter = nullptr;
    TBaseDataObject* fDataObject = nullptr;
    std::unique_ptr<TBaseDataObject> fOwnedObject;
    TBalloonHint* fBalloonHint = nullptr;
};

// Puts AClient's controls first in the focus chain and ATail after them, and focuses the first
// of the controls: a form's own buttons are made before the controls its subclass adds.
void FocusClientFirst(QWidget* AClient, std::initializer_list<QWidget*> ATail);

// Forms by registered name: editors of child lists and selection windows of invokers. A name
// registered as a page frame (RegisterPaginaFrame) gives a new form holding that frame.
using TKvFormFactory = std::function<TKvForm*(QWidget* AOwner)>;
void RegisterKvForm(const std::string& AName, TKvFormFactory AFactory);
void UnregisterKvForm(const std::string& AName);
// None for a name not registered.
TKvForm* CreateKvForm(const std::string& AName, QWidget* AOwner);

} // namespace kv

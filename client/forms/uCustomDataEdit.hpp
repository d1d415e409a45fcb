#pragma once
// The generic editor of one data object: controls in pnlPrincipal bound to properties by name,
// a new object when none is given, pick lists from the server, and saving through the adapter
// (insert for a new object, update otherwise). "Ok", "Cancelar", "Aplicar", and the flat
// buttons "◄" (Ctrl+PgUp), "*" (Ctrl+Ins), "►" (Ctrl+PgDown) and "=" (copy, Ctrl+Shift+C).
// In select mode the editor only fills the object: its caller (a child list, an invoker)
// decides what becomes of it. GUI thread only.
#include "forms/uKvForm.hpp"

class QPushButton;
class QToolButton;

namespace kv {

class TCustomDataEdit : public TKvForm, public IKvInvokerHost {
public:
    explicit TCustomDataEdit(QWidget* AParent = nullptr);
    std::string ClassName() const override { return "TCustomDataEdit"; }

    // The qualified name of the class edited ("ClassesGeral.TEstado"); subclasses name it.
    virtual std::string DataClassName() const { return {}; }
    // "Não há classe associada ao editor" without a name, "Classe não encontrada:<name>" when
    // the class is not loaded.
    TDataObjectClass getDataObjectClass() const;
    // A new object of the class, every TForeignKey property -1; none for a class without constructor.
    static std::unique_ptr<TBaseDataObject> CreateObj(TDataObjectClass AClass);
    // Opens the registered form of that name modally and returns the object selected there.
    std::unique_ptr<TBaseDataObject> createKvForm(const std::string& AFormName);

    QWidget* pnlPrincipal() const { return fPrincipal; }
    QPushButton* OkButton() const { return fOk; }
    QPushButton* CancelButton() const { return fCancel; }
    QPushButton* AplicarButton() const { return fAplicar; }
    QToolButton* PriorButton() const { return fPrior; }
    QToolButton* NewButton() const { return fNewBtn; }
    QToolButton* NextButton() const { return fNext; }
    QToolButton* CopyButton() const { return fCopy; }

    bool Loading() const { return fLoading; }
    bool Modified() const { return fModified; }
    bool IsNew() const { return fNew; }
    virtual void setModified(bool AValue);

    // Shows the form's object (a new one when there is none): Start. False: frees an owned object.
    void SetActive(bool AValue) override;
    void Start();

    std::function<void(TCustomDataEdit*, TBaseDataObject&)> OnBeforeInsert;
    std::function<void(TCustomDataEdit*)> OnAfterUpdate, OnChange, OnNext, OnNew, OnPrevious;

    virtual void OnChangeCtrl(QWidget* ASender);
    virtual void populateWidgets();
    // Controls with a single property name into the object. A text a property refuses is marked
    // at its control and the save stops with nothing sent.
    virtual void populateDataObject();
    virtual void MarkError(const QString& AText, QWidget* AControl);
    virtual void UnMarkError();
    virtual void Aplicar();
    virtual void Finalizar();
    void Copiar();
    void PopulateComponentsFromComponent(QWidget* AInvoker) override;
    void ControlChanged(QWidget* AControl) override { OnChangeCtrl(AControl); }

protected:
    virtual void init();
    virtual void Validate() {}
    virtual void ValidateDataObject() {}
    virtual void UpdateDataObject();
    bool HasChanges() const override { return fModified; }
    void ApplyChanges() override { Aplicar(); }
    void showEvent(QShowEvent* AEvent) override;

private:
    void ControlsPopulate();
    void FillControl(QWidget* AControl, TObject* AObject, const std::string& APath);
    // The user's answer to applying changes before moving on; false: stay.
    bool ConfirmLeave();
    void Navigate(const std::function<void(TCustomDataEdit*)>& AEvent, bool ARestart);
    std::vector<QWidget*> BoundControls() const;

    QWidget* fPrincipal;
    QPushButton* fOk;
    QPushButton* fCancel;
    QPushButton* fAplicar;
    QToolButton* fPrior;
    QToolButton* fNewBtn;
    QToolButton* fNext;
    QToolButton* fCopy;
    bool fNew = false;
    bool fLoading = false;
    bool fModified = false;
    bool fFocusSet = false;
};

} // namespace kv

#pragma once
// A dialog for one data object: "Gravar e sair" (enabled by a change), "Sair", the navigator
// (Ctrl+A first, Ctrl+S previous, Ctrl+D next, Ctrl+F last, Ctrl+N new, F3 search) and the
// record information. Subclasses put their controls in ClientArea() and store in Apply.
#include "forms/uKvForm.hpp"

class QAction;
class QPushButton;
class QToolBar;
class QToolButton;

namespace kv {

class TKvComboBox;

class TKvDataObjectForm : public TKvForm {
public:
    explicit TKvDataObjectForm(QWidget* AParent = nullptr);
    std::string ClassName() const override { return "TKvDataObjectForm"; }

    // Asked by the navigator: the object to show for the button (none or the object shown: stay).
    using TButtonClickEvent =
        std::function<std::unique_ptr<TBaseDataObject>(TKvDataObjectForm*, TButtonNavigator, const TBaseDataObject*)>;
    void SetOnButtonClick(TButtonClickEvent AValue);
    std::function<void(TKvDataObjectForm*)> OnBeforeApply, OnAfterApply;

    QWidget* ClientArea() const { return fClient; }
    QPushButton* GravarButton() const { return fGravar; }
    QPushButton* SairButton() const { return fSair; }
    QAction* Action(TButtonNavigator AButton) const { return fActions[AButton]; }

    bool Modified() const { return fModifiedDataObject; }
    void SetModified(bool AFlag);
    void DoApply();
    void OnButtonNavigatorClick(TButtonNavigator AButton);
    void ShowRecordInfo();
    // "<Não atribuído>" (key -1) and then the GetStrList pick list of AClass.
    void FillStringsComboBox(TKvComboBox* ACombo, TDataObjectClass AClass);

    void ControlChanged(QWidget* AControl) override;

protected:
    // Stores the object shown.
    virtual void Apply() = 0;
    bool HasChanges() const override { return fModifiedDataObject; }
    void ApplyChanges() override { DoApply(); }
    void showEvent(QShowEvent* AEvent) override;

private:
    void GravarESair();
    QWidget* fClient;
    QPushButton* fSair;
    QPushButton* fGravar;
    QToolBar* fNavig;
    QAction* fActions[TnSearch + 1] = {};
    TButtonClickEvent fOnButtonClick;
    bool fFocusSet = false;
};

} // namespace kv

/*
 * Implements a label that holds one data object, which the user picks either through a custom
 * editor callback or through a registered selection form run as a modal dialog. Left click, Space
 * and F4 run DoInvoke inside RunGuarded. A pick passes through SetDataObject, which keeps a
 * private clone and then notifies the invoker host, the change receiver and OnInvokerChange, in
 * that order. An integer written through SetValue is kept as a pending key, which the window's key
 * fetch reads through PendingClass and PendingKey and answers with Resolve. The clear button
 * resets its linked invoker through SetDataObject(nullptr), so a clear also notifies.
 */
#include "controls/KvObjectInvoker.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

#include "dataobjects/DataObjectInfo.hpp"
#include "forms/uKvForm.hpp"

namespace kv {

TKvObjectInvoker::TKvObjectInvoker(QWidget* AParent) : QLabel(AParent), TKvDataControl(this) {
    setFocusPolicy(Qt::StrongFocus);
    UpdateLook(false);
}

void TKvObjectInvoker::UpdateLook(bool AHot) {
    QPalette p = palette();
    QColor link = palette().color(QPalette::Link);
    // A disabled label uses the disabled text colour, a hovered one the highlight colour, and any
    // other the link colour. Only an enabled label is underlined.
    p.setColor(QPalette::WindowText, !isEnabled() ? palette().color(QPalette::Disabled, QPalette::WindowText)
                                     : AHot       ? palette().color(QPalette::Highlight)
                                                  : link);
    setPalette(p);
    QFont f = font();
    f.setUnderline(isEnabled());
    setFont(f);
    setFrameShape(AHot ? QFrame::Box : QFrame::NoFrame);
    setCursor(AHot ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TKvObjectInvoker::enterEvent(QEnterEvent* AEvent) {
    if (isEnabled()) UpdateLook(true);
    QLabel::enterEvent(AEvent);
}

void TKvObjectInvoker::leaveEvent(QEvent* AEvent) {
    UpdateLook(false);
    QLabel::leaveEvent(AEvent);
}

void TKvObjectInvoker::changeEvent(QEvent* AEvent) {
    QLabel::changeEvent(AEvent);
    // When the enabled state changes, the look drops back to the non-hover form, so a label
    // disabled while hovered does not keep its highlight.
    if (AEvent->type() == QEvent::EnabledChange) UpdateLook(false);
}

void TKvObjectInvoker::mousePressEvent(QMouseEvent* AEvent) {
    if (AEvent->button() == Qt::LeftButton) RunGuarded(this, [this] { DoInvoke(); });
    QLabel::mousePressEvent(AEvent);
}

void TKvObjectInvoker::keyPressEvent(QKeyEvent* AEvent) {
    // Space and F4 are used here and are not passed on to QLabel.
    if (AEvent->key() == Qt::Key_Space || AEvent->key() == Qt::Key_F4) return RunGuarded(this, [this] { DoInvoke(); });
    QLabel::keyPressEvent(AEvent);
}

TClientAdapter* TKvObjectInvoker::Adapter() const {
    // Order of preference: the local adapter, then the assigned one, then whatever AdapterOf finds
    // from the widget.
    if (fLocalAdapter) return fLocalAdapter;
    if (fAdapter) return fAdapter;
    return AdapterOf(const_cast<TKvObjectInvoker*>(this));
}

bool TKvObjectInvoker::DoInvoke() {
    // This check comes before the class check, so an invoker with no way to choose quietly does
    // nothing. The ReadOnly check comes after it, so a missing class throws even when the invoker
    // is read-only.
    if (ContainerName.empty() && !OnCustomEditor) return false;
    if (DataClassName.empty()) throw Exception(objectName().toStdString() + ": Não há classe para este componente");
    if (ReadOnly) return false;
    // Starts from a copy of the current object, so a custom editor can see it and change it by
    // reference.
    std::unique_ptr<TBaseDataObject> chosen =
        fObject ? TDataObjectInfo::CloneObject(fObject.get(), false) : std::unique_ptr<TBaseDataObject>();
    bool ok = false;
    if (OnCustomEditor) {
        ok = OnCustomEditor(this, chosen);
    } else {
        std::unique_ptr<TKvForm> form(CreateKvForm(ContainerName, this));
        if (!form) throw Exception("Tipo não reconhecido: " + ContainerName);
        form->SetSelectMode(true);
        form->OnCloseQuery = [](TKvForm* F) { return true; };
        if (OnCreateEditor) OnCreateEditor(this, form.get());
        form->SetLocalAdapter(fLocalAdapter);
        form->SetAdapter(Adapter());
        form->SetActive(true);
        auto* owner = dynamic_cast<TKvForm*>(window());
        if (owner) form->load(owner->IniFile());
        if (fObject) {
            // The form gets its own copy and is positioned on the current object's key.
            form->SetDataObject(TDataObjectInfo::CloneObject(fObject.get(), false));
            form->Locate(fObject->Codigo().Value);
        }
        ok = form->exec() == QDialog::Accepted;
        if (ok) chosen = form->TakeDataObject();
        if (owner) form->store(owner->IniFile());
        // An accepted dialog that hands back no object is an error rather than a clear.
        if (ok && !chosen) throw Exception("Selecione um item");
    }
    if (!ok) return false;
    // SetDataObject takes its own clone, and chosen is freed on return.
    SetDataObject(chosen.get());
    return true;
}

void TKvObjectInvoker::SetDataObject(const TBaseDataObject* AValue) {
    // The pending key is dropped even when the same object is passed again.
    fPendingKey = -1;
    if (AValue == fObject.get()) return;
    // An object the validator refuses is treated as none, and the invoker is cleared and notifies.
    if (AValue && OnValidateObject && !OnValidateObject(this, AValue)) AValue = nullptr;
    fObject = AValue ? TDataObjectInfo::CloneObject(AValue, false) : nullptr;
    DoChange();
}

void TKvObjectInvoker::DoChange() {
    try {
        if (auto* h = InvokerHostOf(this)) h->PopulateComponentsFromComponent(this);
        if (auto* r = ChangeReceiverOf(this)) r->ControlChanged(this);
        if (OnInvokerChange) OnInvokerChange(this);
    } catch (const std::exception&) {
        // A refresh below the invoker never stops the choice.
    }
}

TValue TKvObjectInvoker::GetValue() const {
    // In key mode this gives the pending key while it is unfetched, then the fetched object's
    // Codigo, and -1 when there is neither.
    if (fValueIsKey) return TValue::FromInteger(fPendingKey >= 0 ? fPendingKey : fObject ? fObject->Codigo().Value : -1);
    return TValue::FromObject(fObject.get(), "TBaseDataObject");
}

// Unlike SetDataObject, this sends no change notice.
void TKvObjectInvoker::SetValue(const TValue& AValue) {
    fPendingKey = -1;
    fValueIsKey = false;
    if (AValue.IsEmpty()) {
        fObject.reset();
        return;
    }
    if (AValue.Kind() == TTypeKind::tkInteger || AValue.Kind() == TTypeKind::tkInt64) {
        if (DataClassName.empty()) throw Exception("Propriedade DataClassName está vazia");
        fValueIsKey = true;
        fObject.reset();
        fPendingKey = AValue.AsInteger();
        return;
    }
    // Anything that is not a TBaseDataObject leaves the invoker empty.
    auto* obj = dynamic_cast<const TBaseDataObject*>(AValue.AsObject());
    fObject = obj ? TDataObjectInfo::CloneObject(obj, false) : nullptr;
}

TDataObjectClass TKvObjectInvoker::PendingClass() const {
    // Null when no key is waiting, so the key fetch passes over this control.
    return fPendingKey >= 0 ? FindRegisteredClass(DataClassName) : nullptr;
}

// fValueIsKey stays set, so GetValue keeps answering with the fetched object's key. Only the host
// repopulates; no change notice is sent.
void TKvObjectInvoker::Resolve(const TBaseDataObject* AObject) {
    fPendingKey = -1;
    fObject = AObject ? TDataObjectInfo::CloneObject(AObject, false) : nullptr;
    if (auto* h = InvokerHostOf(this)) h->PopulateComponentsFromComponent(this);
}

TNullObjectInvoker::TNullObjectInvoker(QWidget* AParent) : QToolButton(AParent) {
    setAutoRaise(true);
    setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    setToolTip(QStringLiteral("Limpar"));
    connect(this, &QToolButton::clicked, this, [this] {
        if (ObjectInvoker) ObjectInvoker->SetDataObject(nullptr);
    });
}

} // namespace kv

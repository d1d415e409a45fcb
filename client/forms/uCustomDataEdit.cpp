/*
 * Implements a modal editor of one data object. SetActive(true) runs Start, which creates a new
 * object with key -1 when none is set, fills the pick lists, and then fills every bound control
 * from its property path. fLoading is held while loading and filling, so those writes do not count
 * as edits; otherwise OnChangeCtrl marks the form modified, which enables Aplicar. Aplicar copies
 * the panels and controls into the object, marks refused input at its control, runs the
 * before-insert handler and the validation hooks, and outside select mode inserts or updates
 * through the adapter. Ok, Ctrl+Enter, ConfirmLeave and the navigation buttons all go through
 * Aplicar, and loading another record is left to the OnPrevious, OnNext and OnNew handlers.
 */
#include "forms/uCustomDataEdit.hpp"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/BalloonHint.hpp"
#include "controls/DataBinding.hpp"
#include "controls/KvChoiceControls.hpp"
#include "controls/KvContainerList.hpp"
#include "controls/KvEdits.hpp"
#include "controls/KvPanel.hpp"
#include "dataobjects/DataObjectInfo.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A flat button whose text lights up under the mouse.
QToolButton* FlatButton(QWidget* AParent, const QString& AText, const QString& AHint, const QKeySequence& AKey) {
    auto* b = new QToolButton(AParent);
    b->setText(AText);
    b->setAutoRaise(true);
    // The tooltip ends with the key as the platform writes it.
    b->setToolTip(AHint + " (" + AKey.toString(QKeySequence::NativeText) + ")");
    b->setShortcut(AKey);
    b->setMinimumWidth(28);
    return b;
}

// Holds pnlPrincipal: the editor can be made smaller than its fields on a small screen (the
// buttons stay in view and the fields scroll), yet asks for their whole size.
class TFieldsArea final : public QScrollArea {
public:
    explicit TFieldsArea(QWidget* AParent) : QScrollArea(AParent) {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        // No focus for the area itself, so Tab moves between the fields and not onto their
        // container.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override {
        // The content's hint, grown to at least its minimum, so the dialog opens large enough that
        // the fields need no scrolling.
        QSize s = widget() ? widget()->sizeHint().expandedTo(widget()->minimumSizeHint()) : QSize();
        return s + QSize(2 * frameWidth(), 2 * frameWidth());
    }
};

} // namespace

TCustomDataEdit::TCustomDataEdit(QWidget* AParent)
    : TKvForm(AParent), fPrincipal(new QWidget(this)), fOk(new QPushButton(QStringLiteral("Ok"), this)),
      fCancel(new QPushButton(QStringLiteral("Cancelar"), this)), fAplicar(new QPushButton(QStringLiteral("A&plicar"), this)),
      fPrior(FlatButton(this, QStringLiteral("◄"), QStringLiteral("Registro anterior"), QKeySequence(Qt::CTRL | Qt::Key_PageUp))),
      fNewBtn(FlatButton(this, QStringLiteral("*"), QStringLiteral("Novo registro"), QKeySequence(Qt::CTRL | Qt::Key_Insert))),
      fNext(FlatButton(this, QStringLiteral("►"), QStringLiteral("Próximo registro"), QKeySequence(Qt::CTRL | Qt::Key_PageDown))),
      fCopy(FlatButton(this, QStringLiteral("="), QStringLiteral("Copiar para um novo registro"),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C))) {
    resize(515, 333);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    fPrincipal->setObjectName(QStringLiteral("pnlPrincipal"));
    fOk->setDefault(true);
    // Only setModified enables this button, once something has changed.
    fAplicar->setEnabled(false);
    // setModified shows this button again only for an unmodified object that is already saved.
    fCopy->hide();
    connect(fOk, &QPushButton::clicked, this, &TCustomDataEdit::Finalizar);
    connect(fCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A failed Aplicar is shown, and the dialog stays open.
    connect(fAplicar, &QPushButton::clicked, this, [this] {
        try {
            Aplicar();
        } catch (...) {
            ShowFailure(std::current_exception());
        }
    });
    connect(fCopy, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { Copiar(); }); });
    connect(fPrior, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { Navigate(OnPrevious, false); }); });
    connect(fNext, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { Navigate(OnNext, false); }); });
    connect(fNewBtn, &QToolButton::clicked, this, [this] { RunGuarded(this, [this] { Navigate(OnNew, true); }); });
    // Ok and Cancelar answer to Enter and Escape: their letters stay free for the fields' labels.
    fOk->setToolTip(QStringLiteral("Gravar e fechar (Enter, Ctrl+Enter)"));
    fCancel->setToolTip(QStringLiteral("Fechar (Esc)"));
    // Ctrl+Enter saves and closes from any control, also from a memo that takes Enter itself.
    auto* okKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(okKey, &QShortcut::activated, this, &TCustomDataEdit::Finalizar);
    auto* bottom = new QHBoxLayout;
    for (QToolButton* b : {fPrior, fNewBtn, fNext, fCopy}) bottom->addWidget(b);
    bottom->addStretch(1);
    bottom->addWidget(fOk);
    bottom->addWidget(fCancel);
    bottom->addWidget(fAplicar);
    auto* fields = new TFieldsArea(this);
    fields->setWidget(fPrincipal);
    auto* l = new QVBoxLayout(this);
    l->addWidget(fields, 1);
    l->addLayout(bottom);
}

void TCustomDataEdit::showEvent(QShowEvent* AEvent) {
    TKvForm::showEvent(AEvent);
    // Moving and starting anew are the caller's: without its handler a button does nothing.
    fPrior->setEnabled(bool(OnPrevious));
    fNext->setEnabled(bool(OnNext));
    fNewBtn->setEnabled(bool(OnNew));
    // Focus is placed only on the first show; later shows keep the user's focus.
    if (fFocusSet) return;
    fFocusSet = true;
    FocusClientFirst(fPrincipal, {fOk, fCancel, fAplicar, fPrior, fNewBtn, fNext, fCopy});
}

// For example, a subclass naming "ClassesGeral.TEstado" gets that registered class. An empty name
// or an unregistered class throws.
TDataObjectClass TCustomDataEdit::getDataObjectClass() const {
    std::string name = DataClassName();
    if (name.empty()) throw Exception("Não há classe associada ao editor");
    TDataObjectClass cls = FindRegisteredClass(name);
    if (!cls) throw Exception("Classe não encontrada:" + name);
    return cls;
}

std::unique_ptr<TBaseDataObject> TCustomDataEdit::CreateObj(TDataObjectClass AClass) {
    // A null class, or one that cannot be created, gives null, which init passes on as a null
    // object.
    if (!AClass || !AClass->CanCreate()) return nullptr;
    auto obj = NewDataObject(*AClass);
    for (const TRttiProperty* p : AClass->GetProperties())
        if (p->TypeName() == "TForeignKey" && p->IsWritable())
            p->SetValue(obj.get(), TValue::FromOrdinal(TTypeKind::tkInteger, "TForeignKey", -1));
    return obj;
}

std::unique_ptr<TBaseDataObject> TCustomDataEdit::createKvForm(const std::string& AFormName) {
    std::unique_ptr<TKvForm> form(CreateKvForm(AFormName, this));
    if (!form) throw Exception("Tipo não reconhecido: " + AFormName);
    form->SetAdapter(GetAdapter());
    form->load(IniFile());
    form->SetActive(true);
    form->exec();
    // The chosen object is taken before the form's settings are stored and before the form is
    // destroyed at return.
    auto chosen = form->TakeDataObject();
    form->store(IniFile());
    return chosen;
}

std::vector<QWidget*> TCustomDataEdit::BoundControls() const {
    std::vector<QWidget*> out;
    for (QWidget* w : OwnedWidgets(const_cast<TCustomDataEdit*>(this), false))
        if (dynamic_cast<IKvPassiveControl*>(w) && !IsOnDataPanel(w, const_cast<TCustomDataEdit*>(this))) out.push_back(w);
    return out;
}

void TCustomDataEdit::SetActive(bool AValue) {
    TKvForm::SetActive(AValue);
    if (AValue)
        Start();
    else
        SetDataObject(nullptr);   // frees the object the form owns; a caller's object stays the caller's
}

void TCustomDataEdit::Start() {
    fModified = false;
    fLoading = true;
    // The destructor runs on every exit from Start, including an exception. It must clear fLoading
    // first, because setModified does nothing while fLoading is set.
    struct TEnd {
        TCustomDataEdit& F;
        ~TEnd() {
            F.fLoading = false;
            F.setModified(false);
        }
    } end{*this};
    // Decided before init, so a form given an object edits that object and does not create one.
    fNew = DataObject() == nullptr;
    init();
    populateWidgets();
}

void TCustomDataEdit::init() {
    if (fNew) {
        auto obj = CreateObj(getDataObjectClass());
        // Key -1 makes UpdateDataObject insert this object instead of updating it.
        if (obj) obj->SetCodigo(-1);
        SetDataObject(std::move(obj));
    }
    ControlsPopulate();
}

void TCustomDataEdit::ControlsPopulate() {
    // Without an object, the class comes from DataClassName and may throw.
    TDataObjectClass cls = DataObject() ? DataObject()->ClassType() : getDataObjectClass();
    try {
        for (QWidget* w : BoundControls()) {
            if (auto* radio = dynamic_cast<TKvRadioGroup*>(w)) {
                const TRttiProperty* p = TDataObjectInfo::GetPropertyFor(cls, radio->PropertyName);
                if (p && p->Kind() == TTypeKind::tkEnumeration) radio->SetItems(EnumPickItems(p->TypeName()));
            } else if (auto* combo = dynamic_cast<TKvComboBox*>(w)) {
                const TRttiProperty* p = TDataObjectInfo::GetPropertyFor(cls, combo->PropertyName);
                // This throw ends the loop, and the catch below swallows it: the controls after
                // this combo get no lists. A radio group without a property is just skipped.
                if (!p) throw Exception("1 - Propriedade inválida: " + combo->PropertyName);
                if (p->Kind() == TTypeKind::tkEnumeration)
                    combo->SetItems(EnumPickItems(p->TypeName()));
                else if (combo->DataClass)
                    combo->FillFromServer(CurrentAdapter());
            }
        }
    } catch (const std::exception&) {
        // The lists filled so far stay; a form opens even when a pick list cannot be had.
    }
}

void TCustomDataEdit::FillControl(QWidget* AControl, TObject* AObject, const std::string& APath) {
    auto* passive = dynamic_cast<IKvPassiveControl*>(AControl);
    try {
        // The adapter is set before the object, so the nested panel's fill can already use it for
        // its pick lists.
        if (auto* panel = dynamic_cast<TKvPanel*>(AControl); panel && APath.empty()) {
            panel->SetAdapter(CurrentAdapter());
            return panel->SetDataObject(dynamic_cast<TBaseDataObject*>(AObject));
        }
        if (dynamic_cast<TKvContainerList*>(AControl)) EnsureList(AObject, APath);
        // A null object empties the control.
        passive->SetValue(AObject ? ReadPath(AObject, APath) : TValue());
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QStringLiteral("Erro"),
                              Q("Erro ao obter valor para a propriedade \"" + APath + "\" no componente \"" +
                                AControl->objectName().toStdString() + "\"\n" + e.what()));
    }
}

void TCustomDataEdit::populateWidgets() {
    std::vector<QWidget*> controls = BoundControls();
    for (QWidget* w : controls) FillControl(w, DataObject(), dynamic_cast<IKvPassiveControl*>(w)->GetObjPropertyName());
    // Runs once every control holds its value.
    ResolveKeys(CurrentAdapter(), controls, this);
}

void TCustomDataEdit::PopulateComponentsFromComponent(QWidget* AInvoker) {
    auto* invoker = dynamic_cast<IKvPassiveControl*>(AInvoker);
    if (!invoker) return;
    std::string name = LowerCase(invoker->GetObjPropertyName());
    TObject* source = invoker->GetValue().Kind() == TTypeKind::tkClass ? invoker->GetValue().AsObject() : nullptr;
    // The saved flag is restored at the end, so a call made during Start leaves fLoading set. In
    // between, the filling does not count as an edit.
    bool loading = fLoading;
    fLoading = true;
    for (QWidget* w : BoundControls()) {
        if (w == AInvoker) continue;
        std::string path = dynamic_cast<IKvPassiveControl*>(w)->GetObjPropertyName();
        // The name is searched anywhere in the path, not only at its start. For example, invoker
        // "Cliente" and path "Pedido.Cliente.Nome" give at = 7, so rest = substr(15) = "Nome".
        std::size_t at = LowerCase(path).find(name + ".");
        if (at == std::string::npos) continue;
        std::string rest = path.substr(at + name.size() + 1);
        if (source)
            FillControl(w, source, rest);
        else
            dynamic_cast<IKvPassiveControl*>(w)->SetValue({});
    }
    fLoading = loading;
}

void TCustomDataEdit::OnChangeCtrl(QWidget* ASender) {
    if (fLoading) return;
    setModified(true);
    if (OnChange) OnChange(this);
}

void TCustomDataEdit::setModified(bool AValue) {
    // Ignored while loading, so filling never enables Aplicar.
    if (fLoading) return;
    fModified = AValue;
    fAplicar->setEnabled(AValue);
    // Copy is offered only for an unmodified object that is already saved (key 0 or above).
    fCopy->setVisible(!AValue && DataObject() && DataObject()->Codigo().Value >= 0);
}

void TCustomDataEdit::MarkError(const QString& AText, QWidget* AControl) {
    BalloonHint().ShowAt(AControl, QStringLiteral("Erro"), AText);
}

void TCustomDataEdit::UnMarkError() {
    // The hint stays up while a record loads.
    if (!fLoading) BalloonHint().hide();
}

void TCustomDataEdit::populateDataObject() {
    TBaseDataObject* obj = DataObject();
    if (!obj) return;
    std::optional<EInvalidInput> refused;
    std::string failure;
    for (QWidget* w : BoundControls()) {
        auto* passive = dynamic_cast<IKvPassiveControl*>(w);
        std::string path = passive->GetObjPropertyName();
        // Panels are copied by Aplicar, and dotted paths reach into related objects, so only
        // direct, writable, bound properties are stored here.
        if (dynamic_cast<TKvPanel*>(w) || passive->IsReadOnly() || path.empty() || path.find('.') != std::string::npos) continue;
        try {
            StoreValue(obj, path, passive->GetValue(), w);
        } catch (const EInvalidInput& e) {
            // Only the first failure of each kind is kept, and a refusal is thrown before any
            // other failure.
            if (!refused) refused = e;
        } catch (const std::exception& e) {
            if (failure.empty()) failure = "Valor inválido para a propriedade: " + path + "\n" + e.what();
        }
    }
    if (refused) throw *refused;
    if (!failure.empty()) throw Exception(failure);
}

void TCustomDataEdit::UpdateDataObject() {
    TClientAdapter* adapter = CurrentAdapter();
    TBaseDataObject* obj = DataObject();
    if (!adapter || !obj) return;
    if (obj->Codigo().Value < 0)
        obj->SetCodigo(adapter->Insert(obj));
    else
        adapter->Update(obj);
    if (OnAfterUpdate) OnAfterUpdate(this);
}

void TCustomDataEdit::Aplicar() {
    try {
        for (QWidget* w : OwnedWidgets(this, false)) {
            auto* panel = dynamic_cast<TKvPanel*>(w);
            // Panels that IsOnDataPanel reports are left to their own panel.
            if (!panel || IsOnDataPanel(w, this)) continue;
            // A panel bound into the form's object only copies; a panel of its own object saves it.
            if (panel->DataObject() == DataObject() || !panel->PropertyName.empty())
                panel->WidgetValuesToDataObject();
            else
                panel->ApplyUpdates(true);
        }
        populateDataObject();
    } catch (const EInvalidInput& e) {
        MarkError(Q(e.what()), e.Control);
        if (e.Control) e.Control->setFocus();
        // The control has been marked, and EAbort stops the save before anything is sent.
        throw EAbort(e.what());
    } catch (const TBalloonException& e) {
        MarkError(Q(e.what()), e.Control);
        throw EAbort(e.what());
    }
    // If the handler or a validation hook throws, Modified stays true and nothing is saved.
    if (OnBeforeInsert && DataObject()) OnBeforeInsert(this, *DataObject());
    Validate();
    ValidateDataObject();
    // In select mode the object is only filled, and the caller decides what happens to it.
    if (!SelectMode()) UpdateDataObject();
    setModified(false);
    fNew = false;
}

void TCustomDataEdit::Finalizar() {
    // With no change, the form closes as Rejected and nothing is saved.
    if (!fModified) return done(QDialog::Rejected);
    try {
        Aplicar();
    } catch (...) {
        // A failed save keeps the dialog open.
        return ShowFailure(std::current_exception());
    }
    done(QDialog::Accepted);
}

void TCustomDataEdit::Copiar() {
    // Only an unmodified object is copied, so the copy never carries unsaved edits.
    if (!DataObject() || fModified) return;
    // A copy with new keys, children included: saving it inserts a new record and leaves the
    // original and its children as they are.
    auto copy = TDataObjectInfo::CloneObject(DataObject(), true);
    copy->SetCodigo(-1);
    // fLoading is held so the filling does not mark the form. It is cleared before
    // setModified(true), so Aplicar becomes enabled and Copy is hidden.
    fLoading = true;
    SetDataObject(std::move(copy));
    populateWidgets();
    fLoading = false;
    fNew = true;
    setModified(true);
    if (OnNew) OnNew(this);
}

bool TCustomDataEdit::ConfirmLeave() {
    if (!fModified) return true;
    auto answer = QMessageBox::question(this, QStringLiteral("Confirmação"), QStringLiteral("Deseja Aplicar alterações?"),
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Cancel keeps the record. No moves on without saving. Yes saves first, and a failed save
    // keeps the record.
    if (answer == QMessageBox::Cancel) return false;
    if (answer == QMessageBox::Yes) {
        try {
            Aplicar();
        } catch (...) {
            ShowFailure(std::current_exception());
            return false;
        }
    }
    return true;
}

void TCustomDataEdit::Navigate(const std::function<void(TCustomDataEdit*)>& AEvent, bool ARestart) {
    if (!AEvent || !ConfirmLeave()) return;
    if (ARestart) {
        // The current object is dropped so that Start creates a new one before the handler runs.
        SetDataObject(nullptr);
        Start();
    }
    AEvent(this);
}

} // namespace kv

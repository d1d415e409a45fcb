/*
 * Builds the editing dialog around one data object: a client area that subclasses fill, and a
 * bottom row with record info, a hidden navigator toolbar, Gravar and Sair. A control change sets
 * the modified flag, which enables Gravar; Gravar runs DoApply (before-hook, Apply, after-hook)
 * and accepts. A navigator button asks the callback for another object, offers to apply pending
 * changes, swaps the object and then sends TnRefresh to the callback. Navigation stays disabled
 * and hidden until a callback is set.
 */
#include "forms/uKvDataObjectForm.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/KvChoiceControls.hpp"
#include "forms/uInfoRegForm.hpp"

namespace kv {

TKvDataObjectForm::TKvDataObjectForm(QWidget* AParent)
    : TKvForm(AParent), fClient(new QWidget(this)), fSair(new QPushButton(QStringLiteral("&Sair"), this)),
      fGravar(new QPushButton(QStringLiteral("&Gravar e sair"), this)), fNavig(new QToolBar(this)) {
    resize(781, 292);
    struct TNav {
        TButtonNavigator Button;
        const char* Caption;
        const char* Hint;
        QKeySequence Key;
        QStyle::StandardPixmap Icon;
    };
    // Each entry becomes a window-wide shortcut action, disabled until a callback exists; search
    // is reachable by F3 only, not on the toolbar. fActions is indexed by the button value, so the
    // TnRefresh slot stays null.
    for (auto n : {TNav{TnFirst, "Primeiro", "Vai para o Primeiro registro", QKeySequence(Qt::CTRL | Qt::Key_A), QStyle::SP_MediaSkipBackward},
                   TNav{TnPrior, "Anterior", "Vai para o registro anterior", QKeySequence(Qt::CTRL | Qt::Key_S), QStyle::SP_MediaSeekBackward},
                   TNav{TnNext, "Próximo", "Vai para o próximo registro", QKeySequence(Qt::CTRL | Qt::Key_D), QStyle::SP_MediaSeekForward},
                   TNav{TnLast, "Último", "Vai para último registro", QKeySequence(Qt::CTRL | Qt::Key_F), QStyle::SP_MediaSkipForward},
                   TNav{TnNew, "Novo", "Novo registro", QKeySequence(Qt::CTRL | Qt::Key_N), QStyle::SP_FileIcon},
                   TNav{TnSearch, "Pesquisar", "Procurar registro", QKeySequence(Qt::Key_F3), QStyle::SP_FileDialogContentsView}}) {
        auto* a = new QAction(style()->standardIcon(n.Icon), QString::fromUtf8(n.Caption), this);
        a->setToolTip(QString::fromUtf8(n.Hint) + " (" + n.Key.toString(QKeySequence::NativeText) + ")");
        a->setShortcut(n.Key);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setEnabled(false);
        addAction(a);
        if (n.Button != TnSearch) fNavig->addAction(a);
        connect(a, &QAction::triggered, this, [this, b = n.Button] { OnButtonNavigatorClick(b); });
        fActions[n.Button] = a;
    }
    fNavig->hide();
    auto* info = new QToolButton(this);
    info->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    info->setToolTip(QStringLiteral("Informações sobre o registro"));
    info->setAutoRaise(true);
    connect(info, &QToolButton::clicked, this, &TKvDataObjectForm::ShowRecordInfo);
    // Gravar is the default button but starts disabled, so Enter does nothing until something
    // changes.
    fGravar->setDefault(true);
    fGravar->setEnabled(false);
    connect(fGravar, &QPushButton::clicked, this, &TKvDataObjectForm::GravarESair);
    connect(fSair, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(info);
    bottom->addWidget(fNavig);
    bottom->addStretch(1);
    bottom->addWidget(fGravar);
    bottom->addWidget(fSair);
    auto* l = new QVBoxLayout(this);
    l->addWidget(fClient, 1);
    l->addLayout(bottom);
}

void TKvDataObjectForm::showEvent(QShowEvent* AEvent) {
    TKvForm::showEvent(AEvent);
    // Focus order is fixed once, on the first show, after the subclass constructors have added
    // their controls.
    if (fFocusSet) return;
    fFocusSet = true;
    FocusClientFirst(fClient, {fGravar, fSair});
}

void TKvDataObjectForm::SetOnButtonClick(TButtonClickEvent AValue) {
    fOnButtonClick = std::move(AValue);
    fNavig->setVisible(bool(fOnButtonClick));
    for (QAction* a : fActions)
        if (a) a->setEnabled(bool(fOnButtonClick));   // TnRefresh has no action
}

void TKvDataObjectForm::SetModified(bool AFlag) {
    // Changes reported while an object is being loaded are ignored, so filling the controls never
    // marks the form as changed.
    fModifiedDataObject = AFlag && !LoadingDataObject();
    fGravar->setEnabled(fModifiedDataObject);
}

void TKvDataObjectForm::ControlChanged(QWidget* AControl) {
    if (AControl && !LoadingDataObject()) SetModified(true);
}

void TKvDataObjectForm::DoApply() {
    if (OnBeforeApply) OnBeforeApply(this);
    Apply();
    if (OnAfterApply) OnAfterApply(this);
    SetModified(false);
}

void TKvDataObjectForm::GravarESair() {
    if (readonly()) return;
    try {
        DoApply();
    } catch (...) {
        // An apply that throws skips SetModified(false), so the form stays open and still
        // modified.
        return ShowFailure(std::current_exception());
    }
    accept();
}

void TKvDataObjectForm::OnButtonNavigatorClick(TButtonNavigator AButton) {
    if (!fOnButtonClick) return;
    try {
        auto next = fOnButtonClick(this, AButton, DataObject());
        // A null result or the object already shown means stay; no question is asked.
        if (!next || next.get() == DataObject()) return;
        if (fModifiedDataObject) {
            auto answer = QMessageBox::question(this, QStringLiteral("Confirmação"), QStringLiteral("Deseja aplicar alterações ?"),
                                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            if (answer == QMessageBox::Cancel) return;
            // No discards the changes; an apply that throws lands in the catch with the old object
            // still shown.
            if (answer == QMessageBox::Yes) DoApply();
        }
        SetDataObject(std::move(next));
        SetModified(false);
        // The callback is told with TnRefresh after the swap; the object it returns here is
        // dropped.
        fOnButtonClick(this, TnRefresh, DataObject());
    } catch (...) {
        ShowFailure(std::current_exception());
    }
}

void TKvDataObjectForm::ShowRecordInfo() {
    if (!DataObject()) return;
    TInfoRegForm info(this);
    try {
        info.ShowInfo(*DataObject(), GetAdapter());
    } catch (...) {
        return ShowFailure(std::current_exception());
    }
    info.exec();
}

void TKvDataObjectForm::FillStringsComboBox(TKvComboBox* ACombo, TDataObjectClass AClass) {
    TPickItems items;
    GetDataPropertyList(CurrentAdapter(), AClass, ACombo->RefPropertyName, {}, &items, ACombo->Condition);
    // The unassigned entry goes first with key -1; for example, three listed records give four
    // items.
    items.insert(items.begin(), TPickItem{"<Não atribuído>", -1});
    ACombo->SetItems(items);
}

} // namespace kv

/*
 * Fills a read-only dialog with a record's key, change and creation dates and user. ShowInfo fills
 * the fields in order and stops early: the key always, the dates only for a TUserObject, and the
 * user only when an adapter is given and its lookup yields a TUser.
 */
#include "forms/uInfoRegForm.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "dataobjects/SharedRecords.hpp"
#include "proxy/KvClientClasses.hpp"
#include "services/KvDateUtils.hpp"

namespace kv {

TInfoRegForm::TInfoRegForm(QWidget* AParent) : QDialog(AParent) {
    setWindowTitle(QStringLiteral("Informações do registro"));
    auto* form = new QFormLayout(this);
    const char* labels[] = {"Id do registro", "Última alteração", "Data de criação", "Id do usuário", "Nome do usuário"};
    // Five read-only line edits, one per label; ShowInfo and Field rely on this index order.
    for (int i = 0; i < 5; ++i) {
        fFields[i] = new QLineEdit(this);
        fFields[i]->setReadOnly(true);
        form->addRow(QString::fromUtf8(labels[i]), fFields[i]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Ok"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    form->addRow(buttons);
}

void TInfoRegForm::ShowInfo(const TBaseDataObject& AObject, TClientAdapter* AAdapter) {
    fFields[0]->setText(QString::number(AObject.Codigo().Value));
    auto* withUser = dynamic_cast<const TUserObject*>(&AObject);
    if (!withUser) return;
    const TFormatSettings& fs = TFormatSettings::Brazil();
    fFields[1]->setText(QString::fromStdString(DateTimeToStr(withUser->DataAlterReg.Value, fs)));
    fFields[2]->setText(QString::fromStdString(DateTimeToStr(withUser->DataCriacaoReg.Value, fs)));
    if (!AAdapter) return;
    // A lookup that returns nothing or another class leaves both user fields blank; an exception
    // from Get reaches the caller.
    auto user = AAdapter->Get(TPrimaryKey(withUser->UserId.Value), &TUser::StaticClass());
    if (auto* u = dynamic_cast<TUser*>(user.get())) {
        fFields[3]->setText(QString::number(u->Codigo().Value));
        fFields[4]->setText(QString::fromStdString(u->UserName));
    }
}

} // namespace kv

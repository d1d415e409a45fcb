#pragma once
// The record-information window: key, dates of the last change and of creation, and the user who
// made them, read-only.
#include <QDialog>

class QLineEdit;

namespace kv {

class TBaseDataObject;
class TClientAdapter;

class TInfoRegForm : public QDialog {
public:
    explicit TInfoRegForm(QWidget* AParent = nullptr);
    // Shows what the object carries; the user is fetched through the adapter when there is one.
    void ShowInfo(const TBaseDataObject& AObject, TClientAdapter* AAdapter);
    QLineEdit* Field(int AIndex) const { return fFields[AIndex]; }

private:
    QLineEdit* fFields[5];
};

} // namespace kv

#pragma once
// The sample module's statement: a sheet of revenue and expenses over parameters, edited in the
// sheet editor and shown as a report with "Mostrar relatório". GUI thread only.
#include <QDialog>

namespace kv {

class TPlanilhaFrame;

class TDemonstrativoForm : public QDialog {
public:
    explicit TDemonstrativoForm(QWidget* AParent = nullptr);
    TPlanilhaFrame* Frame() const { return fFrame; }

private:
    TPlanilhaFrame* fFrame;
};

} // namespace kv

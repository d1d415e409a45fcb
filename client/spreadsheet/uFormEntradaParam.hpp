#pragma once
// "Entrada de parâmetros": one value frame per sheet parameter, in order, under a "Nome" /
// "Valor" header. "Ok" copies the values into the parameters, refusing a value its type cannot
// read; "Cancelar" leaves them as they were. GUI thread only.
#include <QDialog>
#include <vector>

class QHeaderView;

namespace kv {

class TFrameParam;
class TPlanilha;

class TFormEntradaParam : public QDialog {
public:
    TFormEntradaParam(TPlanilha& APlanilha, QWidget* AParent = nullptr);

    const std::vector<TFrameParam*>& Frames() const { return fFrames; }
    void accept() override;

protected:
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void Ajustar();

    TPlanilha& fPlanilha;
    QHeaderView* fHeader;
    std::vector<TFrameParam*> fFrames; // one per parameter, same order
};

} // namespace kv

#pragma once
// What a host drags onto a sheet: one of its objects and a text field for the sheet. The drag
// stays inside the process (QDrag::exec returns only after the drop), so the object travels as a
// pointer and is never copied; a drag from another program carries no object and is refused.
// GUI thread only.
#include <QMimeData>
#include <string>

namespace kv {

class TObject;

class TPlanilhaDrag : public QMimeData {
public:
    static constexpr const char* kMimeType = "application/x-kv-dataobject";

    // AObjeto is the host's and must outlive the drag.
    explicit TPlanilhaDrag(TObject* AObjeto);
    TObject* Objeto() const { return fObjeto; }
    // The carrier of a drop, when AData is one.
    static TPlanilhaDrag* From(const QMimeData* AData);

    // Written by the sheet before it asks the host what to drop: its date parameters' names,
    // joined with ";", for formulas that take the report's period.
    std::string Texto;

private:
    TObject* fObjeto;
};

} // namespace kv

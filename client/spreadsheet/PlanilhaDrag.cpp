#include "spreadsheet/PlanilhaDrag.hpp"

namespace kv {

TPlanilhaDrag::TPlanilhaDrag(TObject* AObjeto) : fObjeto(AObjeto) {
    // The format lets other widgets and the drag machinery tell what is carried.
    setData(kMimeType, {});
}

TPlanilhaDrag* TPlanilhaDrag::From(const QMimeData* AData) {
    // Drop events hand the data over as const; the carrier itself was made writable by its host.
    return const_cast<TPlanilhaDrag*>(dynamic_cast<const TPlanilhaDrag*>(AData));
}

} // namespace kv

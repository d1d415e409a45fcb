/*
 * Shows a binary property as a picture: SetValue loads a memory stream's bytes into a pixmap, and
 * bytes that cannot be read clear the picture.
 */
#include "controls/KvDisplayControls.hpp"

#include <QPixmap>

namespace kv {

void TKvImage::SetValue(const TValue& AValue) {
    auto* stream = dynamic_cast<const TMemoryStream*>(AValue.Kind() == TTypeKind::tkClass ? AValue.AsObject() : nullptr);
    if (!stream) return;
    QPixmap p;
    p.loadFromData(reinterpret_cast<const uchar*>(stream->Data.data()), uint(stream->Data.size()));
    setPixmap(p);
}

} // namespace kv

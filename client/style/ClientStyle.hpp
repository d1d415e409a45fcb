#pragma once
// The look of the client programs: Fusion with the light palette or a dark one, chosen in the
// settings file ([Aparencia] Tema=escuro), since Qt 6.4 cannot follow the desktop's scheme.
class QApplication;

namespace kv {

void ApplyClientStyle(QApplication& AApp, bool ADark);

} // namespace kv

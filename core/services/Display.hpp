#pragma once
// Whether a window can open: Qt aborts the whole process when it finds no display, so the
// desktop programs ask first and answer with a message instead.
#include <cstdlib>

namespace kv {

// A platform named for Qt (QT_QPA_PLATFORM, e.g. offscreen) or a display to connect to.
inline bool DisplayAvailable() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

} // namespace kv

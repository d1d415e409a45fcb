/*
 * Hands the frame's settings file, adapter and active flag down to its controls by walking the
 * child widget tree depth first, skipping top-level windows. Whether the walk enters nested frames
 * decides each setting's reach: SetAdapter enters them, while SetIniFile and SetActive stop at
 * them.
 */
#include "forms/uPaginaFrame.hpp"

#include <vector>

#include "proxy/KvClientClasses.hpp"
#include "settings/IniFile.hpp"

namespace kv {

namespace {

// The widgets a frame holds, in creation order, never entering other windows; with
// AEnterFrames false a nested frame's contents belong to that frame, not to this one.
void Collect(QWidget* AParent, bool AEnterFrames, std::vector<QWidget*>& AOut) {
    for (QObject* o : AParent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // A top-level child such as a dialog parented to the frame is skipped together with its
        // whole subtree.
        if (!w || w->isWindow()) continue;
        // A nested frame is never added itself; only its children are, and only when AEnterFrames
        // is set.
        if (dynamic_cast<TPaginaFrame*>(w)) {
            if (AEnterFrames) Collect(w, true, AOut);
            continue;
        }
        AOut.push_back(w);
        Collect(w, AEnterFrames, AOut);
    }
}

std::vector<QWidget*> FrameWidgets(QWidget* AFrame, bool AEnterFrames) {
    std::vector<QWidget*> out;
    Collect(AFrame, AEnterFrames, out);
    return out;
}

} // namespace

TPaginaFrame::TPaginaFrame(QWidget* AOwner) : QWidget(AOwner) {
    setAttribute(Qt::WA_StyledBackground);
    resize(870, 539);
}

TPaginaFrame::~TPaginaFrame() { FAdapter = nullptr; }

void TPaginaFrame::SetIniFile(TIniFile* AValue) {
    FIniFile = AValue;
    // A null file is stored, but no settings are loaded.
    if (!AValue) return;
    for (QWidget* w : FrameWidgets(this, false))
        if (auto* p = dynamic_cast<IKvPersistentControl*>(w)) p->Load(*AValue);
}

void TPaginaFrame::SetAdapter(TClientAdapter* AValue) {
    FAdapter = AValue;
    for (QWidget* w : FrameWidgets(this, true))
        if (auto* a = dynamic_cast<IKvActiveControl*>(w)) a->SetAdapter(AValue);
}

void TPaginaFrame::SetCaption(const std::string& AValue) { FCaption = AValue; }

void TPaginaFrame::SetActive(bool AValue) {
    FActive = AValue;
    for (QWidget* w : FrameWidgets(this, false))
        if (auto* a = dynamic_cast<IKvActiveControl*>(w); a && w->isEnabled()) a->SetActive(AValue);
}

} // namespace kv

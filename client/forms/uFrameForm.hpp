#pragma once
// A page frame shown as a window of its own: what an invoker opens when its selection window
// is registered as a frame. The form hands its adapter, active state and settings file on to the
// frame, which fills it; a frame that picks a record sets the form's data object and accepts.
// GUI thread only.
#include <string>

#include "forms/uKvForm.hpp"
#include "forms/uPaginaFrame.hpp"

namespace kv {

class TFrameForm : public TKvForm {
public:
    TFrameForm(TPaginaFrameClass AFrameClass, QWidget* AParent = nullptr);
    std::string ClassName() const override { return "TFrameForm"; }

    TPaginaFrame* Frame() const { return fFrame; }

    void SetAdapter(TClientAdapter* AValue) override;
    void SetActive(bool AValue) override;
    void load(TIniFile* AValue) override;

private:
    TPaginaFrame* fFrame;
};

// Frames by registered name, for selection windows that are frames.
void RegisterPaginaFrame(const std::string& AName, TPaginaFrameClass AClass);
void UnregisterPaginaFrame(const std::string& AName);
// Null for a name not registered.
TPaginaFrameClass FindPaginaFrame(const std::string& AName);

} // namespace kv

/*
 * Wraps one page frame in a form of its own and keeps the name-to-frame-class registry. The frame
 * fills a margin-free layout and gives the window its title; adapter, active state and settings
 * file reach the form's base first, then the frame.
 */
#include "forms/uFrameForm.hpp"

#include <QVBoxLayout>
#include <map>

namespace kv {

namespace {
// A function-local static is built on first use, so a registration made from another file's static
// initializer finds the map ready.
std::map<std::string, TPaginaFrameClass>& Frames() {
    static std::map<std::string, TPaginaFrameClass> frames;
    return frames;
}
} // namespace

TFrameForm::TFrameForm(TPaginaFrameClass AFrameClass, QWidget* AParent) : TKvForm(AParent), fFrame(AFrameClass(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fFrame);
    setWindowTitle(QString::fromStdString(fFrame->Caption()));
}

void TFrameForm::SetAdapter(TClientAdapter* AValue) {
    TKvForm::SetAdapter(AValue);
    fFrame->SetAdapter(AValue);
}

void TFrameForm::SetActive(bool AValue) {
    TKvForm::SetActive(AValue);
    fFrame->SetActive(AValue);
}

void TFrameForm::load(TIniFile* AValue) {
    TKvForm::load(AValue);
    fFrame->SetIniFile(AValue);
}

void RegisterPaginaFrame(const std::string& AName, TPaginaFrameClass AClass) { Frames()[AName] = AClass; }
void UnregisterPaginaFrame(const std::string& AName) { Frames().erase(AName); }

TPaginaFrameClass FindPaginaFrame(const std::string& AName) {
    auto it = Frames().find(AName);
    return it == Frames().end() ? nullptr : it->second;
}

} // namespace kv

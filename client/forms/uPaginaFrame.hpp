#pragma once
// The base of every page content (a report, a list, a dashboard): it carries the host's settings
// file and adapter (neither owned), a caption and an active flag, and hands them on to the
// data-aware controls it holds. The adapter reaches controls inside nested frames too; the
// settings file and the active state reach only the frame's own controls. The host page drives
// the frame through numbered actions. GUI thread only.
#include <QWidget>
#include <memory>
#include <string>

namespace kv {

class TClientAdapter;
class TIniFile;

// Per-frame properties: a place for descendants; the framework never creates or reads it.
class TFrameProperties {
public:
    virtual ~TFrameProperties() = default;
};

class TPaginaFrame : public QWidget {
public:
    explicit TPaginaFrame(QWidget* AOwner = nullptr);
    // Forgets the adapter without releasing it: it belongs to the host.
    ~TPaginaFrame() override;

    TIniFile* IniFile() const { return FIniFile; }
    bool Active() const { return FActive; }
    TClientAdapter* Adapter() const { return FAdapter; }
    const std::string& Caption() const { return FCaption; }

    // Stores the file and loads the settings of the frame's own persistent controls.
    virtual void SetIniFile(TIniFile* AValue);
    // Stores the adapter and hands it to every active control, nested frames included.
    virtual void SetAdapter(TClientAdapter* AValue);
    virtual void SetCaption(const std::string& AValue);
    // Hook: descendants refresh the states of their actions.
    virtual void UpdateActionsStates() {}
    // Stores the flag and passes it to the frame's own enabled active controls; disabled ones
    // keep their state.
    virtual void SetActive(bool AValue);
    // Hook: the host sends numbered actions (5 right after the frame is created or re-selected).
    virtual void ExecAction(int /*AActionID*/) {}

    // The action the host sends after creating or re-selecting a frame.
    static constexpr int ActionShown = 5;

protected:
    QSize sizeHint() const override { return {870, 539}; }

    TClientAdapter* FAdapter = nullptr;
    std::unique_ptr<TFrameProperties> FFrameProperties;

private:
    bool FActive = false;
    TIniFile* FIniFile = nullptr;
    std::string FCaption;
};

// How a host makes frames: with the owner as the only argument.
using TPaginaFrameClass = TPaginaFrame* (*)(QWidget* AOwner);

template <class TFrame>
TPaginaFrame* MakePaginaFrame(QWidget* AOwner) {
    return new TFrame(AOwner);
}

} // namespace kv

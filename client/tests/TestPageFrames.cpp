// Page frames hand the host's settings file, adapter and active state to the controls they hold:
// the adapter reaches nested frames, the settings file and the active state stop at them, a
// disabled control keeps its state, and destroying a frame leaves the adapter alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QPushButton>

#include "forms/uBlockFrame.hpp"
#include "proxy/KvClientClasses.hpp"
#include "settings/IniFile.hpp"

namespace kv {
namespace {

// A data-aware control that keeps what its frame handed it.
class TProbeControl : public QWidget, public IKvActiveControl, public IKvPersistentControl {
public:
    using QWidget::QWidget;
    void SetActive(bool AValue) override { Active = AValue; }
    void SetAdapter(TClientAdapter* AValue) override { Adapter = AValue; }
    void SetLocalAdapter(TClientAdapter*) override {}
    void Store(TIniFile&) override {}
    void Load(const TIniFile& AIniFile) override { Loaded = AIniFile.ReadString("probe", "key", ""); }

    bool Active = false;
    TClientAdapter* Adapter = nullptr;
    std::string Loaded;
};

TEST(PageFrames, HandsSettingsAdapterAndStateToItsControls) {
    TIniFile ini;
    ini.WriteString("probe", "key", "lido");
    auto adapter = std::make_unique<TProxyAdapter>(nullptr, "TServerMethods");
    QPointer<QWidget> alive;
    {
        TPaginaFrame outer;
        auto* own = new TProbeControl(&outer);
        auto* inPanel = new TProbeControl(new QWidget(&outer));
        auto* disabled = new TProbeControl(&outer);
        disabled->setEnabled(false);
        disabled->Active = true;
        auto* nested = new TPaginaFrame(&outer);
        auto* deep = new TProbeControl(new TPaginaFrame(nested));

        outer.SetIniFile(&ini);
        outer.SetCaption("Página");
        outer.SetAdapter(adapter.get());
        outer.SetActive(true);

        EXPECT_EQ(outer.IniFile(), &ini);
        EXPECT_EQ(outer.Caption(), "Página");
        EXPECT_TRUE(outer.Active());
        for (TProbeControl* c : {own, inPanel}) {
            EXPECT_EQ(c->Loaded, "lido");
            EXPECT_EQ(c->Adapter, adapter.get());
            EXPECT_TRUE(c->Active);
        }
        // Nested frames get the adapter only; a disabled control keeps its own state.
        EXPECT_EQ(deep->Adapter, adapter.get());
        EXPECT_EQ(deep->Loaded, "");
        EXPECT_FALSE(deep->Active);
        outer.SetActive(false);
        EXPECT_TRUE(disabled->Active);
        EXPECT_FALSE(own->Active);
        alive = own;
    }
    // The adapter belongs to the host: releasing it after the frame is its only release.
    EXPECT_TRUE(alive.isNull());
    adapter.reset();
}

TEST(PageFrames, ErrorFrameShowsAndCopiesTheFailure) {
    TErrorFrame frame;
    EXPECT_EQ(frame.lbTitle->text(), "Ops! Um erro inesperado aconteceu.");
    EXPECT_EQ(frame.lbInfo->text(), "Erro");
    frame.SetMessage("Falha ao abrir a tabela");
    frame.btCopy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "Ops! Um erro inesperado aconteceu.\nFalha ao abrir a tabela");
    TBlockFrame block;
    EXPECT_EQ(block.lbTitle->text(), "Title");
    EXPECT_EQ(block.ImgBlock->height(), 64);
}

} // namespace
} // namespace kv

#pragma once
// A simulated machine, the headless controller window's panel, and a sleeper whose pauses go
// into the machine's transfer log instead of taking time.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/RunContext.h"
#include "boards/FamilyBoard.h"
#include "dialog/ControlPanel.h"
#include "model/Sleeper.h"
#include "headless/HeadlessPanel.h"
#include "profile/PrivateProfileFile.h"
#include "profile/ProfileStore.h"
#include "sim/MachineSleeper.h"
#include "support/SimBoards.h"
#include "support/SimFixture.h"
#include "window/BoardController.h"

using SimSleeper = sim::MachineSleeper;

// The application's main window: the controller window's panel, or none.
class TestPanelSource final : public PanelSource {
public:
    explicit TestPanelSource(ControlPanel* panel) : panel_(panel) {}
    ControlPanel* ControllerPanel() override { return panel_; }
    void Set(ControlPanel* panel) { panel_ = panel; }

private:
    ControlPanel* panel_;
};

// The window's controller of the simulator's board of this kind on the GPU, made as MakeSimBoard
// makes the board.
template <typename Family>
std::unique_ptr<BoardController<Family>> MakeController(sim::BoardKind kind, std::uint32_t gpuIndex,
                                                       PanelSource& panels, const BoardServices& services) {
    ProfileStore& profiles = services.profiles.Get();
    return std::make_unique<BoardController<Family>>(MakeSimBoard<Family>(kind, services.gpus, gpuIndex), panels,
                                                     services.sleeper, profiles);
}

// The settings the window's panel asks the board for: none read when it has no panel.
template <typename Item>
Settings<Item> WantedSettingsOf(const IVgaControl& controller) {
    const std::optional<WantedSettings> wanted = controller.Wanted();
    const Settings<Item>* settings = wanted ? std::get_if<Settings<Item>>(&*wanted) : nullptr;
    EXPECT_NE(settings, nullptr) << "no wanted settings of this family";
    return settings ? *settings : Settings<Item>{};
}

// Item by item: whether the panel asks for it, and at which value.
template <typename Item>
void ExpectWantedSettings(const IVgaControl& controller, const Settings<Item>& expected) {
    const Settings<Item> wanted = WantedSettingsOf<Item>(controller);
    for (std::size_t i = 0; i < Settings<Item>::kCount; ++i) {
        const auto item = static_cast<Item>(i);
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(wanted[item].read, expected[item].read);
        if (expected[item].read) {
            EXPECT_EQ(wanted[item].value, expected[item].value);
        }
    }
}

// Profile.ini in the current directory, the store made when a board first asks for it.
class BoardFixture : public SimFixture {
protected:
    void TearDown() override {
        profiles.Close();
        SimFixture::TearDown();
    }
    // What a run hands its boards: this test's GPU list, pauses and profile store.
    BoardServices Services() { return BoardServices{Gpus(), sleeper, profiles}; }

    HeadlessPanel panel;
    TestPanelSource panels{&panel};
    SimSleeper sleeper{machine};
    profile::PrivateProfileFile profileFiles;
    LazyProfileStore profiles{profileFiles};
};

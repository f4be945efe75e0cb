#pragma once
// A simulated machine, the headless controller window's panel, and a sleeper whose pauses go
// into the machine's transfer log instead of taking time.
#include <cstdint>
#include <memory>

#include "app/RunContext.h"
#include "boards/FamilyBoard.h"
#include "gpu/GpuBus.h"
#include "dialog/ControlPanel.h"
#include "model/Sleeper.h"
#include "headless/HeadlessPanel.h"
#include "profile/PrivateProfileFile.h"
#include "profile/ProfileStore.h"
#include "sim/MachineSleeper.h"
#include "support/SimFixture.h"
#include "window/BoardController.h"

using SimSleeper = sim::MachineSleeper;

// What the window holds for a board between its operations, as a test plays the window: the
// settings its panel shows and the board's Auto flag.
struct WindowValue {
    WantedSettings shown;
    bool automatic = false;
    BoardOnPanel On(ControlPanel& panel) { return BoardOnPanel{panel, shown, automatic}; }
};

// The window's controller of a Family board driven by protocol on the GPU's board port, made
// without detection's probe, as detection makes it once the probe found the board.
template <typename Family>
std::unique_ptr<BoardController<Family>> MakeController(const BoardProtocol<typename Family::Item>& protocol,
                                                       std::uint32_t gpuIndex, const BoardServices& services) {
    ProfileStore& profiles = services.profiles.Get();
    auto bus = std::make_unique<GpuBus>(services.gpus, gpuIndex, 1);
    auto board = std::make_unique<FamilyBoard<Family>>(std::move(bus), protocol);
    return std::make_unique<BoardController<Family>>(std::move(board), services.sleeper, profiles);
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
    SimSleeper sleeper{machine};
    profile::PrivateProfileFile profileFiles;
    LazyProfileStore profiles{profileFiles};
};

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

// A board's controller as the controller window drives it, for tests that play the window
// without one: on the window's panel, with the window's value of what that panel shows (one for
// every board on the panel, as in the window) and the board's own Auto flag. Apply hands on what
// the panel shows; the user's moves on the panel reach the board last activated, the window's
// selected one.
class WindowedBoard {
public:
    WindowedBoard(std::unique_ptr<IVgaControl> controller, HeadlessPanel& panel, WantedSettings& shown,
                  WindowedBoard*& selected)
        : controller_(std::move(controller)), panel_(&panel), shown_(shown), selected_(selected) {}
    ~WindowedBoard() {
        if (selected_ == this) selected_ = nullptr;
    }
    WindowedBoard(const WindowedBoard&) = delete;
    WindowedBoard& operator=(const WindowedBoard&) = delete;

    // Another panel for the operations from now on, as a window of another template has.
    void UsePanel(ControlPanel& panel) { panel_ = &panel; }

    void Activate() {
        selected_ = this;
        controller_->Activate(View());
    }
    void Apply() {
        const WantedSettings wanted = shown_;
        controller_->Apply(View(), wanted);
    }
    void Apply(const WantedSettings& wanted) { controller_->Apply(View(), wanted); }
    void LoadDefaults() { controller_->LoadDefaults(View()); }
    void SetAuto(bool checked) { controller_->SetAuto(View(), checked); }
    void OnInput(int controlId) { controller_->OnInput(View(), controlId); }
    // The profile shown on the panel, and its Sync flag; none without one.
    std::optional<bool> LoadProfile() { return controller_->LoadProfile(View()); }
    void SaveProfile(bool sync) { controller_->SaveProfile(sync); }
    void OnTimerTick() { controller_->OnTimerTick(); }
    int GetFamily() const { return controller_->GetFamily(); }

    bool IsAuto() const { return automatic_; }
    // What the panel shows, which Apply hands on.
    const WantedSettings& Shown() const { return shown_; }

private:
    BoardOnPanel View() { return BoardOnPanel{*panel_, shown_, automatic_}; }

    std::unique_ptr<IVgaControl> controller_;
    ControlPanel* panel_;
    WantedSettings& shown_;
    WindowedBoard*& selected_;
    bool automatic_ = false;
};

// The settings the window's panel shows, and so asks the board for.
template <typename Item>
Settings<Item> WantedSettingsOf(const WindowedBoard& board) {
    const Settings<Item>* settings = std::get_if<Settings<Item>>(&board.Shown());
    EXPECT_NE(settings, nullptr) << "no wanted settings of this family";
    return settings ? *settings : Settings<Item>{};
}

// Item by item: whether the panel asks for it, and at which value.
template <typename Item>
void ExpectWantedSettings(const WindowedBoard& board, const Settings<Item>& expected) {
    const Settings<Item> wanted = WantedSettingsOf<Item>(board);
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
    BoardFixture() { HearThePanel(); }
    // What a run hands its boards: this test's GPU list, pauses and profile store.
    BoardServices Services() { return BoardServices{Gpus(), sleeper, profiles}; }

    // The window's controller of the simulator's board of this kind on the GPU, made as
    // MakeSimBoard makes the board, on this fixture's panel.
    template <typename Family>
    std::unique_ptr<WindowedBoard> MakeController(sim::BoardKind kind, std::uint32_t gpuIndex) {
        return MakeControllerOn<Family>(kind, gpuIndex, panel, panelShows, selected);
    }
    // The same on a panel of another window.
    template <typename Family>
    std::unique_ptr<WindowedBoard> MakeControllerOn(sim::BoardKind kind, std::uint32_t gpuIndex, HeadlessPanel& on,
                                                    WantedSettings& onShown, WindowedBoard*& onSelected) {
        ProfileStore& store = profiles.Get();
        return std::make_unique<WindowedBoard>(
            std::make_unique<BoardController<Family>>(MakeSimBoard<Family>(kind, Gpus(), gpuIndex), sleeper, store),
            on, onShown, onSelected);
    }
    // The user's moves on the panel reach the selected board, as the window hands them on.
    void HearThePanel() {
        panel.onInput = [this](int id) {
            if (selected) selected->OnInput(id);
        };
    }

    HeadlessPanel panel;
    // What the window holds between clicks: what its panel shows, and its selected board, which
    // hears the user's moves on the panel.
    WantedSettings panelShows;
    WindowedBoard* selected = nullptr;
    SimSleeper sleeper{machine};
    profile::PrivateProfileFile profileFiles;
    LazyProfileStore profiles{profileFiles};
};

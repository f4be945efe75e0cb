#pragma once
// Shared by the RTX 3080 Ti window tests: panel snapshots, one checked run of an operation, the
// fault sweep with its panel check, and a fixture that gives every test its own current directory
// (and so its own Profile.ini).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "profile/ProfileStore.h"
#include "res/ControlIds.h"
#include "support/BoardFixture.h"
#include "support/Rtx3080TiSimBoard.h"
#include "support/Traffic.h"

namespace rtx3080ti_test {

using PanelItem = rtx3080ti::Item;

// ---- Expected traffic: the shared toolkit ------------------------------------------------------

using traffic::Io;
using traffic::Ios;
using traffic::Join;
using traffic::P;
using traffic::R;
using traffic::Rn;
using traffic::Script;
using traffic::W;

// ---- The panel as a user sees it --------------------------------------------------------------

using Snapshot = std::map<std::string, std::string>;

inline std::string Key(int id, const char* what) { return std::to_string(id) + "." + what; }

// The panel's look of each item.
inline std::vector<std::string> KeysOf(PanelItem item) {
    switch (item) {
        case PanelItem::Auto: return {Key(ctl::kAuto, "checked"), Key(ctl::kRow1Slider, "enabled")};
        case PanelItem::Nvvdd: return {Key(ctl::kRow1Value, "text"), Key(ctl::kRow1Slider, "pos")};
        case PanelItem::Fbvdd: return {Key(ctl::kRow2Value, "text"), Key(ctl::kRow2Slider, "pos")};
        case PanelItem::Msvdd: return {Key(ctl::kRow3Value, "text"), Key(ctl::kRow3Slider, "pos")};
        case PanelItem::NvFrequency: return {Key(ctl::kRow4Value, "text"), Key(ctl::kRow4Slider, "pos")};
        case PanelItem::MsFrequency: return {Key(ctl::kRow5Value, "text"), Key(ctl::kRow5Slider, "pos")};
        // A list shows its selected item's text in its field.
        case PanelItem::NvLoadline: return {Key(ctl::kList2Left, "sel"), Key(ctl::kList2Left, "text")};
        case PanelItem::MsLoadline: return {Key(ctl::kList2Right, "sel"), Key(ctl::kList2Right, "text")};
        case PanelItem::NvOcp: return {Key(ctl::kList3Left, "sel"), Key(ctl::kList3Left, "text")};
        case PanelItem::MsOcp: return {Key(ctl::kList3Right, "sel"), Key(ctl::kList3Right, "text")};
        case PanelItem::kCount: break;
    }
    return {};
}

inline std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

inline Snapshot Snap(const HeadlessPanel& panel) {
    Snapshot s;
    s[Key(ctl::kAuto, "checked")] = panel.IsChecked(ctl::kAuto) ? "1" : "0";
    s[Key(ctl::kSync, "checked")] = panel.IsChecked(ctl::kSync) ? "1" : "0";
    for (int slider : {ctl::kRow1Slider, ctl::kRow2Slider, ctl::kRow3Slider, ctl::kRow4Slider, ctl::kRow5Slider}) {
        s[Key(slider, "pos")] = std::to_string(panel.GetPos(slider));
        s[Key(slider, "enabled")] = panel.IsEnabled(slider) ? "1" : "0";
    }
    for (int field : {ctl::kRow1Value, ctl::kRow2Value, ctl::kRow3Value, ctl::kRow4Value, ctl::kRow5Value})
        s[Key(field, "text")] = Narrow(panel.Text(field));
    for (int list : {ctl::kList2Left, ctl::kList2Right, ctl::kList3Left, ctl::kList3Right}) {
        s[Key(list, "sel")] = std::to_string(panel.GetSelection(list));
        s[Key(list, "text")] = Narrow(panel.Text(list));
    }
    return s;
}

// ---- What a user does on the panel -------------------------------------------------------------

// A slider position or a list selection; kTyped for a list whose text the user typed.
constexpr int kTyped = -1;
struct Choice {
    int control;
    int value;
};

// Every setting away from the board's (kAllChangedBoard) and the panel's values.
inline const std::vector<Choice> kAllChangedChoices = {
    {ctl::kList3Left, 0},   {ctl::kList3Right, 0},  {ctl::kRow1Slider, 64}, {ctl::kRow2Slider, 56},
    {ctl::kRow3Slider, 0},  {ctl::kRow4Slider, 7},  {ctl::kRow5Slider, 0},  {ctl::kList2Left, 5},
    {ctl::kList2Right, 15},
};

// ---- The fixture -------------------------------------------------------------------------------

class Rtx3080TiTest : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        char pattern[] = "/tmp/rtx3080ti-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        controllers_.clear();
        profiles.Close();
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        BoardFixture::TearDown();
    }

    // A GPU carrying the board, added in the order of the calls (GPU index = that order).
    TestBoard& AddBoard(const BoardKind& kind, std::uint32_t subsystem = kBoardSubsystem) {
        boards_.push_back(kind.make());
        sim::SimGpu& gpu = AddBoardGpu(sim::BoardKind::None, 0x1000 + 0x100 * boards_.size(),
                                       "NVIDIA GeForce RTX 3080 Ti", subsystem);
        boards_.back()->AttachTo(gpu);
        return *boards_.back();
    }

    // The controller of GPU index g, built after the GPU list exists.
    WindowedBoard& Controller(std::uint32_t g = 0) {
        Gpus();
        while (controllers_.size() <= g) controllers_.emplace_back();
        if (!controllers_[g]) controllers_[g] = MakeController<Rtx3080TiFamily>(boards_.at(g)->Kind(), g);
        return *controllers_[g];
    }
    TestBoard& Board(std::uint32_t g = 0) { return *boards_.at(g); }

    // Puts a fresh board of the same kind on GPU g (the same simulated GPU) and a fresh controller.
    void Rebuild(const BoardKind& kind, std::uint32_t g = 0) {
        boards_.at(g) = kind.make();
        boards_[g]->AttachTo(machine.Gpus().at(g));
        if (g < controllers_.size()) controllers_[g].reset();
    }

    // Load as the window does it: the profile on the panel, its Sync flag in the Sync box. True
    // when there was a profile.
    bool Load(WindowedBoard& controller) {
        const std::optional<bool> sync = controller.LoadProfile();
        if (sync) panel.SetCheck(ctl::kSync, *sync);
        return sync.has_value();
    }

    void Choose(const std::vector<Choice>& choices) {
        for (const Choice& c : choices) {
            if (panel.Get(c.control).kind == res::ControlKind::Slider) {
                // A slider the user cannot move is where the window last put it.
                if (!panel.UserMoveSlider(c.control, c.value)) panel.SetPos(c.control, c.value);
            } else if (c.value == kTyped) {
                panel.UserTypeText(c.control, L"Level 99");
            } else {
                ASSERT_TRUE(panel.UserSelectItem(c.control, c.value)) << c.control;
            }
        }
    }

    void ExpectTraffic(const Ios& expected) const { traffic::ExpectTraffic(machine.Log(), expected); }

    // The operation from a board in `board` (then changed by `behindTheBoard`) with the panel
    // changed by `choices`: what the panel asked the board for, the board afterwards, and a panel
    // that shows that board.
    void ExpectRun(const BoardState& board, const std::vector<Choice>& choices,
                   const std::function<void(WindowedBoard&)>& operation, const BoardState& after,
                   const std::optional<rtx3080ti::BoardSettings>& wanted = std::nullopt,
                   const std::function<void()>& behindTheBoard = nullptr) {
        Board().Set(board);
        if (behindTheBoard) behindTheBoard();
        WindowedBoard& controller = Controller();
        controller.Activate();
        Choose(choices);
        if (wanted) ExpectWantedSettings(controller, *wanted);
        operation(controller);
        EXPECT_EQ(Board().Get(), after);
        const Snapshot shown = Snap(panel);
        controller.Activate();
        EXPECT_EQ(shown, Snap(panel)) << "the panel shows what the board reports";
    }

    void ClearLog() { machine.Log().Clear(); }

    // Profile.ini as written, bytes as text.
    std::string ProfileText() const {
        std::FILE* f = std::fopen("Profile.ini", "rb");
        if (!f) return {};
        std::string text;
        char buffer[512];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
        return text;
    }
    void WriteProfileText(const std::string& text) const {
        std::FILE* f = std::fopen("Profile.ini", "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    // A failure at every transfer of an operation in turn. Each round starts from a fresh board
    // in `state` and a fresh panel that the controller has filled and the user then changed by
    // `choices`; `prepare` runs before the choices. The script is the board's traffic as the board
    // tests expect it: its length says the operation reached the board, its reads say which item
    // the failed one would have filled. The panel must show what the board
    // reports for the items in `shown` (all of them when empty), except the item whose read
    // failed, which looks as before (Auto: as off); everything else as before, with `overrides`.
    struct Sweep {
        BoardState state;
        std::vector<Choice> choices;
        std::function<void(WindowedBoard&)> prepare;
        std::function<void(WindowedBoard&)> operation;
        Script script;
        std::vector<PanelItem> shown;
        Snapshot overrides;
    };

    void RunSweep(const BoardKind& kind, const Sweep& sweep) {
        traffic::SweepFaults(traffic::TransferCount(traffic::Flat(sweep.script)), [&](std::size_t n) {
            Rebuild(kind);
            Board().Set(sweep.state);
            panel = HeadlessPanel();
            HearThePanel();
            WindowedBoard& controller = Controller();
            controller.Activate();
            if (sweep.prepare) sweep.prepare(controller);
            Choose(sweep.choices);
            const Snapshot before = Snap(panel);
            ClearLog();
            if (n > 0) machine.FailTransferAt(n);
            sweep.operation(controller);
            const Snapshot after = Snap(panel);
            std::optional<Io> failed;
            const Ios expected = traffic::WithFault(sweep.script, n, &failed);
            ASSERT_EQ(machine.Log().Entries().size(), expected.size()) << machine.Log().Dump();

            // What the board reports now, as the controller itself shows it.
            machine.ClearTransferFaults();
            controller.Activate();
            const Snapshot reported = Snap(panel);

            Snapshot wanted = before;
            const std::vector<PanelItem> all = {PanelItem::Auto,        PanelItem::Nvvdd,       PanelItem::Fbvdd,
                                                PanelItem::Msvdd,       PanelItem::NvFrequency, PanelItem::MsFrequency,
                                                PanelItem::NvLoadline,  PanelItem::MsLoadline,  PanelItem::NvOcp,
                                                PanelItem::MsOcp};
            for (PanelItem item : sweep.shown.empty() ? all : sweep.shown)
                for (const std::string& key : KeysOf(item)) wanted[key] = reported.at(key);
            for (const auto& [key, value] : sweep.overrides) wanted[key] = value;
            std::optional<PanelItem> failedFill;
            if (failed && failed->fills) failedFill = static_cast<PanelItem>(*failed->fills);
            if (failedFill == PanelItem::Auto) {
                wanted[Key(ctl::kAuto, "checked")] = "0";
                wanted[Key(ctl::kRow1Slider, "enabled")] = "1";
            } else if (failedFill) {
                for (const std::string& key : KeysOf(*failedFill)) wanted[key] = before.at(key);
            }
            EXPECT_EQ(after, wanted);
        });
    }

    std::filesystem::path dir_;
    std::filesystem::path previous_;
    std::vector<std::unique_ptr<TestBoard>> boards_;
    std::vector<std::unique_ptr<WindowedBoard>> controllers_;
};

}  // namespace rtx3080ti_test

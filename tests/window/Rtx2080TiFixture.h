#pragma once
// An RTX 2080 Ti board on the simulated machine and its controller on the headless panel, with the
// board's operations from the board tests' tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boards/Rtx2080TiTraffic.h"
#include "headless/HeadlessPanel.h"
#include "res/ControlIds.h"
#include "res/DialogTemplates.h"
#include "support/BoardFixture.h"
#include "support/Rtx2080TiSimBoard.h"
#include "support/Traffic.h"

namespace rtx2080ti_test {

// The panel's rows as this board uses them, one per item, for comparing what two panels show.
constexpr Row kRows[] = {Row::Auto, Row::Nvvdd, Row::Fbvdd, Row::Pexvdd, Row::Frequency,
                         Row::Rail1v8, Row::Ln2, Row::Loadline, Row::Ocp};

inline std::wstring SliderRow(const HeadlessPanel& panel, int slider, int value) {
    return panel.Text(value) + L" @" + std::to_wstring(panel.GetPos(slider));
}

inline std::wstring RowState(const HeadlessPanel& panel, Row row) {
    switch (row) {
    case Row::Auto:
        return std::wstring(panel.IsChecked(ctl::kAuto) ? L"checked" : L"unchecked") +
               (panel.IsEnabled(ctl::kRow1Slider) ? L", slider enabled" : L", slider disabled");
    case Row::Nvvdd: return SliderRow(panel, ctl::kRow1Slider, ctl::kRow1Value);
    case Row::Fbvdd: return SliderRow(panel, ctl::kRow2Slider, ctl::kRow2Value);
    case Row::Pexvdd: return SliderRow(panel, ctl::kRow3Slider, ctl::kRow3Value);
    case Row::Frequency: return SliderRow(panel, ctl::kRow4Slider, ctl::kRow4Value);
    case Row::Rail1v8: return SliderRow(panel, ctl::kRow5Slider, ctl::kRow5Value);
    case Row::Ln2: return L"#" + std::to_wstring(panel.GetSelection(ctl::kList1Left));
    case Row::Loadline: return L"#" + std::to_wstring(panel.GetSelection(ctl::kList2Left));
    case Row::Ocp: return L"#" + std::to_wstring(panel.GetSelection(ctl::kList3Left));
    case Row::kCount: break;
    }
    return {};
}

// Everything every control of the controller window shows, one line per control.
inline std::wstring PanelDump(const HeadlessPanel& panel) {
    std::wstring dump;
    for (const res::ControlTemplate& t : res::ControllerDialog().controls) {
        if (t.id < 0 || !panel.HasControl(t.id)) continue;
        const HeadlessPanel::Control& c = panel.Get(t.id);
        dump += std::to_wstring(t.id) + L": '" + c.text + L"' " + (c.visible ? L"shown" : L"hidden") +
                (c.enabled ? L" enabled" : L" disabled") + L" range " + std::to_wstring(c.min) + L".." +
                std::to_wstring(c.max) + L" pos " + std::to_wstring(c.pos) + L" sel " +
                std::to_wstring(c.selection) + (c.checked ? L" checked" : L"") + L" items";
        for (const std::wstring& item : c.items) dump += L" '" + item + L"'";
        dump += L"\n";
    }
    return dump;
}

// The settings the panel asks the board for.
inline rtx2080ti::BoardSettings WantedOf(const WindowedBoard& controller) { return WantedSettingsOf<Row>(controller); }
inline void ExpectWanted(const WindowedBoard& controller, const rtx2080ti::BoardSettings& expected) {
    ExpectWantedSettings(controller, expected);
}

class Rtx2080TiTest : public Rtx2080TiSim<BoardFixture> {
protected:
    // Fresh devices in power-on state on the first GPU, a fresh panel, no faults, an empty log.
    void ResetBoard() {
        ResetDevices();
        panel = HeadlessPanel();
        HearThePanel();
    }

    std::unique_ptr<WindowedBoard> Controller(std::uint32_t index = 0) {
        return MakeController<Rtx2080TiFamily>(sim::BoardKind::Rtx2080Ti, index);
    }

    // A detected, activated controller on the board, with the log cleared.
    std::unique_ptr<WindowedBoard> Activated() {
        if (machine.Gpus().empty()) AddBoard();
        EXPECT_TRUE(Probe());
        auto controller = Controller();
        controller->Activate();
        machine.Log().Clear();
        return controller;
    }

    // What a fresh controller reads from the board as it stands: the refresh traffic and the panel
    // it fills. Adds to the log.
    struct Reference {
        Ios traffic;
        std::unique_ptr<HeadlessPanel> panel;
    };
    Reference ReadBack() {
        Reference reference;
        reference.panel = std::make_unique<HeadlessPanel>();
        WantedSettings readerShows;
        WindowedBoard* readerSelected = nullptr;
        const std::unique_ptr<WindowedBoard> reader = MakeControllerOn<Rtx2080TiFamily>(
            sim::BoardKind::Rtx2080Ti, 0, *reference.panel, readerShows, readerSelected);
        WindowedBoard& controller = *reader;
        const std::size_t mark = machine.Log().Entries().size();
        controller.Activate();
        const auto& entries = machine.Log().Entries();
        for (std::size_t i = mark; i < entries.size(); ++i) reference.traffic.push_back(traffic::FromLog(entries[i]));
        return reference;
    }

    // The panel shows what a fresh controller then reads from the board.
    void ExpectPanelAsRead() {
        const Reference reference = ReadBack();
        for (Row row : kRows) EXPECT_EQ(RowState(panel, row), RowState(*reference.panel, row));
    }
};

// An operation on a prepared board as the window runs it: the board before, what the user does in
// the panel after activation, the operation, and the board's traffic before the closing refresh.
struct PanelScenario {
    BoardState board;
    std::function<void(HeadlessPanel&)> user;
    std::function<void(WindowedBoard&)> operation;
    Script steps;  // one per setting
};

// Apply with every setting changed, from the panel.
inline PanelScenario ApplyEverythingChangedOnThePanel() {
    const Scenario board = ApplyEverythingChanged();
    PanelScenario s{board.board, nullptr, nullptr, board.steps};
    s.user = [](HeadlessPanel& p) {
        p.UserSelectItem(ctl::kList3Left, 0);
        p.UserSelectItem(ctl::kList1Left, 1);
        p.UserMoveSlider(ctl::kRow1Slider, 112);
        p.UserMoveSlider(ctl::kRow2Slider, 40);
        p.UserMoveSlider(ctl::kRow3Slider, 1);
        p.UserMoveSlider(ctl::kRow5Slider, 3);
        p.UserMoveSlider(ctl::kRow4Slider, 4);
        p.UserSelectItem(ctl::kList2Left, 5);
    };
    s.operation = [](WindowedBoard& c) { c.Apply(); };
    return s;
}

// Default on a board that is away from its defaults everywhere.
inline PanelScenario DefaultsFromEverythingChangedOnThePanel() {
    const Scenario board = DefaultsFromEverythingChanged();
    PanelScenario s{board.board, nullptr, nullptr, board.steps};
    s.user = [](HeadlessPanel&) {};
    s.operation = [](WindowedBoard& c) { c.LoadDefaults(); };
    return s;
}

}  // namespace rtx2080ti_test

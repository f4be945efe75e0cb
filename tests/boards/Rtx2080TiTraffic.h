#pragma once
// The RTX 2080 Ti's register traffic as tables for the traffic toolkit: the reads of Apply and
// Default, the hand-back of NVVDD, the read of every setting that follows each operation, and the
// operations that change every setting, shared by the board tests and by the window's fault sweep
// (which row a failed read leaves unread).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "BoardTrafficFixture.h"
#include "boards/Rtx2080TiFamily.h"
#include "support/Rtx2080TiSimBoard.h"
#include "support/Traffic.h"

namespace rtx2080ti_test {

using traffic::Io;
using traffic::Ios;
using traffic::R;
using traffic::Script;
using traffic::W;

// The item a read fills: the window shows each on a row of its panel.
using Row = rtx2080ti::Item;

// Handing NVVDD back to the GPU.
inline const Ios kHandBack = {W(NV, 0x2A, {0x01, 0x00}), W(NV, 0x21, {0xC0, 0x00}), W(NV, 0x24, {0xD0, 0x00}),
                              W(NV, 0xE1, {0x88, 0xC2})};

// The refresh that ends Activate, Apply and LoadDefaults reads eleven times; which row each read
// fills. The first read of each voltage (NVVDD, FBVDD) decides the second, which a failure skips.
inline constexpr Row kRefreshRows[] = {Row::Auto,    Row::Nvvdd,     Row::Nvvdd,   Row::Fbvdd, Row::Fbvdd, Row::Pexvdd,
                                Row::Frequency, Row::Rail1v8, Row::Ln2,     Row::Loadline, Row::Ocp};
inline constexpr std::size_t kRefreshReads = sizeof kRefreshRows / sizeof kRefreshRows[0];

// A refresh's eleven reads as steps, one per row, each read marked with the row it fills.
inline Script RefreshSteps(const Ios& reads) {
    Script steps;
    for (std::size_t i = 0; i < reads.size() && i < kRefreshReads; ++i) {
        if (i == 0 || kRefreshRows[i] != kRefreshRows[i - 1]) steps.emplace_back();
        steps.back().push_back(reads[i].Fills(kRefreshRows[i]));
    }
    return steps;
}

// An operation on a prepared board: the board before, the settings Apply is asked for, and its
// traffic before the closing read of every setting.
struct Scenario {
    BoardState board;
    rtx2080ti::BoardSettings wanted;
    Script steps;  // one per setting
};

// Apply with every setting changed: NVVDD fixed at 200 to 240, FBVDD automatic (1375 mV) to 232,
// PEXVDD +2 to -3, +1.8V -1 to +2, 400 kHz to 700 kHz, loadline 0 to 5, OCP enabled to disabled,
// LN2 off to on.
inline Scenario ApplyEverythingChanged() {
    Scenario s;
    s.board.pokes = {{NV, 0xE1, {0x98, 0xE2}}, {NV, 0x21, {0xC8, 0x00}}, {OFS, 0x02, {0x02}},
                     {OFS, 0x01, {0x81}},      {NV, 0xBD, {0x2D, 0x00}}};
    s.wanted = Want<Row>({{Row::Auto, 0}, {Row::Nvvdd, 240}, {Row::Fbvdd, 232}, {Row::Pexvdd, -3},
                          {Row::Frequency, 7}, {Row::Rail1v8, 2}, {Row::Ln2, 1}, {Row::Loadline, 5},
                          {Row::Ocp, 0}});
    s.steps = {
        // OCP
        {R(NV, 0xEC, {0x41, 0x23}), W(NV, 0xEC, {0x41, 0x03}), W(NV, 0xEE, {0x14, 0x1F}), W(NV, 0x44, {0x0B, 0x06})},
        // LN2
        {R(NV, 0xEE, {0x14, 0x1F}), W(NV, 0xEE, {0x1F, 0x14})},
        // NVVDD
        {R(NV, 0xE1, {0x98, 0xE2}), R(NV, 0x21, {0xC8, 0x00}), W(NV, 0x2A, {0x01, 0x00}), W(NV, 0x21, {0xC0, 0x00}),
         W(NV, 0xE1, {0x98, 0xE2}), W(NV, 0x24, {0x18, 0x01}), W(NV, 0x21, {0xF0, 0x00})},
        // FBVDD: an unreadable control word only skips the mode change.
        {R(FB, 0xE1, {0x88, 0x42}), R(FB, 0x8B, {0x5F, 0x05}), R(FB, 0xE1, {0x88, 0x42}).OnFailSkips(1),
         W(FB, 0xE1, {0x98, 0x42}), W(FB, 0x21, {0xE4, 0x00})},
        // PEXVDD
        {R(OFS, 0x02, {0x02}), R(OFS, 0x02, {0x02}), W(OFS, 0x02, {0x00}), W(OFS, 0x02, {0x80}), W(OFS, 0x02, {0x83})},
        // +1.8V
        {R(OFS, 0x01, {0x81}), R(OFS, 0x01, {0x81}), W(OFS, 0x01, {0x80}), W(OFS, 0x01, {0x00}), W(OFS, 0x01, {0x02})},
        // frequency
        {R(NV, 0xBD, {0x2D, 0x00}), W(NV, 0xBD, {0x46, 0x00}), W(NV, 0x05, {})},
        // loadline
        {R(NV, 0x1E, {0x31}), W(NV, 0x2B, {0x00}), W(NV, 0x1E, {0x17}), W(NV, 0x2A, {0x20, 0x1A}), W(NV, 0x06, {0x08})},
    };
    return s;
}

// Default on a board that is away from its defaults everywhere: OCP disabled, NVVDD fixed at
// 240, FBVDD fixed at 240, PEXVDD -3, +1.8V +2, 700 kHz, loadline 5.
inline Scenario DefaultsFromEverythingChanged() {
    Scenario s;
    s.board.pokes = {{NV, 0xEC, {0x41, 0x03}}, {NV, 0xEE, {0x14, 0x1F}}, {NV, 0x44, {0x0B, 0x06}},
                     {NV, 0xE1, {0x98, 0xE2}}, {NV, 0x21, {0xF0, 0x00}}, {NV, 0x24, {0x18, 0x01}},
                     {FB, 0xE1, {0x98, 0x42}}, {FB, 0x21, {0xEC, 0x00}}, {OFS, 0x02, {0x83}},
                     {OFS, 0x01, {0x02}},      {NV, 0xBD, {0x46, 0x00}}, {NV, 0x1E, {0x17}},
                     {NV, 0x2B, {0x00}},       {NV, 0x06, {0x08}},       {NV, 0x2A, {0x20, 0x1A}}};
    s.steps = {
        // OCP
        {R(NV, 0xEC, {0x41, 0x03}), W(NV, 0xEC, {0x41, 0x23}), W(NV, 0xEE, {0x54, 0x5F}), W(NV, 0x44, {0x0B, 0x0C})},
        // LN2: the OCP write leaves 0xEE reading as LN2 off, as does a failed one.
        {R(NV, 0xEE, {0x54, 0x5F})},
        // NVVDD
        {W(NV, 0x2A, {0x01, 0x00}), W(NV, 0x21, {0xC0, 0x00}), W(NV, 0x24, {0xD0, 0x00}), W(NV, 0xE1, {0x88, 0xC2})},
        // FBVDD: an unreadable control word does not stop the code write.
        {R(FB, 0xE1, {0x98, 0x42}), R(FB, 0x21, {0xEC, 0x00}), R(FB, 0xE1, {0x98, 0x42}).OnFailSkips(0),
         W(FB, 0x21, {0xD8, 0x00})},
        // PEXVDD
        {R(OFS, 0x02, {0x83}), R(OFS, 0x02, {0x83}), W(OFS, 0x02, {0x80}), W(OFS, 0x02, {0x00}), W(OFS, 0x02, {0x00})},
        // +1.8V
        {R(OFS, 0x01, {0x02}), R(OFS, 0x01, {0x02}), W(OFS, 0x01, {0x00})},
        // frequency
        {R(NV, 0xBD, {0x46, 0x00}), W(NV, 0xBD, {0x28, 0x00}), W(NV, 0x05, {})},
        // loadline
        {R(NV, 0x1E, {0x17}), W(NV, 0x2B, {0x1F}), W(NV, 0x1E, {0x31}), W(NV, 0x2A, {0x20, 0x3A}), W(NV, 0x06, {0x00})},
    };
    return s;
}

// The reads of Apply and Default on the power-on board, in their order: OCP and LN2, then the
// voltages, then the rest.
inline const Ios kSwitchReads = {R(NV, 0xEC, {0x41, 0x23}), R(NV, 0xEE, {0x5F, 0x54})};
inline const Ios kNvvddAutoReads = {R(NV, 0xE1, {0x88, 0xC2}), R(NV, 0x8B, {0xE8, 0x03})};
inline const Ios kFbvddAutoReads = {R(FB, 0xE1, {0x88, 0x42}), R(FB, 0x8B, {0x5F, 0x05})};
inline const Ios kRestReads = {R(OFS, 0x02, {0x00}), R(OFS, 0x01, {0x00}), R(NV, 0xBD, {0x28, 0x00}), R(NV, 0x1E, {0x31})};

// Apply on the power-on board asking for what it holds: reads only, NVVDD not at all while it is
// automatic.
inline const Ios kUnchangedApply = kSwitchReads + kFbvddAutoReads + kRestReads;


// What the power-on board holds, as Apply is asked for it: NVVDD automatic at 1000 mV.
inline const rtx2080ti::BoardSettings kAsPoweredOn =
    Want<Row>({{Row::Auto, 1}, {Row::Nvvdd, 160}, {Row::Fbvdd, 220}, {Row::Pexvdd, 0}, {Row::Frequency, 4},
               {Row::Rail1v8, 0}, {Row::Ln2, 0}, {Row::Loadline, 0}, {Row::Ocp, 1}});

// ---- The board on the machine's first GPU, driven by its protocol --------------------------------

using Board = rtx2080ti::Board;

class Rtx2080TiTrafficTest : public Rtx2080TiSim<BoardTrafficTest> {
protected:
    // The board as detection finds it, with the log cleared.
    std::unique_ptr<Board> Detected() {
        if (machine.Gpus().empty()) AddBoard();
        EXPECT_TRUE(Probe());
        auto board = MakeBoard<Rtx2080TiFamily>(sim::BoardKind::Rtx2080Ti);
        machine.Log().Clear();
        return board;
    }

    // Apply, Default and Auto as the window runs them: each followed by the read of what it changed.
    void ApplyThenRead(Board& board, const rtx2080ti::BoardSettings& wanted) {
        Run(board.Apply(wanted));
        board.ReadAll();
    }
    void DefaultsThenRead(Board& board) {
        Run(board.Defaults());
        board.ReadAll();
    }
    void AutoThenRead(Board& board) {
        Run(board.Auto());
        board.Read(Row::Nvvdd);
    }

    // What a fresh board reads from the board as it stands. Adds to the log.
    Ios ReadBack() {
        const std::size_t mark = machine.Log().Entries().size();
        MakeBoard<Rtx2080TiFamily>(sim::BoardKind::Rtx2080Ti)->ReadAll();
        Ios traffic;
        const auto& entries = machine.Log().Entries();
        for (std::size_t i = mark; i < entries.size(); ++i) traffic.push_back(traffic::FromLog(entries[i]));
        return traffic;
    }

    // The transfers of one operation, then a read of every setting that finds what the board holds.
    void ExpectOperationThenRefresh(const Ios& operation) {
        const sim::TransferLog logged = machine.Log();
        traffic::ExpectTraffic(logged, operation + ReadBack());
    }
};

}  // namespace rtx2080ti_test

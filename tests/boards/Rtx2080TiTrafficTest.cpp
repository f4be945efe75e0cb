// The RTX 2080 Ti board's register traffic: its read, Apply, Default and Auto, which of them write
// what and in which order, each also with a transfer failing at each position (a failed read skips
// the step that needed it, a failed write ends its sequence, the rest goes on); and detection's
// probe, which decides from the GPU's PCI subsystem ID and VBIOS without any I2C traffic.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Rtx2080TiTraffic.h"

namespace rtx2080ti_test {
namespace {

// The board at power-on: everything at its defaults, NVVDD under the GPU's control at 1000 mV.
TEST_F(Rtx2080TiTrafficTest, ReadAllOfThePowerOnBoard) {
    // The board is built directly rather than through Detected, so no probe traffic comes before
    // ReadAll and the log holds only its reads.
    AddBoard();
    const auto board = MakeBoard<Rtx2080TiFamily>(sim::BoardKind::Rtx2080Ti);

    board->ReadAll();

    // The NV control word at 0xE1 is read once for the Auto setting and again for NVVDD. Its
    // answer 0x88 0xC2 means automatic, so NVVDD's voltage comes from 0x8B: 0xE8 0x03 is 0x03E8 =
    // 1000 little-endian. FBVDD's 0x8B answer 0x5F 0x05 is 0x055F = 1375. The other rails follow
    // in a fixed order: PEXVDD, frequency, +1.8V, LN2, loadline, OCP.
    const Ios expected = {
        R(NV, 0xE1, {0x88, 0xC2}),  // Auto
        R(NV, 0xE1, {0x88, 0xC2}),  // NVVDD: automatic, so the measured voltage
        R(NV, 0x8B, {0xE8, 0x03}),
        R(FB, 0xE1, {0x88, 0x42}),  // FBVDD: automatic as well
        R(FB, 0x8B, {0x5F, 0x05}),
        R(OFS, 0x02, {0x00}),       // PEXVDD
        R(NV, 0xBD, {0x28, 0x00}),  // switching frequency
        R(OFS, 0x01, {0x00}),       // +1.8V
        R(NV, 0xEE, {0x5F, 0x54}),  // LN2 mode
        R(NV, 0x1E, {0x31}),        // loadline
        R(NV, 0xEC, {0x41, 0x23}),  // OCP
    };
    ExpectTraffic(expected);
}

TEST_F(Rtx2080TiTrafficTest, ReadAllOfFixedRegulatorsReadsTheirFixedVoltages) {
    AddBoard();
    // Both control words are set to 0x98 ..., the fixed pattern, with codes 0xF0 = 240 for NVVDD
    // and 0xD8 = 216 for FBVDD.
    SetBoard({{{NV, 0xE1, {0x98, 0xE2}}, {NV, 0x21, {0xF0, 0x00}}, {FB, 0xE1, {0x98, 0x42}}, {FB, 0x21, {0xD8, 0x00}}}});
    const auto board = MakeBoard<Rtx2080TiFamily>(sim::BoardKind::Rtx2080Ti);

    board->ReadAll();

    // The reads match the power-on case except that each fixed rail is read at 0x21 (its code)
    // instead of 0x8B (its measured voltage).
    const Ios expected = {
        R(NV, 0xE1, {0x98, 0xE2}), R(NV, 0xE1, {0x98, 0xE2}), R(NV, 0x21, {0xF0, 0x00}),
        R(FB, 0xE1, {0x98, 0x42}), R(FB, 0x21, {0xD8, 0x00}), R(OFS, 0x02, {0x00}),
        R(NV, 0xBD, {0x28, 0x00}), R(OFS, 0x01, {0x00}),      R(NV, 0xEE, {0x5F, 0x54}),
        R(NV, 0x1E, {0x31}),       R(NV, 0xEC, {0x41, 0x23}),
    };
    ExpectTraffic(expected);
}

TEST_F(Rtx2080TiTrafficTest, ApplyWithNothingChangedOnlyReads) {
    const auto board = Detected();

    // kAsPoweredOn asks for exactly what a power-on board holds, so each step reads and compares
    // but has nothing to write.
    ApplyThenRead(*board, kAsPoweredOn);

    ExpectOperationThenRefresh(kUnchangedApply);
    EXPECT_TRUE(machine.Log().Writes().empty());
}

TEST_F(Rtx2080TiTrafficTest, ApplyWritesEveryChangedSettingInOrder) {
    // The scenario carries the starting board, the wanted settings and the expected steps. Its
    // board is loaded before Detected so the probe sees the changed registers.
    const Scenario s = ApplyEverythingChanged();
    AddBoard();
    SetBoard(s.board);
    const auto board = Detected();

    ApplyThenRead(*board, s.wanted);

    ExpectOperationThenRefresh(traffic::Flat(s.steps));
    // After the operation, the simulated regulators are checked directly: FBVDD ends fixed and
    // NVVDD runs at 70, frequency step 7 written as 7 × 10.
    EXPECT_TRUE(fbvdd->IsFixed());
    EXPECT_EQ(nvvdd->ActiveFrequency(), 70);
}

TEST_F(Rtx2080TiTrafficTest, DefaultsPutEverySettingBack) {
    const Scenario s = DefaultsFromEverythingChanged();
    AddBoard();
    SetBoard(s.board);
    const auto board = Detected();

    DefaultsThenRead(*board);

    ExpectOperationThenRefresh(traffic::Flat(s.steps));
}

TEST_F(Rtx2080TiTrafficTest, DefaultsOnADefaultBoardOnlyHandNvvddBack) {
    const auto board = Detected();

    DefaultsThenRead(*board);

    // Default always writes the hand-back, even when NVVDD is already automatic. Its writes come
    // after the OCP/LN2 reads and before FBVDD and the remaining rails.
    ExpectOperationThenRefresh(kSwitchReads + kHandBack + kFbvddAutoReads + kRestReads);
}

// Boards off their defaults in one respect, and what Default writes for it besides handing NVVDD
// back to the GPU.
struct DefaultsCase {
    // Used as the SCOPED_TRACE label, so a failing case can be identified.
    const char* name;
    // Registers that differ from power-on. Where the case names say so, the two numbers that
    // follow are the automatic NVVDD and FBVDD millivolts.
    BoardState board;
    // Only writes are compared for these cases, in order.
    Ios writes;
};

TEST_F(Rtx2080TiTrafficTest, DefaultsWriteOnlyWhatIsOff) {
    // Writes to the OCP/LN2 switches come before kHandBack, and writes to FBVDD and the other
    // rails come after it. FBVDD at 1400 mV is fixed to code 216 (0xD8); 1375 mV is left alone.
    // 0x80 on PEXVDD is sign bit with zero magnitude, so it counts as 0. From -1 (0x81), +1.8V
    // goes through 0x80 and 0x00 and then writes its target 0x00 once more. Frequency is read as
    // the value divided by 10: 0x31 = 49 gives step 4, 0x27 = 39 gives step 3. Step 4 is written
    // as 0x28 = 40 and followed by an empty write to 0x05.
    const DefaultsCase cases[] = {
        {"LN2 on", {{{NV, 0xEE, {0x1F, 0x14}}}}, Ios{W(NV, 0xEE, {0x5F, 0x54})} + kHandBack},
        // Enabling OCP rewrites 0xEE, after which LN2 reads as off and is not written again.
        {"OCP off, LN2 on",
         {{{NV, 0xEC, {0x41, 0x03}}, {NV, 0xEE, {0x1F, 0x14}}}},
         Ios{W(NV, 0xEC, {0x41, 0x23}), W(NV, 0xEE, {0x54, 0x5F}), W(NV, 0x44, {0x0B, 0x0C})} + kHandBack},
        {"OCP off by an unknown pattern", {{{NV, 0xEC, {0x00, 0x00}}}},
         Ios{W(NV, 0xEC, {0x41, 0x23}), W(NV, 0xEE, {0x54, 0x5F}), W(NV, 0x44, {0x0B, 0x0C})} + kHandBack},
        {"FBVDD automatic at 1400 mV", {{}, 1000, 1400},
         kHandBack + Ios{W(FB, 0xE1, {0x98, 0x42}), W(FB, 0x21, {0xD8, 0x00})}},
        {"FBVDD automatic at 1375 mV is already the default", {{}, 1000, 1375}, kHandBack},
        {"FBVDD fixed at 220", {{{FB, 0xE1, {0x98, 0x42}}, {FB, 0x21, {0xD8, 0x00}}}}, kHandBack},
        {"PEXVDD minus zero is zero", {{{OFS, 0x02, {0x80}}}}, kHandBack},
        {"PEXVDD +7", {{{OFS, 0x02, {0x07}}}}, kHandBack + Ios{W(OFS, 0x02, {0x00})}},
        {"+1.8V -1", {{{OFS, 0x01, {0x81}}}},
         kHandBack + Ios{W(OFS, 0x01, {0x80}), W(OFS, 0x01, {0x00}), W(OFS, 0x01, {0x00})}},
        {"frequency 49 is step 4", {{{NV, 0xBD, {0x31, 0x00}}}}, kHandBack},
        {"frequency 39 is step 3", {{{NV, 0xBD, {0x27, 0x00}}}},
         kHandBack + Ios{W(NV, 0xBD, {0x28, 0x00}), W(NV, 0x05, {})}},
        {"loadline 0x21 reads as level 2", {{{NV, 0x1E, {0x21}}}},
         kHandBack + Ios{W(NV, 0x2B, {0x1F}), W(NV, 0x1E, {0x31}), W(NV, 0x2A, {0x20, 0x3A}),
                             W(NV, 0x06, {0x00})}},
    };
    AddBoard();
    for (const DefaultsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a power-on board, so registers changed by an earlier case cannot
        // leak into the next one.
        ResetDevices();
        SetBoard(c.board);
        const auto board = Detected();

        DefaultsThenRead(*board);

        traffic::ExpectWrites(machine.Log(), c.writes);
    }
}

// The offset rails never flip sign in one write: they pass through 0x00 and 0x80.
struct OffsetCase {
    // Offset register: 0x02 for PEXVDD, 0x01 for +1.8V.
    std::uint8_t reg;
    // Starting byte, sign and magnitude: bit 7 is the sign and the low bits the size, so 0x83 is
    // -3.
    std::uint8_t board;
    std::int32_t offset;
    // Every byte written in order. Changing sign writes the zero of the current sign, then the
    // zero of the other sign, then the target.
    std::vector<std::uint8_t> written;
};

TEST_F(Rtx2080TiTrafficTest, ApplyWritesOffsetsThroughZero) {
    const OffsetCase cases[] = {
        {0x02, 0x02, -3, {0x00, 0x80, 0x83}},  // +2 to -3
        {0x02, 0x83, 2, {0x80, 0x00, 0x02}},   // -3 to +2
        {0x02, 0x02, 5, {0x05}},               // +2 to +5
        {0x02, 0x00, -1, {0x00, 0x80, 0x81}},  // 0 to -1
        {0x02, 0x80, 1, {0x80, 0x00, 0x01}},   // -0 to +1
        {0x02, 0x80, -2, {0x82}},              // -0 to -2
        {0x02, 0x80, 0, {}},                   // -0 is 0
        {0x02, 0x84, -4, {}},                  // -4 unchanged
        {0x02, 0x10, 15, {0x0F}},              // +16, beyond what Apply asks, comes back to +15
        {0x01, 0x81, 3, {0x80, 0x00, 0x03}},   // -1 to +3
        {0x01, 0x03, -1, {0x00, 0x80, 0x81}},  // +3 to -1
        {0x01, 0x02, 2, {}},                   // +2 unchanged
    };
    AddBoard();
    for (const OffsetCase& c : cases) {
        // The trace prints the register and the starting byte in decimal.
        SCOPED_TRACE("register " + std::to_string(c.reg) + " from " + std::to_string(c.board) + " to " +
                     std::to_string(c.offset));
        ResetDevices();
        SetBoard({{{OFS, c.reg, {c.board}}}});
        const auto board = Detected();

        // Only one offset is asked for, so the other rail is neither read nor written.
        ApplyThenRead(*board, Want<Row>({{c.reg == 0x02 ? Row::Pexvdd : Row::Rail1v8, c.offset}}));

        Ios expected;
        for (std::uint8_t byte : c.written) expected.push_back(W(OFS, c.reg, {byte}));
        traffic::ExpectWrites(machine.Log(), expected);
    }
}

// OCP and LN2 share register 0xEE; the LN2 step reads it after the OCP write.
struct SwitchCase {
    const char* name;
    // Registers that differ from power-on. At power-on, 0xEC = 0x41 0x23 (OCP on) and 0xEE = 0x5F
    // 0x54 (LN2 off).
    BoardState board;
    int ocp, ln2;  // wanted
    // The bytes written to 0xEE are order-sensitive: OCP on writes 0x54 0x5F, OCP off writes 0x14
    // 0x1F, LN2 on writes 0x1F 0x14 and LN2 off writes 0x5F 0x54.
    Ios writes;
};

TEST_F(Rtx2080TiTrafficTest, ApplyWritesOcpBeforeLn2) {
    // Each OCP change writes three registers: 0xEC, 0xEE and 0x44. Because that write replaces
    // 0xEE, an LN2 that should stay on is written again afterwards ("disable OCP, LN2 stays on").
    // When OCP already matches, as in "LN2 on only", only 0xEE is written.
    const SwitchCase cases[] = {
        {"enable OCP and LN2",
         {{{NV, 0xEC, {0x41, 0x03}}, {NV, 0xEE, {0x14, 0x1F}}, {NV, 0x44, {0x0B, 0x06}}}},
         1, 1,
         {W(NV, 0xEC, {0x41, 0x23}), W(NV, 0xEE, {0x54, 0x5F}), W(NV, 0x44, {0x0B, 0x0C}),
          W(NV, 0xEE, {0x1F, 0x14})}},
        {"disable OCP, LN2 stays on",
         {{{NV, 0xEE, {0x1F, 0x14}}}},
         0, 1,
         {W(NV, 0xEC, {0x41, 0x03}), W(NV, 0xEE, {0x14, 0x1F}), W(NV, 0x44, {0x0B, 0x06}),
          W(NV, 0xEE, {0x1F, 0x14})}},
        {"disable OCP only", {}, 0, 0,
         {W(NV, 0xEC, {0x41, 0x03}), W(NV, 0xEE, {0x14, 0x1F}), W(NV, 0x44, {0x0B, 0x06})}},
        {"LN2 on only", {}, 1, 1, {W(NV, 0xEE, {0x1F, 0x14})}},
        {"LN2 off only", {{{NV, 0xEE, {0x1F, 0x14}}}}, 1, 0, {W(NV, 0xEE, {0x5F, 0x54})}},
        {"nothing to do", {}, 1, 0, {}},
    };
    AddBoard();
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDevices();
        SetBoard(c.board);
        const auto board = Detected();

        ApplyThenRead(*board, Want<Row>({{Row::Ocp, c.ocp}, {Row::Ln2, c.ln2}}));

        traffic::ExpectWrites(machine.Log(), c.writes);
    }
}

TEST_F(Rtx2080TiTrafficTest, ApplyWritesEachLoadlineLevelsCodes) {
    // Level: registers 0x2B, 0x1E, 0x2A (two bytes), 0x06.
    const std::vector<std::vector<std::uint8_t>> codes = {
        {0x1F, 0x31, 0x20, 0x3A, 0x00}, {0x00, 0x10, 0x20, 0x02, 0x00}, {0x00, 0x12, 0x20, 0x1A, 0x00},
        {0x00, 0x14, 0x20, 0x1A, 0x08}, {0x00, 0x16, 0x20, 0x1A, 0x08}, {0x00, 0x17, 0x20, 0x1A, 0x08},
        {0x00, 0x18, 0x20, 0x1A, 0x10}, {0x00, 0x19, 0x20, 0x1A, 0x10}, {0x00, 0x1A, 0x20, 0x1A, 0x10},
        {0x00, 0x1B, 0x20, 0x1A, 0x10}, {0x00, 0x1D, 0x20, 0x1A, 0x18}, {0x00, 0x1F, 0x20, 0x1A, 0x18},
    };
    // The board is detected once and never reset, so each level starts from the one written before
    // it.
    const auto board = Detected();
    // Level 0 is the power-on loadline, so starting at 1 and ending at 0 makes every level differ
    // from the current one. Each iteration therefore writes all four registers.
    for (int level : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}) {
        SCOPED_TRACE("level " + std::to_string(level));
        // The table is indexed by level. Only level 0 writes 0x1F to 0x2B; all other levels write
        // 0x00 there.
        const std::vector<std::uint8_t>& c = codes[static_cast<std::size_t>(level)];
        // Clearing the log here keeps only this level's traffic in what is compared.
        machine.Log().Clear();

        ApplyThenRead(*board, Want<Row>({{Row::Loadline, level}}));

        traffic::ExpectWrites(machine.Log(), {W(NV, 0x2B, {c[0]}), W(NV, 0x1E, {c[1]}), W(NV, 0x2A, {c[2], c[3]}),
                                              W(NV, 0x06, {c[4]})});
    }
}

TEST_F(Rtx2080TiTrafficTest, ApplyWritesTheSwitchingFrequencyAndCommitsIt) {
    AddBoard();
    SetBoard({{{NV, 0xBD, {0x2D, 0x00}}}});  // 45: step 4
    const auto board = Detected();

    // 45 / 10 = 4, so asking for step 4 matches the board and produces no write.
    ApplyThenRead(*board, Want<Row>({{Row::Frequency, 4}}));
    EXPECT_TRUE(machine.Log().Writes().empty());

    machine.Log().Clear();
    ApplyThenRead(*board, Want<Row>({{Row::Frequency, 10}}));

    // Step 10 is written as 0x64 = 100, followed by an empty write to 0x05. After that the
    // simulated NVVDD reports 100.
    traffic::ExpectWrites(machine.Log(), {W(NV, 0xBD, {0x64, 0x00}), W(NV, 0x05, {})});
    EXPECT_EQ(nvvdd->ActiveFrequency(), 100);
}

TEST_F(Rtx2080TiTrafficTest, ApplyWritesFbvddAsCodeMinusFour) {
    AddBoard();
    // The FBVDD code on the board is 0xE2 = 230.
    SetBoard({{{FB, 0xE1, {0x98, 0x42}}, {FB, 0x21, {0xE2, 0x00}}}});  // fixed, code 230
    const auto board = Detected();
    rtx2080ti::BoardSettings wanted = kAsPoweredOn;
    wanted[Row::Fbvdd] = Setting::Of(220);

    // A wanted 220 becomes code 216 (0xD8), four less, and it differs from 230, so FBVDD is
    // written.
    ApplyThenRead(*board, wanted);

    // Already fixed: the control word is read, not written.
    ExpectOperationThenRefresh(kSwitchReads +
                               Ios{R(FB, 0xE1, {0x98, 0x42}), R(FB, 0x21, {0xE2, 0x00}), R(FB, 0xE1, {0x98, 0x42}),
                                   W(FB, 0x21, {0xD8, 0x00})} +
                               kRestReads);
    EXPECT_EQ(fbvdd->Word(0x21), 216u);
}

TEST_F(Rtx2080TiTrafficTest, AutoHandsNvvddBackThenReadsIt) {
    AddBoard();
    // NVVDD starts fixed with code 0xF0, so Auto has something to hand back.
    SetBoard({{{NV, 0xE1, {0x98, 0xE2}}, {NV, 0x21, {0xF0, 0x00}}}});
    const auto board = Detected();

    AutoThenRead(*board);

    // Only NVVDD is read after the hand-back; none of the other rails appear.
    ExpectTraffic(kHandBack + kNvvddAutoReads);
}

// With Auto off, NVVDD is read and compared: a board under the GPU's control at what is asked for
// gets nothing; another voltage gets the fixed-voltage sequence.
TEST_F(Rtx2080TiTrafficTest, ApplyWithAutoOffWritesNvvddOnlyWhenItDiffers) {
    const auto board = Detected();
    rtx2080ti::BoardSettings wanted = kAsPoweredOn;
    wanted[Row::Auto] = Setting::Of(0);

    ApplyThenRead(*board, wanted);
    // The board is automatic at 1000 mV, which is what kAsPoweredOn asks for, so NVVDD is only
    // read.
    ExpectOperationThenRefresh(kSwitchReads + kNvvddAutoReads + kFbvddAutoReads + kRestReads);
    EXPECT_TRUE(machine.Log().Writes().empty());

    wanted[Row::Nvvdd] = Setting::Of(192);
    machine.Log().Clear();
    ApplyThenRead(*board, wanted);
    // The fixed-voltage sequence writes 0x2A, then the code 0xC0 = 192 to 0x21, then the fixed
    // control word to 0xE1, then 0x24, then the code to 0x21 again. The simulated output ends at
    // 1200 mV.
    traffic::ExpectWrites(machine.Log(), {W(NV, 0x2A, {0x01, 0x00}), W(NV, 0x21, {0xC0, 0x00}),
                                          W(NV, 0xE1, {0x98, 0xE2}), W(NV, 0x24, {0x18, 0x01}),
                                          W(NV, 0x21, {0xC0, 0x00})});
    EXPECT_EQ(nvvdd->OutputMillivolts(), 1200);
}

TEST_F(Rtx2080TiTrafficTest, ApplyLeavesAnAutomaticNvvddAlone) {
    const auto board = Detected();
    rtx2080ti::BoardSettings wanted = kAsPoweredOn;
    // With Auto on, the NVVDD value asked for is not compared and never causes a write.
    wanted[Row::Nvvdd] = Setting::Of(248);

    ApplyThenRead(*board, wanted);

    ExpectOperationThenRefresh(kUnchangedApply);
    EXPECT_TRUE(machine.Log().Writes().empty());
}

// A setting not asked for is neither read nor written.
TEST_F(Rtx2080TiTrafficTest, ApplyLeavesSettingsNotAskedForAlone) {
    struct TypedCase {
        std::vector<Row> unasked;
        // Only NV reads of these registers are removed from kUnchangedApply.
        std::vector<std::uint8_t> unread;  // registers the Apply steps then do not read
    };
    const TypedCase cases[] = {
        {{Row::Ocp}, {0xEC}},
        {{Row::Ln2}, {0xEE}},
        {{Row::Loadline}, {0x1E}},
        {{Row::Ln2, Row::Loadline, Row::Ocp}, {0xEC, 0xEE, 0x1E}},
    };
    AddBoard();
    for (const TypedCase& c : cases) {
        ResetDevices();
        // The loadline starts at 0x17, which is level 5, the level asked for. The loadline is
        // therefore read but not written.
        SetBoard({{{NV, 0x1E, {0x17}}}});
        const auto board = Detected();
        rtx2080ti::BoardSettings wanted = kAsPoweredOn;
        wanted[Row::Loadline] = Setting::Of(5);
        // NotRead marks a setting as not asked for, so its Apply step does not touch the board.
        for (Row item : c.unasked) wanted[item] = Setting::NotRead("no choice");

        ApplyThenRead(*board, wanted);

        Ios expected;
        for (const Io& io : kUnchangedApply) {
            bool unread = false;
            for (std::uint8_t reg : c.unread) unread = unread || (io.entry.device == NV && io.entry.reg == reg);
            // The expected 0x1E read answers 0x17, since this board differs from power-on there.
            if (!unread) expected.push_back(io.entry.reg == 0x1E ? R(NV, 0x1E, {0x17}) : io);
        }
        ExpectOperationThenRefresh(expected);
        EXPECT_TRUE(machine.Log().Writes().empty());
    }
}

// ---- A transfer failing at each position -----------------------------------------------------------

class Rtx2080TiFailureTrafficTest : public Rtx2080TiTrafficTest {
protected:
    // Runs the operation with transfer n failing (n = 0: none) and checks its traffic. The closing
    // read is what a fresh board then reads from the board.
    void RunWithFailureAt(const Scenario& scenario, const std::function<void(Board&)>& operation, std::size_t n) {
        // Each failure position starts a fresh board, so a write that landed in an earlier run
        // does not change the starting state.
        ResetDevices();
        SetBoard(scenario.board);
        // The probe runs before the log is cleared, so its traffic is not counted in the
        // positions.
        ASSERT_TRUE(Probe());
        const auto board = MakeBoard<Rtx2080TiFamily>(sim::BoardKind::Rtx2080Ti);
        machine.Log().Clear();
        // Positions count from 1 at the operation's first transfer.
        if (n != 0) machine.FailTransferAt(n);

        operation(*board);
        // The fault is removed before ReadBack, so the reference read sees the board as the
        // failing operation left it.
        machine.ClearTransferFaults();

        // The log is copied before ReadBack, since ReadBack adds its own transfers to the live
        // log.
        const sim::TransferLog logged = machine.Log();
        const Ios reference = ReadBack();
        ASSERT_EQ(reference.size(), kRefreshReads) << machine.Log().Dump();
        // Steps are stripped of their answers because a failure changes what later reads return.
        // The closing refresh takes its answers from the reference read instead.
        const Script script = traffic::Join({traffic::WithoutAnswers(scenario.steps), RefreshSteps(reference)});
        const Ios expected = traffic::WithFault(script, n);
        ASSERT_EQ(traffic::Logged(logged, expected), traffic::Lines(expected));
    }

    void Sweep(const Scenario& scenario, const std::function<void(Board&)>& operation) {
        AddBoard();
        // The range covers every transfer of the steps plus the closing refresh reads, so a
        // failure is also injected inside the final read.
        traffic::SweepFaults(traffic::TransferCount(traffic::Flat(scenario.steps)) + kRefreshReads,
                             [&](std::size_t n) { RunWithFailureAt(scenario, operation, n); });
    }
};

TEST_F(Rtx2080TiFailureTrafficTest, ReadAll) {
    Scenario scenario = ApplyEverythingChanged();
    // Clearing the steps leaves only the refresh, which is exactly what ReadAll issues on this
    // board.
    scenario.steps.clear();
    Sweep(scenario, [](Board& board) { board.ReadAll(); });
}

TEST_F(Rtx2080TiFailureTrafficTest, ReadAllOnAFixedBoard) {
    // Its starting board has the rails fixed, so the fixed-rail reads at 0x21 are swept.
    Scenario scenario = DefaultsFromEverythingChanged();
    scenario.steps.clear();
    Sweep(scenario, [](Board& board) { board.ReadAll(); });
}

TEST_F(Rtx2080TiFailureTrafficTest, ApplyWithEverySettingChanged) {
    const Scenario scenario = ApplyEverythingChanged();
    Sweep(scenario, [&](Board& board) { ApplyThenRead(board, scenario.wanted); });
}

TEST_F(Rtx2080TiFailureTrafficTest, DefaultsWithEverySettingAway) {
    Sweep(DefaultsFromEverythingChanged(), [&](Board& board) { DefaultsThenRead(board); });
}

// Auto reads only NVVDD afterwards, and what it reads there depends on how far the hand-back came,
// so each case is written out.
struct AutoCase {
    std::size_t failAt;
    Ios traffic;
};

TEST_F(Rtx2080TiFailureTrafficTest, AutoHandBack) {
    const Ios& handBack = kHandBack;
    // 0xC8 is the starting code 200. 0xC0 = 192 is what the hand-back's early writes leave in
    // 0x21.
    const Ios fixedAt200 = {R(NV, 0xE1, {0x98, 0xE2}), R(NV, 0x21, {0xC8, 0x00})};
    const Ios fixedAt192 = {R(NV, 0xE1, {0x98, 0xE2}), R(NV, 0x21, {0xC0, 0x00})};
    // kHandBack is four transfers. A failure at 1 or 2 ends it before the code changes, so NVVDD
    // still reads fixed at 200. A failure at 3 or 4 comes after the code became 192. Positions 5
    // and 6 fail the closing reads: when the 0xE1 read fails, 0x8B is never read.
    const AutoCase cases[] = {
        {0, handBack + Ios{R(NV, 0xE1, {0x88, 0xC2}), R(NV, 0x8B, {0xE8, 0x03})}},
        {1, Ios{handBack[0].Failing()} + fixedAt200},
        {2, Ios{handBack[0], handBack[1].Failing()} + fixedAt200},
        {3, Ios{handBack[0], handBack[1], handBack[2].Failing()} + fixedAt192},
        {4, Ios{handBack[0], handBack[1], handBack[2], handBack[3].Failing()} + fixedAt192},
        {5, handBack + Ios{R(NV, 0xE1, {0x88, 0xC2}).Failing()}},
        {6, handBack + Ios{R(NV, 0xE1, {0x88, 0xC2}), R(NV, 0x8B, {0xE8, 0x03}).Failing()}},
    };
    AddBoard();
    for (const AutoCase& c : cases) {
        SCOPED_TRACE("transfer " + std::to_string(c.failAt) + " fails");
        ResetDevices();
        SetBoard({{{NV, 0xE1, {0x98, 0xE2}}, {NV, 0x21, {0xC8, 0x00}}}});
        // MakeBoard without a probe, so failAt counts from Auto's first transfer.
        const auto board = MakeBoard<Rtx2080TiFamily>(sim::BoardKind::Rtx2080Ti);
        if (c.failAt != 0) machine.FailTransferAt(c.failAt);

        AutoThenRead(*board);

        ExpectTraffic(c.traffic);
    }
}

// ---- Detection probe ------------------------------------------------------------------------------

struct ProbeCase {
    const char* name;
    // A present value is the full 32 bits: the upper half is the device, the lower half the
    // vendor.
    std::optional<std::uint32_t> subsystem;  // nullopt: the PCI query fails
    std::optional<std::string> vbios;        // nullopt: the VBIOS query fails
    bool detected;
};

// An upper half of 0x2589 is enough on its own, whatever the lower half is and whatever the VBIOS
// says. 0x12FA10DE only matches together with the exact string "90.02.17.40.88"; a trailing space,
// a missing character or an empty string fails.
const ProbeCase kProbeCases[] = {
    {"RetailBoard", 0x25891462, std::nullopt, true},
    {"AnyVendorHalf", 0x2589FFFF, std::nullopt, true},
    {"ZeroVendorHalf", 0x25890000, std::nullopt, true},
    {"RetailBoardIgnoresVbios", 0x25891462, "00.00.00.00.00", true},
    {"ReferenceWithItsVbios", 0x12FA10DE, "90.02.17.40.88", true},
    {"ReferenceWithOtherVbios", 0x12FA10DE, "90.02.17.40.89", false},
    {"ReferenceWithLongerVbios", 0x12FA10DE, "90.02.17.40.88 ", false},
    {"ReferenceWithShorterVbios", 0x12FA10DE, "90.02.17.40.8", false},
    {"ReferenceWithEmptyVbios", 0x12FA10DE, "", false},
    {"ReferenceVbiosQueryFails", 0x12FA10DE, std::nullopt, false},
    {"ReferenceDeviceOtherVendor", 0x12FA1462, "90.02.17.40.88", false},
    {"ReferenceVendorOtherDevice", 0x12FB10DE, "90.02.17.40.88", false},
    {"VendorHalfMatchesOnly", 0x14622589, std::nullopt, false},
    {"NeighbourDevice", 0x258A1462, std::nullopt, false},
    {"Rtx3080TiBoard", 0x39981462, std::nullopt, false},
    {"ZeroSubsystem", 0x00000000, std::nullopt, false},
    {"PciQueryFails", std::nullopt, "90.02.17.40.88", false},
};

// googletest calls this to print a parameter, so failures name the case instead of dumping bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class Rtx2080TiProbe : public Rtx2080TiTrafficTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Rtx2080TiProbe, DecidesFromSubsystemAndVbiosWithoutI2c) {
    const ProbeCase& c = GetParam();
    sim::SimGpu& gpu = AddBoard();
    gpu.subsystemId = c.subsystem;
    gpu.vbios = c.vbios;
    // The identity is read here, before the count is taken, so the probe may only use what was
    // already gathered.
    const GpuIdentity identity = IdentityOf(Gpus(), 0);
    const std::uint32_t before = machine.NvApiCalls();

    EXPECT_EQ(ProbeSimBoardAs(sim::BoardKind::Rtx2080Ti, identity, Gpus(), 0), c.detected);
    EXPECT_EQ(machine.NvApiCalls(), before) << "the probe decides from what was read of the GPU before";
    EXPECT_EQ(machine.TransferCount(), 0u);
}

// The suffix of each test name comes from ProbeCase::name, so those names must be valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, Rtx2080TiProbe, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& param) { return std::string(param.param.name); });

TEST_F(Rtx2080TiTrafficTest, ProbeUsesTheGpuAtItsIndexInHandleOrder) {
    // The second GPU's handle 0x1000 sorts before this board's 0x2000. Index 0 is therefore the
    // other board and index 1 this one.
    AddBoard(0x2000, 0x25891462);
    machine.AddGpu(0x1000, "other").subsystemId = 0x39981462;

    EXPECT_FALSE(Probe(0));
    EXPECT_TRUE(Probe(1));
}

TEST_F(Rtx2080TiTrafficTest, ProbeOfAnIndexBeyondTheListAsksNvApiNothing) {
    AddBoard();
    // The GPU list is built before the count is taken, so only the probe's own NvAPI calls are
    // compared.
    Gpus();
    const std::uint32_t before = machine.NvApiCalls();

    EXPECT_FALSE(Probe(1));
    EXPECT_EQ(machine.NvApiCalls(), before);
}

TEST_F(Rtx2080TiTrafficTest, ProbeWithoutNvApiIsNotDetected) {
    AddBoard();
    // With NvAPI initialization failing, no GPU can be identified and no transfer is made.
    machine.FailInitialize();

    EXPECT_FALSE(Probe(0));
    EXPECT_EQ(machine.TransferCount(), 0u);
}

}  // namespace
}  // namespace rtx2080ti_test

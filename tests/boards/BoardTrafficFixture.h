#pragma once
// A board's jobs on the simulated machine, with no window: boards made by MakeSimBoard on the GPUs
// the test adds, pauses going into the machine's transfer log, and the log compared with expected
// traffic tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

#include "boards/FamilyBoard.h"
#include "model/BoardJob.h"
#include "sim/MachineSleeper.h"
#include "support/SimBoards.h"
#include "support/SimFixture.h"
#include "support/Traffic.h"

class BoardTrafficTest : public SimFixture {
protected:
    // The board of this kind on GPU g, made after the GPU list exists.
    template <typename Family>
    std::unique_ptr<FamilyBoard<Family>> MakeBoard(sim::BoardKind kind, std::uint32_t g = 0) {
        return MakeSimBoard<Family>(kind, Gpus(), g);
    }

    template <typename Job>
    void Run(const std::unique_ptr<Job>& job) {
        RunToEnd(*job, sleeper);
    }

    void ClearLog() { machine.Log().Clear(); }
    void ExpectTraffic(const traffic::Ios& expected) const { traffic::ExpectTraffic(machine.Log(), expected); }
    void ExpectTraffic(const traffic::Script& expected) const { traffic::ExpectTraffic(machine.Log(), expected); }

    // Every transfer named the GPU and port 1.
    void ExpectTransportOf(std::uint32_t g) const {
        for (const sim::LogEntry& e : machine.Log().Entries()) {
            if (e.kind == sim::LogEntry::Kind::Pause) continue;
            EXPECT_EQ(e.gpu, g) << sim::TransferLog::Format(e);
            EXPECT_TRUE(e.portSet && e.port == 1) << sim::TransferLog::Format(e);
        }
    }

    sim::MachineSleeper sleeper{machine};
};

// Wanted settings: the items named, at these values; the others not read (a list without a choice).
template <typename Item>
Settings<Item> Want(std::initializer_list<std::pair<Item, std::int32_t>> items) {
    Settings<Item> wanted;
    for (const auto& [item, value] : items) wanted[item] = Setting::Of(value);
    return wanted;
}

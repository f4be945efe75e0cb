#pragma once
// The RTX 2080 Ti on the simulator: its devices on a GPU, registers set behind the program's back,
// and detection's probe of it, for a fixture on the simulated machine (Base: a SimFixture).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/Boards.h"
#include "sim/OffsetDevice2080Ti.h"
#include "sim/Regulator2080Ti.h"
#include "support/SimBoards.h"
#include "support/SimFixture.h"

namespace rtx2080ti_test {

// Devices by their 8-bit address.
constexpr std::uint8_t NV = 0x40, FB = 0x44, OFS = 0x24;

// A board register set behind the program's back, and a board's state before a test.
struct Poke {
    std::uint8_t device;
    std::uint8_t reg;
    std::vector<std::uint8_t> bytes;
};
struct BoardState {
    std::vector<Poke> pokes;
    std::uint16_t nvvddRequestMv = 1000;  // what the GPU asks for while a rail is automatic
    std::uint16_t fbvddRequestMv = 1375;
};

template <class Base>
class Rtx2080TiSim : public Base {
protected:
    void SetBoard(const BoardState& state) {
        nvvdd->SetGpuRequest(state.nvvddRequestMv);
        fbvdd->SetGpuRequest(state.fbvddRequestMv);
        for (const Poke& poke : state.pokes) {
            sim::RegisterDevice* device = poke.device == NV ? static_cast<sim::RegisterDevice*>(nvvdd)
                                          : poke.device == FB ? static_cast<sim::RegisterDevice*>(fbvdd)
                                                              : static_cast<sim::RegisterDevice*>(offsets);
            device->Poke(poke.reg, poke.bytes);
        }
    }

    // Fresh devices in power-on state on the first GPU, no faults, an empty log.
    void ResetDevices() {
        Wire(this->machine.Gpus().at(0));
        this->machine.ClearTransferFaults();
        this->machine.Log().Clear();
    }

    // The board, with the GPU identity of a retail 2080 Ti board. The devices are those of the
    // first board added.
    sim::SimGpu& AddBoard(std::uintptr_t handle = 0x1000, std::uint32_t subsystem = 0x25891462) {
        sim::SimGpu& gpu =
            this->AddBoardGpu(sim::BoardKind::None, handle, "NVIDIA GeForce RTX 2080 Ti", subsystem);
        if (!nvvdd) {
            Wire(gpu);
        } else {
            gpu.Attach(sim::kBoardPort, NV, first_.at(0));
            gpu.Attach(sim::kBoardPort, FB, first_.at(1));
            gpu.Attach(sim::kBoardPort, OFS, first_.at(2));
        }
        return gpu;
    }

    // Detection's probe of the RTX 2080 Ti on the GPU of this index.
    bool Probe(std::uint32_t index = 0) { return ProbeSimBoard(sim::BoardKind::Rtx2080Ti, this->Gpus(), index); }

    sim::Regulator2080Ti* nvvdd = nullptr;
    sim::Regulator2080Ti* fbvdd = nullptr;
    sim::OffsetDevice2080Ti* offsets = nullptr;

private:
    // Puts the board's devices in their power-on state on the GPU.
    void Wire(sim::SimGpu& gpu) {
        sim::AttachBoard(gpu, sim::BoardKind::Rtx2080Ti);
        nvvdd = &DeviceOn<sim::Regulator2080Ti>(gpu, NV);
        fbvdd = &DeviceOn<sim::Regulator2080Ti>(gpu, FB);
        offsets = &DeviceOn<sim::OffsetDevice2080Ti>(gpu, OFS);
        first_ = {gpu.devices.at({sim::kBoardPort, NV}), gpu.devices.at({sim::kBoardPort, FB}),
                  gpu.devices.at({sim::kBoardPort, OFS})};
    }
    std::vector<std::shared_ptr<sim::I2cDevice>> first_;
};

}  // namespace rtx2080ti_test

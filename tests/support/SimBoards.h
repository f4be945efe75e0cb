#pragma once
// The one place the tests make boards and ask detection's probes, so that a change in how boards
// are made is made here: a board of a family on a simulated GPU's board port, driven as the
// simulator's board of that kind is (through the MCU, at the regulators), made without the probe
// as detection makes it once the probe found the board; and the probe of the type that finds a
// board of that kind.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "app/SupportedBoards.h"
#include "boards/BoardTypes.h"
#include "boards/FamilyBoard.h"
#include "boards/Rtx2080TiProtocol.h"
#include "boards/Rtx3080TiProtocol.h"
#include "gpu/GpuBus.h"
#include "gpu/GpuList.h"
#include "sim/Boards.h"

template <typename Family>
std::unique_ptr<FamilyBoard<Family>> MakeSimBoard(sim::BoardKind kind, const GpuList& gpus, std::uint32_t gpuIndex) {
    const BoardProtocol<typename Family::Item>* protocol = nullptr;
    if constexpr (std::is_same_v<Family, Rtx3080TiFamily>) {
        if (kind == sim::BoardKind::Rtx3080TiMcu) protocol = &rtx3080ti::McuProtocol();
        if (kind == sim::BoardKind::Rtx3080TiDirect) protocol = &rtx3080ti::RegulatorProtocol();
    } else if constexpr (std::is_same_v<Family, Rtx2080TiFamily>) {
        if (kind == sim::BoardKind::Rtx2080Ti) protocol = &rtx2080ti::Protocol();
    }
    if (!protocol) throw std::logic_error(std::string("no board of this family: ") + sim::BoardKindName(kind));
    return std::make_unique<FamilyBoard<Family>>(std::make_unique<GpuBus>(gpus, gpuIndex, sim::kBoardPort), *protocol);
}

// Detection's type for the simulator's board of this kind.
inline const BoardType& BoardTypeOf(sim::BoardKind kind) {
    const wchar_t* name = kind == sim::BoardKind::Rtx3080TiMcu      ? L"RTX 3080 Ti through its MCU"
                          : kind == sim::BoardKind::Rtx3080TiDirect ? L"RTX 3080 Ti at its regulators"
                          : kind == sim::BoardKind::Rtx2080Ti       ? L"RTX 2080 Ti"
                                                                    : L"";
    for (const BoardType& type : BoardTypes())
        if (std::wstring(type.name) == name) return type;
    throw std::logic_error(std::string("no board type for ") + sim::BoardKindName(kind));
}

// Whether that type's probe finds its board on the GPU at this index of the list, which the
// driver describes as identity.
inline bool ProbeSimBoardAs(sim::BoardKind kind, const GpuIdentity& identity, const GpuList& gpus,
                            std::uint32_t gpuIndex) {
    const BoardType& type = BoardTypeOf(kind);
    GpuBus bus(gpus, gpuIndex, type.port);
    return type.probe(identity, bus);
}
// The same with what the driver says of that GPU.
inline bool ProbeSimBoard(sim::BoardKind kind, const GpuList& gpus, std::uint32_t gpuIndex) {
    return ProbeSimBoardAs(kind, IdentityOf(gpus, gpuIndex), gpus, gpuIndex);
}

#pragma once
// Which board a GPU carries: the board types as a table of {name, probe, make}, tried in order.
// An RTX 3080 Ti whose MCU answers is driven through it, even though it would pass the direct
// type's PCI test as well; the RTX 2080 Ti comes last. Detection is handed what the driver says
// of the GPU and a bus on each port it tries; it asks the driver nothing itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "boards/Rtx2080TiFamily.h"
#include "boards/Rtx3080TiFamily.h"
#include "model/BoardBus.h"

// A board of either family, typed.
using AnyBoard = std::variant<std::unique_ptr<rtx2080ti::Board>, std::unique_ptr<rtx3080ti::Board>>;

// What the driver says of a GPU, read before any transfer on its bus.
struct GpuIdentity {
    std::optional<std::uint32_t> subsystemId;  // PCI subsystem ID: device in the upper half, vendor in the lower
    std::optional<std::wstring> vbiosVersion;  // "90.02.17.40.88"
    std::wstring busId;                        // "0000:01:00.0"; empty when the platform cannot tell
};

struct BoardType {
    // For people: "RTX 3080 Ti through its MCU", "RTX 3080 Ti at its regulators", "RTX 2080 Ti".
    const wchar_t* name;
    std::uint8_t port;  // of the GPU's I2C bus, where the board's devices answer
    // Whether the GPU carries this type; bus is the board's bus on that port.
    bool (*probe)(const GpuIdentity& gpu, BoardBus& bus);
    AnyBoard (*make)(std::unique_ptr<BoardBus> bus);
};

// In the order detection tries them.
const std::vector<BoardType>& BoardTypes();

struct FoundBoard {
    const BoardType* type;
    AnyBoard board;
};

// Every setting of the board as it reads now, described in its family's terms.
std::vector<ShownSetting> ReadShown(const AnyBoard& board);

// A bus to the GPU on one port of its I2C bus.
using BusOpener = std::function<std::unique_ptr<BoardBus>(std::uint8_t port)>;

// The board on one GPU: the first type whose probe finds it, made on its own bus to the GPU; none
// when no type does.
std::optional<FoundBoard> DetectBoard(const GpuIdentity& gpu, const BusOpener& openBus);

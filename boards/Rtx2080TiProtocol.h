#pragma once
// The RTX 2080 Ti board's register protocol: its NVVDD and FBVDD regulators
// (0x40, 0x44) and the offset device (0x24) that trims PEXVDD and +1.8V. Every write sequence goes
// on only while its writes succeed.
#include "boards/BoardProtocol.h"
#include "boards/Rtx2080TiItems.h"

namespace rtx2080ti {

const BoardProtocol<Item>& Protocol();

}  // namespace rtx2080ti

#pragma once
// An RTX 3080 Ti board's two register protocols: through its microcontroller, and straight at its
// regulators. The two boards differ only here.
#include "boards/BoardProtocol.h"
#include "boards/Rtx3080TiItems.h"

namespace rtx3080ti {

// The board reached through its microcontroller (MCU, device 0x5A): every setting is one MCU
// register, and the MCU drives the regulators. It wants a pause of 100 ms after each setting
// written, acknowledged or not, and 200 ms once the defaults are in.
const BoardProtocol<Item>& McuProtocol();
// Detection: the MCU identifies itself, then takes the handshake. True when both succeeded.
bool ProbeMcu(BoardBus& bus);

// The board driven without its microcontroller: straight at its three voltage regulators, NVVDD
// (0x40), FBVDD (0x44) and MSVDD (0x7C). Nothing here pauses. Many settings are a bit or a field of
// a register: the plan reads it and writes it back changed.
const BoardProtocol<Item>& RegulatorProtocol();

}  // namespace rtx3080ti

#pragma once
// A board's register protocol: functions of the bus they are handed, with no state of their own. It reads one item, plans the setting of one item, hands a rail back to
// automatic control and finishes the defaults; plans run later, on whichever bus the job is on.
#include <cstdint>
#include <optional>

#include "model/BoardBus.h"
#include "model/Plan.h"

template <typename Item>
struct BoardProtocol {
    // One read of one item, as the board reports it; nullopt when the read failed.
    std::optional<std::int32_t> (*read)(BoardBus& bus, Item item);
    // Sets one item (never Auto) to a value within the family's range for it.
    Plan (*setPlan)(Item item, std::int32_t value);
    // Hands a rail of the family's defaults back to automatic control; the plan completing is a
    // hand-back that succeeded.
    Plan (*handBack)(Item rail);
    // What follows the defaults, before the board is read again.
    Plan (*afterDefaults)();
};

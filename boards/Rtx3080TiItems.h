#pragma once
// The RTX 3080 Ti family's ten items, which a board reads and its profile stores.
#include "model/Settings.h"

namespace rtx3080ti {

enum class Item { Auto, Nvvdd, Fbvdd, Msvdd, NvFrequency, MsFrequency, NvLoadline, MsLoadline, NvOcp, MsOcp, kCount };

// Auto holds non-zero for automatic control; rails hold voltage codes, frequencies 100 kHz units,
// loadlines levels, OCP 1 for enabled.
using BoardSettings = ::Settings<Item>;

}  // namespace rtx3080ti

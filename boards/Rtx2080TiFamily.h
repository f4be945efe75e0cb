#pragma once
// The RTX 2080 Ti family: its items, their ranges and texts, its orders and defaults, and the
// board type that drives it.
#include "boards/FamilyBoard.h"
#include "boards/ItemTraits.h"
#include "boards/Rtx2080TiProtocol.h"
#include "boards/Rtx2080TiItems.h"

struct Rtx2080TiFamily {
    using Item = rtx2080ti::Item;
    // Sync reaches the boards of one family.
    static constexpr int kId = 1;

    static const FamilyTable<Item>& Table();
    static constexpr bool kHasProfile = false;
};

namespace rtx2080ti {
using Board = FamilyBoard<Rtx2080TiFamily>;
}  // namespace rtx2080ti

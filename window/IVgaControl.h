#pragma once
// What the controller window knows of a board: the operations it forwards to a board, in the
// panel's terms. The window owns what the user wants as a value: the settings the panel shows,
// which a slider moved or a list choice changes and every operation's read-back replaces, and each
// board's Auto flag. An operation is handed the panel and that value, and keeps the value as the
// panel shows it; nothing reads a control to learn what the user wants.
#include <optional>
#include <variant>

#include "boards/Rtx2080TiItems.h"
#include "boards/Rtx3080TiItems.h"
#include "dialog/ControlPanel.h"

// The settings a user asks of a board of one family.
using WantedSettings = std::variant<rtx2080ti::BoardSettings, rtx3080ti::BoardSettings>;

// One board on the window's panel, for the length of one operation.
struct BoardOnPanel {
    ControlPanel& panel;
    // What the panel shows, which is what the user asks of the selected board. An item the panel
    // does not show, or a list without a choice, is not read: Apply leaves it alone.
    WantedSettings& shown;
    // The board's own Auto flag: Apply leaves NVVDD to the board while it is set.
    bool& automatic;
};

class IVgaControl {
public:
    virtual ~IVgaControl() = default;

    // Sync reaches the boards of one family.
    virtual int GetFamily() const = 0;
    // Lays the family's items out on the panel and shows what the board reads; an item it did not
    // report is not asked of it.
    virtual void Activate(BoardOnPanel view) = 0;
    // The user moved a slider, chose from a list or typed into one: the control's new state
    // becomes what the panel shows. A control that is no item of the family changes nothing.
    virtual void OnInput(BoardOnPanel view, int controlId) = 0;
    // Apply of these settings, with this board's own Auto flag, then the board read back.
    virtual void Apply(BoardOnPanel view, const WantedSettings& wanted) = 0;
    virtual void LoadDefaults(BoardOnPanel view) = 0;
    // The user ticked or cleared the Auto box.
    virtual void SetAuto(BoardOnPanel view, bool checked) = 0;
    virtual void OnTimerTick() = 0;
    // Shows the family's profile on the panel, without touching the board, and gives its Sync
    // flag; none when there is no profile (the panel unchanged).
    virtual std::optional<bool> LoadProfile(BoardOnPanel view) = 0;
    // Writes the board's current settings, with the window's Sync flag, as the family's profile.
    virtual void SaveProfile(bool sync) = 0;
};

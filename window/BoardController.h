#pragma once
// The window's adapter between one board and the panel: it runs the board's jobs and shows what
// the board reads back through the presenter, keeping the window's value as the panel shows it.
// One adapter serves every family; the RTX 3080 Ti's two boards (through the MCU, at the
// regulators) differ only in the board's protocol.
#include <memory>
#include <optional>
#include <utility>

#include "boards/FamilyBoard.h"
#include "boards/ProfileReader.h"
#include "boards/Rtx2080TiFamily.h"
#include "boards/Rtx3080TiFamily.h"
#include "dialog/ControlPanel.h"
#include "model/BoardJob.h"
#include "model/Sleeper.h"
#include "profile/ProfileStore.h"
#include "window/IVgaControl.h"
#include "window/PanelMaps.h"
#include "window/PanelPresenter.h"

template <typename Family>
class BoardController final : public IVgaControl {
public:
    using Item = typename Family::Item;
    using BoardSettings = Settings<Item>;
    using Board = FamilyBoard<Family>;

    BoardController(std::unique_ptr<Board> board, Sleeper& sleeper, ProfileStore& profiles)
        : board_(std::move(board)),
          sleeper_(sleeper),
          profiles_(profiles),
          presenter_(Family::Table(), PanelMapOf<Family>()) {}

    int GetFamily() const override { return Family::kId; }

    void Activate(BoardOnPanel view) override {
        presenter_.Configure(view.panel, view.automatic);
        view.shown = BoardSettings{};
        Refresh(view);
    }

    void OnInput(BoardOnPanel view, int controlId) override {
        presenter_.TakeInput(view.panel, controlId, Shown(view));
    }

    void Apply(BoardOnPanel view, const WantedSettings& wanted) override {
        const auto* settings = std::get_if<BoardSettings>(&wanted);
        // Sync hands on only what the panel asked of a board of this family.
        if (!settings) return;
        BoardSettings asked = *settings;
        asked[Item::Auto] = Setting::Of(view.automatic ? 1 : 0);
        RunToEnd(*board_->Apply(asked), sleeper_);
        Refresh(view);
    }

    void LoadDefaults(BoardOnPanel view) override {
        RunToEnd(*board_->Defaults(), sleeper_);
        Refresh(view);
    }

    void OnTimerTick() override {}

    void SetAuto(BoardOnPanel view, bool checked) override {
        if (checked == view.automatic) return;
        view.automatic = checked;
        Shown(view)[Item::Auto] = Setting::Of(checked ? 1 : 0);
        presenter_.ShowFlagHolds(view.panel, Item::Auto, checked);
        // Unchecking writes nothing: the board keeps control until Apply sets a fixed voltage.
        if (!checked) return;
        RunToEnd(*board_->Auto(), sleeper_);
        if (const std::optional<std::int32_t> code = board_->Read(Item::Nvvdd)) ShowValue(view, Item::Nvvdd, *code);
    }

    std::optional<bool> LoadProfile(BoardOnPanel view) override {
        if constexpr (!Family::kHasProfile) {
            (void)view;
            return std::nullopt;
        } else {
            // The window shows no message: what the profile's warnings tell is the command line's to print.
            const Rtx3080TiProfile profile = ReadRtx3080TiProfile(profiles_, Family::ProfileSectionName());
            if (profile.found != SectionFound::Found) return std::nullopt;
            for (const ItemTraits<Item>& t : Family::Table().items) ShowValue(view, t.item, profile.stored[t.item].value);
            return profile.sync;
        }
    }

    void SaveProfile(bool sync) override {
        if constexpr (Family::kHasProfile) {
            BoardSettings read;
            for (Item item : Family::ProfileOrder())
                if (const std::optional<std::int32_t> value = board_->Read(item)) read[item] = Setting::Of(*value);
            // A file that cannot be written is not reported.
            profiles_.WriteSection(Family::ProfileSectionName(), Family::ToProfile(read, sync));
        } else {
            (void)sync;
        }
    }

private:
    // The panel's value as this family's settings; a value of another family's board is not this one's.
    static BoardSettings& Shown(BoardOnPanel view) {
        if (!std::holds_alternative<BoardSettings>(view.shown)) view.shown = BoardSettings{};
        return std::get<BoardSettings>(view.shown);
    }

    // The board read onto the panel. An unreadable Auto flag shows as off; an item not read keeps
    // what its control showed.
    void Refresh(BoardOnPanel view) {
        const BoardSettings read = board_->ReadAll();
        const Setting& automatic = read[Item::Auto];
        ShowValue(view, Item::Auto, automatic.read && automatic.value != 0 ? 1 : 0);
        for (Item item : Family::Table().readOrder)
            if (item != Item::Auto && read[item].read) ShowValue(view, item, read[item].value);
    }

    void ShowValue(BoardOnPanel view, Item item, std::int32_t value) {
        if (item == Item::Auto) view.automatic = value != 0;
        presenter_.Show(view.panel, item, value, Shown(view));
    }

    std::unique_ptr<Board> board_;
    Sleeper& sleeper_;
    ProfileStore& profiles_;
    PanelPresenter<Item> presenter_;
};

// The RTX 2080 Ti's controller, and that of either RTX 3080 Ti board.
using Rtx2080TiZyl = BoardController<Rtx2080TiFamily>;
using Rtx3080TiControl = BoardController<Rtx3080TiFamily>;

#include "app/CDlg3080TiZYL.h"

#include <array>
#include <utility>

#include "app/AppTitle.h"
#include "diag/CDlgTest.h"
#include "res/ControlIds.h"
#include "res/DialogTemplates.h"

namespace {

// The window's own controls that start work. The panel's controls stay as the controllers set
// them (the NVVDD slider follows Auto); the window drops the user's input to them while busy.
constexpr std::array<int, 8> kStartWork = {ctl::kDeviceList, ctl::kSync, ctl::kAuto, ctl::kLoad,
                                           ctl::kSave, ctl::kTest, ctl::kApply, ctl::kDefault};

}  // namespace

CDlg3080TiZYL::CDlg3080TiZYL(DialogFramework& framework, const BoardServices& services, ProcessServices& process,
                             std::wstring applicationName, BoardFactory createBoard)
    : framework_(framework),
      services_(services),
      process_(process),
      applicationName_(std::move(applicationName)),
      createBoard_(std::move(createBoard)) {}

bool CDlg3080TiZYL::OnInitDialog(DialogWindow& window) {
    window_ = &window;
    window.SetAppIcon();
    if (TakeTheBoards()) EnumerateBoards();
    // Started even when enumeration has just ended the window; the destroy handler kills it.
    timerId_ = window.SetTimer(kTimerId, kTimerPeriodMs);
    if (internalTestMode_) window.Controls().Show(ctl::kTest, true);
    return true;
}

bool CDlg3080TiZYL::TakeTheBoards() {
    holdsTheBoards_ = process_.AcquireMachineLock();
    if (holdsTheBoards_) return true;
    // A run or the boot unit is at work on the boards: detection's transfers must not go between
    // its own. The pauses keep the window answering the system, as during an Apply.
    RunOperation([this] {
        for (unsigned waited = 0; !holdsTheBoards_ && waited < kLockWaitMs; waited += kLockPollMs) {
            services_.sleeper.Sleep(kLockPollMs);
            holdsTheBoards_ = process_.AcquireMachineLock();
        }
    });
    if (holdsTheBoards_) return true;
    window_->ShowMessage(L"Another RTX Halvorn Controller is at work on the boards: a window in another session, "
                         L"or a command-line run. Close it and try again.",
                         kAppTitle, MessageIcon::Warning);
    window_->EndDialog(kIdCancel);
    return false;
}

void CDlg3080TiZYL::GiveTheBoardsBack() {
    if (!holdsTheBoards_) return;
    process_.ReleaseMachineLock();
    holdsTheBoards_ = false;
}

void CDlg3080TiZYL::EnumerateBoards() {
    ControlPanel& controls = window_->Controls();
    controllers_.clear();
    controls.ClearList(ctl::kDeviceList);
    selectedIndex_ = 0;

    for (SupportedController& found : FindControllers(services_, createBoard_)) {
        controllers_.push_back(Board{std::move(found.board), found.gpuIndex});
        controls.InsertItem(ctl::kDeviceList, static_cast<int>(controllers_.size()) - 1, found.name);
    }

    if (controllers_.empty()) {
        // Nothing left to do on the boards: a run need not wait for the user to read the message.
        GiveTheBoardsBack();
        window_->ShowMessage(L"Device not support.", kAppTitle, MessageIcon::None);
        window_->EndDialog(kIdCancel);
        return;
    }

    RunOperation([&] {
        for (Board& board : controllers_) board.controller->Activate(View(board));
        controls.SetSelection(ctl::kDeviceList, selectedIndex_);
        Board& selected = *Selected();
        selected.controller->Activate(View(selected));
    });
}

template <typename Work>
void CDlg3080TiZYL::RunOperation(Work&& work) {
    if (busy_ || !window_) return;
    SetBusy(true);
    work();
    SetBusy(false);
}

void CDlg3080TiZYL::SetBusy(bool busy) {
    ControlPanel& controls = window_->Controls();
    // The window is told first and last: it keeps the focus across the disabled stretch, and
    // drops the input that arrived meanwhile before anything takes input again; the guard holds
    // until it has.
    if (busy) {
        busy_ = true;
        window_->SetBusy(true);
    }
    for (int id : kStartWork) controls.Enable(id, !busy);
    if (!busy) {
        window_->SetBusy(false);
        busy_ = false;
    }
}

CDlg3080TiZYL::Board* CDlg3080TiZYL::Selected() {
    if (selectedIndex_ < 0 || static_cast<std::size_t>(selectedIndex_) >= controllers_.size()) return nullptr;
    return &controllers_[static_cast<std::size_t>(selectedIndex_)];
}

BoardOnPanel CDlg3080TiZYL::View(Board& board) { return BoardOnPanel{window_->Controls(), shown_, board.automatic}; }

void CDlg3080TiZYL::OnCommand(int id, Notification what) {
    // Also a command the system or another program sends during an operation's pause.
    if (!window_ || busy_) return;
    if (id == ctl::kDeviceList) {
        // Typing into the list's field changes nothing.
        if (what == Notification::SelectionChanged) RunOperation([this] { OnSelectionChanged(); });
        return;
    }

    Board* selected = Selected();
    // No board: the window is ending and has nothing to forward to.
    if (!selected) return;
    if (what != Notification::Clicked) {
        // A list's choice, or text typed into its field, is what the panel now asks.
        selected->controller->OnInput(View(*selected), id);
        return;
    }
    ControlPanel& controls = window_->Controls();
    switch (id) {
        case ctl::kApply:
            RunOperation([this] { ApplyShown(); });
            break;
        case ctl::kDefault:
            RunOperation([this] { OnDefault(); });
            break;
        case ctl::kAuto:
            // The box has just turned: its state is the user's choice.
            RunOperation([this, selected, &controls] {
                selected->controller->SetAuto(View(*selected), controls.IsChecked(ctl::kAuto));
            });
            break;
        case ctl::kSync:
            syncEnabled_ = controls.IsChecked(ctl::kSync);
            break;
        case ctl::kTest:
            // A dialog of its own: it disables this window while it runs.
            OnTest();
            break;
        case ctl::kLoad:
            RunOperation([this] { OnLoad(); });
            break;
        case ctl::kSave:
            RunOperation([this, selected] { selected->controller->SaveProfile(syncEnabled_); });
            break;
        default:
            break;
    }
}

void CDlg3080TiZYL::OnSelectionChanged() {
    const int selection = window_->Controls().GetSelection(ctl::kDeviceList);
    if (selection < 0 || static_cast<std::size_t>(selection) >= controllers_.size()) return;
    selectedIndex_ = selection;
    Board& selected = *Selected();
    selected.controller->Activate(View(selected));
}

void CDlg3080TiZYL::OnDefault() {
    Selected()->controller->LoadDefaults(View(*Selected()));
    ForOthersOfTheFamily([this](Board& other) { other.controller->LoadDefaults(View(other)); });
}

void CDlg3080TiZYL::OnLoad() {
    const std::optional<bool> sync = Selected()->controller->LoadProfile(View(*Selected()));
    if (!sync) return;
    syncEnabled_ = *sync;
    window_->Controls().SetCheck(ctl::kSync, syncEnabled_);
    ApplyShown();
}

void CDlg3080TiZYL::ApplyShown() {
    // Taken before the selected board's Apply, whose read-back the panel then shows: a write the
    // board did not take must not change what the other boards receive.
    const WantedSettings wanted = shown_;
    Selected()->controller->Apply(View(*Selected()), wanted);
    ForOthersOfTheFamily([this, &wanted](Board& other) { other.controller->Apply(View(other), wanted); });
}

template <typename Work>
void CDlg3080TiZYL::ForOthersOfTheFamily(Work&& work) {
    if (!syncEnabled_) return;
    const int family = Selected()->controller->GetFamily();
    for (std::size_t j = 0; j < controllers_.size(); ++j) {
        if (static_cast<int>(j) == selectedIndex_) continue;
        Board& other = controllers_[j];
        if (other.controller->GetFamily() == family) work(other);
    }
}

void CDlg3080TiZYL::OnTest() {
    // Raw register access exists only for a program started for internal testing.
    if (!internalTestMode_) return;
    CDlgTest dialog(services_.gpus, controllers_[static_cast<std::size_t>(selectedIndex_)].gpuIndex, applicationName_);
    framework_.RunModal(res::TestDialog(), dialog);
}

void CDlg3080TiZYL::OnHScroll(int sliderId) {
    // A slider moved in the middle of a Sync would change what the boards after it receive.
    if (busy_ || !window_) return;
    if (Board* selected = Selected()) selected->controller->OnInput(View(*selected), sliderId);
}

void CDlg3080TiZYL::OnTimer(std::uintptr_t timerId) {
    (void)timerId;
    if (busy_) return;
    if (Board* selected = Selected()) selected->controller->OnTimerTick();
}

// The window does not close in the middle of a write sequence.
void CDlg3080TiZYL::OnOK() {
    if (window_ && !busy_) window_->EndDialog(kIdOk);
}

void CDlg3080TiZYL::OnCancel() {
    if (window_ && !busy_) window_->EndDialog(kIdCancel);
}

void CDlg3080TiZYL::OnDestroy() {
    for (Board& board : controllers_) board.controller.reset();
    controllers_.clear();
    if (timerId_ != 0) {
        window_->KillTimer(timerId_);
        timerId_ = 0;
    }
    services_.profiles.Close();
    GiveTheBoardsBack();
    window_ = nullptr;
}

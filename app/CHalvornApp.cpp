/*
 * Runs the program once from start to end. It takes the single-instance lock, or brings the
 * running instance forward and stops. It then builds the GPU list and runs the controller window
 * modally over it. Cleanup undoes both steps in reverse order: the list goes first, then the lock.
 * InitInstance returns false on every path.
 */
#include "app/CHalvornApp.h"

#include <utility>

#include "app/AppTitle.h"
#include "app/CommandLine.h"
#include "res/DialogTemplates.h"

CHalvornApp::CHalvornApp(DialogFramework& framework, ProcessServices& services, const RunContext& context,
                         const CommandLine& line, BoardFactory createBoard)
    : framework_(framework),
      services_(services),
      context_(context),
      internalTest_(line.InternalTest()),
      createBoard_(std::move(createBoard)) {}

bool CHalvornApp::InitInstance() {
    services_.InitCommonControls();

    // A second start stops here: the running instance is brought forward and this one returns
    // before any GPU access is set up.
    if (!services_.AcquireInstanceLock(kAppTitle)) {
        services_.RaiseRunningInstance(kAppTitle);
        return false;
    }
    singleInstanceLock_ = true;

    // The list is kept in an optional so that Cleanup can destroy it before the lock is released,
    // on the failure path and after the window alike.
    gpus_.emplace(context_.nvapi);
    if (!gpus_->IsReady()) {
        // Released before the message, so a start while it is on screen is not a second instance.
        Cleanup();
        framework_.ShowMessage(L"NV Control initialize failed!", services_.ApplicationName(), MessageIcon::Warning);
        return false;
    }

    {
        const BoardServices boards{*gpus_, context_.sleeper, context_.profiles};
        CDlg3080TiZYL window(framework_, boards, services_, services_.ApplicationName(), createBoard_);
        // The window passes the lock, the profile store and the GPU list it is given down to its
        // boards through `boards` and `services_`.
        if (internalTest_) window.SetInternalTestMode(true);
        framework_.RunModal(res::ControllerDialog(), window);
        Cleanup();
    }
    return false;
}

// Each step checks its own state, so a second call does nothing: resetting an empty optional is a
// no-op, and the flag stops the lock from being released twice.
void CHalvornApp::Cleanup() {
    gpus_.reset();
    if (singleInstanceLock_) {
        services_.ReleaseInstanceLock();
        singleInstanceLock_ = false;
    }
}

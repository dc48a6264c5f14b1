#pragma once

#include "capture.h"
#include "commwindow.h"
#include "docwriter.h"
#include "filedialogs.h"
#include "findreplace.h"
#include "funckeyrun.h"
#include "globals.h"
#include "msgbox.h"
#include "printing.h"
#include "receivepath.h"

namespace qmx::test {

// Everything the program keeps for the whole process, back to its start:
// the global state G() (records, window tables, main-window hooks, the file
// chosen last per purpose, the new-window choice, the browser's addresses),
// the last search, the terminals' shared state and every test seam (message
// boxes, file and print dialogs, write faults, the terminals' pace clock).
// Tests call it in init() and cleanup() instead of resetting pieces by hand.
inline void resetProcessState()
{
    // The terminals' shared state (running keys, CAN reply, capture file)
    // lives in G().Terminals and is renewed with the rest; the capture is
    // closed first so its file is complete.
    if (G().Terminals)
        G().Terminals->capture.stop();
    resetGlobals();
    lastFind() = FindRequest{};

    // Test seams.
    setMsgBoxResponder({});
    setFileDialogRunner({});
    setPrintDialogRunner({});
    setWriteFaultHook({});
    frmCommWindow::setPaceClock(nullptr);
}

} // namespace qmx::test
